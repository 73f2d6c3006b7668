"""Run inside Blender (blender -b --factory-startup -P blender_jobs.py --
JOBS.json): renders many lobes in the exported script's scene, built once.
JOBS.json: {"template": PATH, "look": LOOK, "scene": SCENE, "width": W,
"height": H, "samples": N, "jobs": [{"lobe": {...}, "out": PATH.hdr}, ...]},
SCENE an exported script's."""
import json
import os
import sys

import bpy

batch = json.load(open(sys.argv[sys.argv.index("--") + 1]))
sys.argv = [sys.argv[0]]  # the template then builds its material only
namespace = {"LOOK": batch["look"], "SCENE": batch["scene"], "__file__": batch["template"]}
exec(compile(open(batch["template"]).read(), batch["template"], "exec"), namespace)
scene = namespace["build_scene"](namespace["build_material"](), batch["width"], batch["height"], batch["samples"])
scene.render.image_settings.file_format = "HDR"
setter = bpy.data.node_groups["glintwork ball"].nodes["Set Material"]
for job in batch["jobs"]:
    namespace["LOOK"]["blender"] = job["lobe"]
    setter.inputs["Material"].default_value = namespace["build_material"]()
    bpy.ops.render.render()
    bpy.data.images["Render Result"].save_render(job["out"], scene=scene)
    print("rendered", os.path.basename(job["out"]), flush=True)

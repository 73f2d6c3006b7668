"""--export's files as their readers take them.

  check_exports.py materialx PREVIEW DIR
      Each look of a table exported as .mtlx parses as XML and holds a
      MaterialX 1.38 Standard Surface, its inputs by their names and types,
      in a surfacematerial that names it; hostile file names come out as
      one identifier in both files.
  check_exports.py blender PREVIEW BLENDER DIR
      A look exported as .py renders headless in Blender (tiny, few
      samples), its image close to the preview's; a bad argument fails.
Exit status 77 (skipped) when Blender is not installed."""
import ast
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "migration"))

# Standard Surface's inputs that the export sets, with their types and
# how many numbers a value holds.
STANDARD_SURFACE_INPUTS = {
    "base": "float", "base_color": "color3", "metalness": "float", "specular": "float",
    "specular_color": "color3", "specular_roughness": "float", "specular_IOR": "float",
    "specular_anisotropy": "float", "specular_rotation": "float", "opacity": "color3",
}
COMPONENTS = {"float": 1, "color3": 3}
IN_UNIT_RANGE = ("specular_roughness", "specular_anisotropy", "specular_rotation")

LOOKS = [
    ("plain", []),
    ("glossy", ["--spread", "25", "--samples", "32"]),
    ("streaks", ["--spread", "25", "--anisotropy", "-0.6", "--rotation", "30"]),
    ("dots", ["--spread", "25", "--anisotropy", "0.6", "--rotation", "30"]),
    ("fresnel", ["--spread", "5", "--use-fresnel", "--ior", "1.33", "--fresnel-weight", "0.5"]),
    ("water", ["--spread", "5", "--use-fresnel", "--ior", "1.33"]),
    ("copper tint", ["--spread", "10", "--tint", "1,0.6,0.4", "--saturation", "0.5", "--tilt"]),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def export(preview, directory, name, flags, extension):
    path = os.path.join(directory, name + extension)
    run = subprocess.run([preview] + flags + ["--export", path], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("%s: --export failed: %s" % (name, run.stderr))
    return path, run.stderr


def standard_surface_of(path, name):
    document = ET.parse(path).getroot()  # raises on XML that is not well-formed
    check(document.tag == "materialx" and document.get("version") == "1.38", "%s: not a MaterialX 1.38 document" % name)
    surfaces = document.findall("standard_surface")
    materials = document.findall("surfacematerial")
    check(len(surfaces) == 1 and len(materials) == 1, "%s: one standard_surface and one surfacematerial" % name)
    surface, material = surfaces[0], materials[0]
    check(surface.get("type") == "surfaceshader", "%s: standard_surface is not a surfaceshader" % name)
    check(material.get("type") == "material", "%s: surfacematerial is not a material" % name)
    shader_inputs = material.findall("input")
    check(len(shader_inputs) == 1 and shader_inputs[0].get("name") == "surfaceshader" and
          shader_inputs[0].get("type") == "surfaceshader" and shader_inputs[0].get("nodename") == surface.get("name"),
          "%s: the material's surfaceshader does not name the standard_surface" % name)
    check(material.get("name") == name.replace(" ", "_"), "%s: material named %r" % (name, material.get("name")))
    values = {}
    for node_input in surface.findall("input"):
        input_name, kind = node_input.get("name"), node_input.get("type")
        check(STANDARD_SURFACE_INPUTS.get(input_name) == kind, "%s: input %s of type %s" % (name, input_name, kind))
        numbers = [float(v) for v in node_input.get("value").split(",")]
        check(len(numbers) == COMPONENTS.get(kind, 0), "%s: %s holds %d numbers" % (name, input_name, len(numbers)))
        values[input_name] = numbers
    check(set(values) == set(STANDARD_SURFACE_INPUTS), "%s: inputs %s" % (name, sorted(values)))
    for input_name in IN_UNIT_RANGE:
        check(0 <= values.get(input_name, [0])[0] <= 1, "%s: %s beyond 0 to 1" % (name, input_name))
    check(values.get("base") == [0.0], "%s: the base is not off" % name)
    return values


def materialx(preview, directory):
    values = {}
    for name, flags in LOOKS:
        path, err = export(preview, directory, name, flags, ".mtlx")
        values[name] = standard_surface_of(path, name)
        # What has no counterpart is named in the file and in one notice line.
        text = open(path).read()
        named = "No counterpart" in text
        check(named == ("saturation" in " ".join(flags) or "--tilt" in flags), "%s: counterpart comment" % name)
        check(err.count("\n") == (1 if named else 0), "%s: notice lines: %r" % (name, err))
    # The two signs of anisotropy are the one Standard Surface anisotropy a
    # quarter turn apart.
    streaks, dots = values["streaks"], values["dots"]
    check(abs(streaks["specular_anisotropy"][0] - dots["specular_anisotropy"][0]) < 0.5 and
          dots["specular_anisotropy"][0] > 0, "anisotropy signs: %s, %s" % (streaks, dots))
    turn = (dots["specular_rotation"][0] - streaks["specular_rotation"][0]) % 1.0
    check(abs(turn - 0.25) < 1e-4, "positive anisotropy a quarter turn on: %g" % turn)
    # Negative anisotropy widens the lobe along the tangent, Standard
    # Surface's own axis: only the look's 30 degrees turn it.
    own = streaks["specular_rotation"][0]
    check(min(abs(own - 30 / 360), abs(own - (1 - 30 / 360))) < 1e-4, "negative anisotropy on the tangent: %g" % own)
    check(values["copper tint"]["specular_color"] == [1.0, 0.6, 0.4], "tint is the specular colour")
    # The shader's full Fresnel is Standard Surface's own; without it the
    # weight is 1 at every angle, nearest a high IOR; a part of it between.
    water, plain, fresnel = values["water"], values["glossy"], values["fresnel"]
    check(abs(water["specular_IOR"][0] - 1.33) < 0.01 and water["specular"] == [1.0], "water: %s" % water)
    check(plain["specular_IOR"][0] > 10 and plain["specular"] == [1.0], "no Fresnel: %s" % plain)
    check(fresnel["specular"][0] < 1 or fresnel["specular_IOR"][0] > 1.33, "half Fresnel: %s" % fresnel)


# File names a look's name comes from, each able to break out of an XML
# attribute or comment, a Python string or comment, or the UTF-8 they are in.
HOSTILE_NAMES = ["2nd \"try\" <a&b> --", "it's\\a\nnew\r\"\"\" look", "caf\u00e9 \u2028", "x'); import os #"]


def hostile_names(preview, directory):
    """Each file holds the name as one identifier: the .mtlx parses, the
    .py's first statement is LOOK, a literal, naming the same material."""
    identifier = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
    for raw in HOSTILE_NAMES:
        mtlx, _ = export(preview, directory, raw, [], ".mtlx")
        material = ET.parse(mtlx).getroot().find("surfacematerial").get("name")
        check(identifier.match(material) is not None, "%r: material named %r" % (raw, material))
        script, _ = export(preview, directory, raw, [], ".py")
        with open(script, "rb") as f:
            text = f.read()
        check(all(32 <= b < 127 or b == 10 for b in text), "%r: a byte beyond printable ASCII in the script" % raw)
        body = ast.parse(text.decode("ascii", "replace")).body
        first = body[0]
        check(isinstance(first, ast.Assign) and [t.id for t in first.targets] == ["LOOK"],
              "%r: the script does not start with LOOK" % raw)
        look = ast.literal_eval(first.value)
        check(look["name"] == material and look["environment"] == material + "-environment.exr",
              "%r: the script's names %r, %r" % (raw, look["name"], look["environment"]))
        check(os.path.exists(os.path.join(directory, look["environment"])), "%r: environment beside it" % raw)


def blender(preview, blender_program, directory):
    import images  # numpy

    width, height = 40, 30
    size = ["--width", str(width), "--height", str(height)]
    # A cone (Cycles' toon lobe) with part of the Fresnel, and an
    # anisotropic lobe with all of it; each against the preview's image.
    looks = [
        ("cone", ["--spread", "15", "--tint", "1,0.8,0.6", "--use-fresnel", "--ior", "2", "--fresnel-weight", "0.5"],
         (("blender", 4.0),)),
        ("streaks", ["--spread", "15", "--anisotropy", "0.5", "--use-fresnel", "--ior", "1.8"],
         (("blender", 3.0), ("materialx", 3.5))),
    ]
    for name, flags, lobes in looks:
        script, _ = export(preview, directory, name, flags + size, ".py")
        reference = os.path.join(directory, name + "-reference.hdr")
        subprocess.run([preview, "-q", "--spp", "16"] + flags + size + ["-o", reference], check=True)
        for lobe, limit in lobes:
            out = os.path.join(directory, "%s-cycles-%s.hdr" % (name, lobe))
            run = subprocess.run([blender_program, "-b", "--factory-startup", "-t", "2", "-P", script, "--", "--scene",
                                  out, "--samples", "32", "--lobe", lobe], capture_output=True, text=True, timeout=300)
            if run.returncode != 0 or not os.path.exists(out):
                failures.append("%s, %s: Blender failed (%d): %s" % (name, lobe, run.returncode, run.stderr[-2000:]))
                continue
            measured = images.compare(images.read_hdr(reference), images.read_hdr(out), images.exported_scene(script))
            print(name, lobe, measured)
            check(measured["mean"] <= limit,
                  "%s, %s: mean CIEDE2000 over the ball %.2f above %g" % (name, lobe, measured["mean"], limit))
            check(abs(measured["luminance"]) <= 0.05,
                  "%s, %s: whole-frame luminance %+.3f" % (name, lobe, measured["luminance"]))
    bad = subprocess.run([blender_program, "-b", "--factory-startup", "-P", script, "--", "--scene",
                          os.path.join(directory, "out.png")], capture_output=True, text=True, timeout=300)
    check(bad.returncode != 0 and "--scene" in bad.stdout + bad.stderr, "a .png --scene is refused")
    check(not os.path.exists(os.path.join(directory, "out.png")), "nothing written for a refused --scene")


def main():
    mode = sys.argv[1]
    directory = sys.argv[-1]
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    if mode == "materialx":
        materialx(sys.argv[2], directory)
        hostile_names(sys.argv[2], directory)
    else:
        if shutil.which(sys.argv[3]) is None:
            print("Blender is not installed (scripts/install-deps export)")
            # CI installs it (scripts/test): there a missing Blender fails.
            sys.exit(1 if os.environ.get("CI") else 77)
        blender(sys.argv[2], sys.argv[3], directory)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


main()

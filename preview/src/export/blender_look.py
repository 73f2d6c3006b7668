
# What follows is the same in every exported look; LOOK above is this look's,
# SCENE the preview's scene.
import math
import os
import sys

import bpy
from mathutils import Vector

HERE = os.path.dirname(os.path.abspath(__file__))


def blender_point(point):
    """The preview's y-up coordinates as Blender's z-up ones: (x, y, z)
    there is (x, -z, y) here."""
    x, y, z = point
    return (x, -z, y)


def shown(sockets, name):
    """The socket of this name that its node shows: a Mix node has a Factor,
    an A, a B and a Result for each of its data types, all but one hidden."""
    return next(socket for socket in sockets if socket.name == name and socket.enabled)


def node_tree_builder(tree):
    """Small helpers over a node tree: numbers and vectors become nodes or
    stay constants, so a formula reads as one."""
    nodes, links = tree.nodes, tree.links

    def feed(socket, value):
        if isinstance(value, bpy.types.NodeSocket):
            links.new(value, socket)
        else:
            socket.default_value = value

    def math_node(operation, *inputs):
        node = nodes.new("ShaderNodeMath")
        node.operation = operation
        for socket, value in zip(node.inputs, inputs):
            feed(socket, value)
        return node.outputs["Value"]

    def vector_node(operation, *inputs):
        node = nodes.new("ShaderNodeVectorMath")
        node.operation = operation
        for socket, value in zip(node.inputs, inputs):
            feed(socket, value)
        return node.outputs["Value" if operation in ("DOT_PRODUCT", "LENGTH") else "Vector"]

    def combine(x, y, z):
        node = nodes.new("ShaderNodeCombineXYZ")
        for socket, value in zip(node.inputs, (x, y, z)):
            feed(socket, value)
        return node.outputs["Vector"]

    def separate(vector):
        node = nodes.new("ShaderNodeSeparateXYZ")
        feed(node.inputs["Vector"], vector)
        return node.outputs

    def mix_colours(blend, factor, a, b):
        node = nodes.new("ShaderNodeMix")
        node.data_type = "RGBA"
        node.blend_type = blend
        feed(shown(node.inputs, "Factor"), factor)
        feed(shown(node.inputs, "A"), a)
        feed(shown(node.inputs, "B"), b)
        return shown(node.outputs, "Result")

    return feed, math_node, vector_node, combine, separate, mix_colours


def environment_texture(tree, image, vector=None):
    """The preview's latitude-longitude lookup is Blender's turned a quarter
    turn about the vertical."""
    nodes, links = tree.nodes, tree.links
    if vector is None:
        vector = nodes.new("ShaderNodeTexCoord").outputs["Generated"]
    turn = nodes.new("ShaderNodeMapping")
    turn.vector_type = "VECTOR"
    turn.inputs["Rotation"].default_value = (0.0, 0.0, -math.pi / 2)
    links.new(vector, turn.inputs["Vector"])
    texture = nodes.new("ShaderNodeTexEnvironment")
    texture.image = image
    texture.interpolation = "Linear"
    texture.projection = "EQUIRECTANGULAR"
    links.new(turn.outputs["Vector"], texture.inputs["Vector"])
    return texture.outputs["Color"]


def build_material(standard_surface=False):
    """The look: one glossy lobe (no diffuse base), tinted, weighted by the
    Fresnel factor at the view angle as the shader weights it. With
    standard_surface, the lobe the .mtlx export gives instead (GGX, the
    Fresnel of one IOR), for measuring that mapping in Cycles."""
    lobe = LOOK["materialx"] if standard_surface else LOOK["blender"]
    material = bpy.data.materials.new(LOOK["name"])
    material.use_nodes = True
    tree = material.node_tree
    tree.nodes.clear()
    feed, math_node, vector_node, combine, separate, mix_colours = node_tree_builder(tree)
    nodes, links = tree.nodes, tree.links

    if lobe["distribution"] == "TOON":
        # Cycles' toon glossy lobe: a cone of directions, averaged evenly,
        # as the shader's lobe is a hard-edged cone.
        bsdf = nodes.new("ShaderNodeBsdfToon")
        bsdf.component = "GLOSSY"
        bsdf.inputs["Size"].default_value = lobe["roughness"]
        bsdf.inputs["Smooth"].default_value = 0.0
    else:
        anisotropy, rotation = lobe["anisotropy"], lobe["rotation"]
        if hasattr(bpy.types, "ShaderNodeBsdfAnisotropic"):
            bsdf = nodes.new("ShaderNodeBsdfAnisotropic")
        else:
            # Blender 4's glossy lobe takes anisotropy 0 to 1 only: the other
            # sign is the tangent turned a quarter turn.
            bsdf = nodes.new("ShaderNodeBsdfGlossy")
            if anisotropy < 0:
                anisotropy, rotation = -anisotropy, (rotation + 0.25) % 1.0
        bsdf.distribution = lobe["distribution"]
        bsdf.inputs["Roughness"].default_value = lobe["roughness"]
        bsdf.inputs["Anisotropy"].default_value = anisotropy
        bsdf.inputs["Rotation"].default_value = rotation
        # The tangent along the ball's parallels, where the preview takes it:
        # (N.y, -N.x, 0) about Blender's vertical.
        normal = separate(nodes.new("ShaderNodeNewGeometry").outputs["Normal"])
        links.new(combine(normal["Y"], math_node("MULTIPLY", normal["X"], -1.0), 0.0), bsdf.inputs["Tangent"])

    tint = tuple(lobe["color"]) + (1.0,)
    fresnel = lobe["fresnel"]
    if fresnel is None:
        bsdf.inputs["Color"].default_value = tint
    else:
        factor = nodes.new("ShaderNodeFresnel")
        factor.inputs["IOR"].default_value = fresnel["ior"]
        weight = fresnel["weight"]
        weighted = math_node("ADD", math_node("MULTIPLY", factor.outputs["Fac"], weight), 1.0 - weight)
        links.new(mix_colours("MULTIPLY", 1.0, tint, weighted), bsdf.inputs["Color"])
    output = nodes.new("ShaderNodeOutputMaterial")
    links.new(bsdf.outputs["BSDF"], output.inputs["Surface"])
    return material


def floor_material(image):
    """The preview's floor as light: checker albedo under the studio's
    light, darkened where the ball hides the sky, faded into the horizon."""
    floor, ball = SCENE["floor"], SCENE["ball"]
    material = bpy.data.materials.new("glintwork floor")
    material.use_nodes = True
    tree = material.node_tree
    tree.nodes.clear()
    feed, math_node, vector_node, combine, separate, mix_colours = node_tree_builder(tree)
    nodes, links = tree.nodes, tree.links
    position = nodes.new("ShaderNodeNewGeometry").outputs["Position"]
    xyz = separate(position)
    x, y = xyz["X"], xyz["Y"]  # the preview's x and -z
    square = floor["checker_square"]
    cells = math_node("ADD", math_node("FLOOR", math_node("DIVIDE", x, square)),
                      math_node("FLOOR", math_node("DIVIDE", math_node("MULTIPLY", y, -1.0), square)))
    odd = math_node("MULTIPLY", math_node("FRACT", math_node("MULTIPLY", cells, 0.5)), 2.0)
    even, odd_albedo = floor["checker_albedo"]
    albedo = math_node("ADD", even, math_node("MULTIPLY", odd, odd_albedo - even))
    # The ball seen from the floor: its form factor, cos * r^2 / d^2, from
    # a point of the floor (height 0) below a ball centred above its origin.
    height, radius = ball["centre"][1], ball["radius"]
    distance_squared = math_node("ADD", vector_node("DOT_PRODUCT", position, position), height * height)
    occlusion = math_node("MULTIPLY", math_node("DIVIDE", math_node("INVERSE_SQRT", distance_squared), distance_squared),
                          height * radius * radius)
    light = math_node("MULTIPLY", math_node("SUBTRACT", 1.0, occlusion), floor["light"])
    grey = math_node("MULTIPLY", albedo, light)
    own = combine(*(math_node("MULTIPLY", grey, tint) for tint in floor["tint"]))
    fade = nodes.new("ShaderNodeMapRange")
    fade.interpolation_type = "SMOOTHSTEP"
    fade.clamp = True
    links.new(vector_node("LENGTH", combine(x, y, 0.0)), fade.inputs["Value"])
    fade.inputs["From Min"].default_value = floor["fade_start"] * floor["radius"]
    fade.inputs["From Max"].default_value = floor["radius"]
    horizon = environment_texture(tree, image, combine(x, y, -floor["horizon_dip"]))
    emission = nodes.new("ShaderNodeEmission")
    emission.inputs["Strength"].default_value = 1.0
    links.new(mix_colours("MIX", fade.outputs["Result"], own, horizon), emission.inputs["Color"])
    output = nodes.new("ShaderNodeOutputMaterial")
    links.new(emission.outputs["Emission"], output.inputs["Surface"])
    return material


def environment_file():
    """The environment beside this file; a script from the page carries it
    and writes it there, whole or not at all, when it is missing."""
    path = os.path.join(HERE, LOOK["environment"])
    carried = globals().get("ENVIRONMENT_EXR_BASE64")
    if carried is not None and not os.path.exists(path):
        import base64
        partial = path + ".partial"
        with open(partial, "wb") as f:
            f.write(base64.b64decode(carried))
        os.replace(partial, path)
    return path


def build_scene(material, width, height, samples):
    """The preview's default scene, SCENE, in Blender's coordinates."""
    scene = bpy.context.scene
    # The factory startup's cube, light and camera go.
    for thing in list(scene.collection.all_objects):
        bpy.data.objects.remove(thing)
    image = bpy.data.images.load(environment_file(), check_existing=True)

    world = bpy.data.worlds.new("glintwork environment")
    world.use_nodes = True
    tree = world.node_tree
    tree.nodes.clear()
    background = tree.nodes.new("ShaderNodeBackground")
    tree.links.new(environment_texture(tree, image), background.inputs["Color"])
    tree.links.new(background.outputs["Background"], tree.nodes.new("ShaderNodeOutputWorld").inputs["Surface"])
    scene.world = world

    camera_data = bpy.data.cameras.new("glintwork camera")
    camera_data.sensor_fit = "VERTICAL"
    camera_data.angle_y = math.radians(SCENE["camera"]["vertical_fov"])
    camera_data.clip_start = 1e-3
    camera_data.clip_end = 1e4
    camera = bpy.data.objects.new("glintwork camera", camera_data)
    camera.location = blender_point(SCENE["camera"]["eye"])
    camera.rotation_euler = (Vector(blender_point(SCENE["camera"]["aim"])) -
                             camera.location).to_track_quat("-Z", "Y").to_euler()
    scene.collection.objects.link(camera)
    scene.camera = camera

    # The ball: one point of its radius, which Cycles renders as an exact sphere.
    holder = bpy.data.objects.new("glintwork ball", bpy.data.meshes.new("glintwork ball"))
    scene.collection.objects.link(holder)
    modifier = holder.modifiers.new("ball", "NODES")
    group = bpy.data.node_groups.new("glintwork ball", "GeometryNodeTree")
    group.outputs.new("NodeSocketGeometry", "Geometry")
    points = group.nodes.new("GeometryNodePoints")
    points.inputs["Count"].default_value = 1
    points.inputs["Position"].default_value = blender_point(SCENE["ball"]["centre"])
    points.inputs["Radius"].default_value = SCENE["ball"]["radius"]
    assign = group.nodes.new("GeometryNodeSetMaterial")
    assign.inputs["Material"].default_value = material
    group.links.new(points.outputs["Geometry"], assign.inputs["Geometry"])
    group.links.new(assign.outputs["Geometry"], group.nodes.new("NodeGroupOutput").inputs["Geometry"])
    modifier.node_group = group

    # The floor: a disc at height 0, shining its own shading.
    floor_mesh = bpy.data.meshes.new("glintwork floor")
    segments, radius = 256, SCENE["floor"]["radius"]
    floor_mesh.from_pydata(
        [(radius * math.cos(2 * math.pi * i / segments), radius * math.sin(2 * math.pi * i / segments), 0.0)
         for i in range(segments)], [], [list(range(segments))])
    floor_mesh.materials.append(floor_material(image))
    scene.collection.objects.link(bpy.data.objects.new("glintwork floor", floor_mesh))

    render = scene.render
    render.engine = "CYCLES"
    render.resolution_x, render.resolution_y = width, height
    render.resolution_percentage = 100
    render.film_transparent = False
    cycles = scene.cycles
    cycles.device = "CPU"
    cycles.samples = samples
    cycles.use_adaptive_sampling = False
    cycles.use_denoising = False
    # The preview averages camera rays uniformly over each pixel.
    cycles.pixel_filter_type = "BOX"
    cycles.filter_width = 1.0
    cycles.sample_clamp_direct = 0.0
    cycles.sample_clamp_indirect = 0.0
    cycles.blur_glossy = 0.0
    depth = LOOK["max_depth"] + 1
    cycles.max_bounces = cycles.glossy_bounces = depth
    cycles.diffuse_bounces = cycles.transmission_bounces = cycles.volume_bounces = 0
    cycles.caustics_reflective = True
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = 0.0
    scene.view_settings.gamma = 1.0
    return scene


def arguments():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    options = {"scene": None, "width": LOOK["width"], "height": LOOK["height"], "samples": LOOK["samples"],
               "lobe": "blender"}
    kinds = {"scene": str, "width": int, "height": int, "samples": int, "lobe": str}
    i = 0
    while i < len(argv):
        name = argv[i][2:] if argv[i].startswith("--") else None
        if name not in kinds or i + 1 >= len(argv):
            sys.exit("%s: usage: -- --scene OUT.hdr|OUT.exr [--width W --height H --samples N]"
                     " [--lobe blender|materialx]" % os.path.basename(__file__))
        try:
            options[name] = kinds[name](argv[i + 1])
        except ValueError:
            sys.exit("%s: --%s: '%s' is not a number" % (os.path.basename(__file__), name, argv[i + 1]))
        i += 2
    for name in ("width", "height", "samples"):
        if not 1 <= options[name] <= 16384:
            sys.exit("%s: --%s: %d is out of range (1 to 16384)" % (os.path.basename(__file__), name,
                                                                    options[name]))
    if options["lobe"] not in ("blender", "materialx"):
        sys.exit("%s: --lobe: '%s' is not blender or materialx" % (os.path.basename(__file__), options["lobe"]))
    if options["scene"] is not None and os.path.splitext(options["scene"])[1].lower() not in (".hdr", ".exr"):
        sys.exit("%s: --scene: %s: not a .hdr or .exr file name" % (os.path.basename(__file__),
                                                                    options["scene"]))
    return options


def main():
    options = arguments()
    if options["scene"] is None:
        build_material()
        return
    material = build_material(options["lobe"] == "materialx")
    scene = build_scene(material, options["width"], options["height"], options["samples"])
    out = os.path.abspath(options["scene"])
    exr = out.lower().endswith(".exr")
    settings = scene.render.image_settings
    settings.file_format = "OPEN_EXR" if exr else "HDR"
    settings.color_mode = "RGB"
    if exr:
        settings.color_depth = "32"
    bpy.ops.render.render()
    # Written beside the target and renamed over it, so no half-written image remains.
    partial = os.path.join(os.path.dirname(out), ".%s.partial%s" % (os.path.basename(out), ".exr" if exr else ".hdr"))
    bpy.data.images["Render Result"].save_render(partial, scene=scene)
    os.replace(partial, out)


try:
    main()
except SystemExit:
    raise
except Exception:
    # Blender itself would go on and exit with status 0.
    import traceback
    traceback.print_exc()
    sys.exit(1)

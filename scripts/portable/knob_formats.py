"""Writes an OBJ model's triangles, normals and UVs as PLY and as glTF 2.0
(its buffer inline) beside it: scripts/test-portable-preview reads the knob
through Assimp's other importers with these.
    python3 knob_formats.py MODEL.obj   (writes MODEL.ply and MODEL.gltf)"""
import base64
import json
import struct
import sys

obj = sys.argv[1]
stem = obj[: -len(".obj")]
lists = {"v": [], "vt": [], "vn": []}
corners, faces = {}, []
for line in open(obj):
    field = line.split()
    if field and field[0] in lists:
        lists[field[0]].append([float(x) for x in field[1:]])
    elif field and field[0] == "f":
        face = [corners.setdefault(tuple(int(i) - 1 for i in c.split("/")), len(corners)) for c in field[1:]]
        faces += [[face[0], face[i], face[i + 1]] for i in range(1, len(face) - 1)]
# One vertex for each position, UV and normal that a corner names.
vertices = sorted(corners, key=corners.get)
points = [lists["v"][v] for v, _, _ in vertices]
uvs = [lists["vt"][t][:2] for _, t, _ in vertices]
normals = [lists["vn"][n] for _, _, n in vertices]

with open(stem + ".ply", "w") as ply:
    ply.write(f"ply\nformat ascii 1.0\nelement vertex {len(points)}\nproperty float x\nproperty float y\n"
              "property float z\nproperty float nx\nproperty float ny\nproperty float nz\nproperty float s\n"
              f"property float t\nelement face {len(faces)}\nproperty list uchar int vertex_indices\nend_header\n")
    ply.writelines(" ".join(repr(x) for x in p + n + t) + "\n" for p, n, t in zip(points, normals, uvs))
    ply.writelines("3 %d %d %d\n" % tuple(f) for f in faces)


def pack(rows, form):
    return b"".join(struct.pack(form, *r) for r in rows)


def as_float(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


parts = [pack(points, "<3f"), pack(normals, "<3f"), pack(uvs, "<2f"), pack(faces, "<3I")]
offsets = [sum(len(p) for p in parts[:i]) for i in range(len(parts))]
buffer = b"".join(parts)
gltf = {
    "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3}]}],
    "buffers": [{"byteLength": len(buffer),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(buffer).decode()}],
    "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": len(p)} for o, p in zip(offsets, parts)],
    "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": len(points), "type": "VEC3",
         "min": [min(as_float(p[i]) for p in points) for i in range(3)],
         "max": [max(as_float(p[i]) for p in points) for i in range(3)]},
        {"bufferView": 1, "componentType": 5126, "count": len(points), "type": "VEC3"},
        {"bufferView": 2, "componentType": 5126, "count": len(points), "type": "VEC2"},
        {"bufferView": 3, "componentType": 5125, "count": 3 * len(faces), "type": "SCALAR"},
    ],
}
with open(stem + ".gltf", "w") as out:
    json.dump(gltf, out)

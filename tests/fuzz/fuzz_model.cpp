// libFuzzer target for the preview's model reading: Assimp reads the input
// from memory as the format its first bytes suggest, and the preview builds
// its mesh. Any input must be refused with a one-line reason naming the
// file, or give a mesh the renderer can trace.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common/errors.h"
#include "io/mesh_import.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail = std::string()) {
    fprintf(stderr, "model fuzz: %s %s\n", what, detail.c_str());
    abort();
}

bool starts(const uint8_t* data, size_t size, const char* text) {
    size_t n = strlen(text);
    return size >= n && memcmp(data, text, n) == 0;
}

// The extension a file of these bytes would carry; anything else is read
// as OBJ, the format with the least to recognise it by.
const char* extension_for(const uint8_t* data, size_t size) {
    if (starts(data, size, "ply")) return ".ply";
    if (starts(data, size, "glTF")) return ".glb";
    if (starts(data, size, "{")) return ".gltf";
    if (starts(data, size, "Kaydara FBX Binary") || starts(data, size, "; FBX")) return ".fbx";
    return ".obj";
}

bool finite(Vector3 v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string where = std::string("--mesh: fuzz") + extension_for(data, size);
    preview::Mesh mesh;
    try {
        mesh = preview::mesh_from_memory(data, size, extension_for(data, size), preview::MeshPlacement(), where);
    } catch (const preview::UsageError& e) {
        std::string what = e.what();
        if (what.rfind(where + ": ", 0) != 0) finding("a reason without the file", what);
        if (what.find_first_of("\r\n") != std::string::npos) finding("a reason of more than one line", what);
        return 0;
    }
    size_t vertices = mesh.positions.size(), triangles = mesh.triangle_count();
    if (triangles == 0 || triangles > preview::max_mesh_triangles) finding("a triangle count out of bounds");
    if (mesh.indices.size() != 3 * triangles || mesh.smooth.size() != triangles ||
        mesh.face_tangents.size() != triangles || mesh.normals.size() != vertices || mesh.tangents.size() != vertices)
        finding("lists of other lengths");
    for (uint32_t index : mesh.indices)
        if (index >= vertices) finding("an index beyond the vertices");
    for (const Vector3& p : mesh.positions)
        if (!finite(p)) finding("a vertex that is not finite");
    if (!(mesh.radius > 0.0f) || !isfinite(mesh.radius)) finding("no bounding radius");
    if (mesh.triangles_without_uvs + mesh.triangles_degenerate_uvs > triangles) finding("more triangles counted than held");
    return 0;
}

// What the model fuzz targets hold every outcome to: a refusal is one line
// starting with the file's name, and a mesh is one the renderer can trace.
#ifndef GLINTWORK_FUZZ_MESH_CHECKS_H
#define GLINTWORK_FUZZ_MESH_CHECKS_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "scene/mesh.h"

namespace fuzz_checks {

// Each check either returns quietly or ends in a finding, which prints its reason and aborts so
// that libFuzzer reports the input; since that never returns, later checks can rely on earlier
// ones.
[[noreturn]] inline void finding(const char* what, const std::string& detail = std::string()) {
    fprintf(stderr, "model fuzz: %s %s\n", what, detail.c_str());
    abort();
}

inline void check_refusal(const std::string& what, const std::string& where) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (what.rfind(where + ": ", 0) != 0) finding("a reason without the file", what);
    if (what.find_first_of("\r\n") != std::string::npos) finding("a reason of more than one line", what);
}

inline bool finite(Vector3 v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

inline void check_mesh(const preview::Mesh& mesh) {
    size_t vertices = mesh.positions.size(), triangles = mesh.triangle_count();
    if (triangles == 0 || triangles > preview::max_mesh_triangles) finding("a triangle count out of bounds");
    // Corners and face data go by triangle, normals and tangents by vertex: two triangles sharing
    // an edge may have 4 vertices, but need 6 indices.
    if (mesh.indices.size() != 3 * triangles || mesh.smooth.size() != triangles ||
        mesh.face_tangents.size() != triangles || mesh.normals.size() != vertices || mesh.tangents.size() != vertices)
        finding("lists of other lengths");
    for (uint32_t index : mesh.indices)
        if (index >= vertices) finding("an index beyond the vertices");
    for (const Vector3& p : mesh.positions)
        if (!finite(p)) finding("a vertex that is not finite");
    // Written as a negated comparison, this rejects NaN as well as zero and negatives.
    if (!(mesh.radius > 0.0f) || !isfinite(mesh.radius)) finding("no bounding radius");
    // The two counts share one total: of 10 triangles, 6 and 5 is a finding.
    if (mesh.triangles_without_uvs + mesh.triangles_degenerate_uvs > triangles)
        finding("more triangles counted than held");
}

}  // namespace fuzz_checks

#endif

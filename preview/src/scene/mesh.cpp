/*
 * Turns loaded triangle data into a placed mesh and works out the shading frame where a ray hits
 * it. build_mesh checks the counts and indices first, then rotates, scales and shifts the
 * vertices, measures the result, and last derives normals and tangents from the placed positions.
 * Placement is computed in double and stored as float. The smooth flag and face tangent it leaves
 * for each triangle are what mesh_shading reads to choose between blended and flat shading.
 */
#include "scene/mesh.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "common/count_text.h"
#include "common/errors.h"

namespace preview {

namespace {

struct Vec3d {
    double x, y, z;
};

bool finite(Vector3 v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

// An exact zero vector is this code's mark for "no normal" or "no tangent", so the comparison
// needs no tolerance.
bool is_zero(Vector3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Rows of Rz * Ry * Rx: the x turn first.
void rotation_matrix(Vector3 degrees, double m[3][3]) {
    const double to_radians = 3.141592653589793 / 180.0;
    double cx = cos(degrees.x * to_radians), sx = sin(degrees.x * to_radians);
    double cy = cos(degrees.y * to_radians), sy = sin(degrees.y * to_radians);
    double cz = cos(degrees.z * to_radians), sz = sin(degrees.z * to_radians);
    double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    // Positive angles turn counterclockwise seen from the axis's positive end: 90 degrees about z
    // takes (1, 0, 0) to (0, 1, 0), up to rounding.
    double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    double ryx[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ryx[i][j] = ry[i][0] * rx[0][j] + ry[i][1] * rx[1][j] + ry[i][2] * rx[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = rz[i][0] * ryx[0][j] + rz[i][1] * ryx[1][j] + rz[i][2] * ryx[2][j];
}

Vec3d apply(const double m[3][3], Vector3 v, double scale) {
    return {scale * (m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z),
            scale * (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z),
            scale * (m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z)};
}

// dP/du of one triangle, unit length, and its area; false where the UVs
// span no area (or are not finite), so u has no direction on it.
bool face_tangent(const Vector3 p[3], const float uv[3][2], Vector3* tangent) {
    double du1 = static_cast<double>(uv[1][0]) - uv[0][0], dv1 = static_cast<double>(uv[1][1]) - uv[0][1];
    double du2 = static_cast<double>(uv[2][0]) - uv[0][0], dv2 = static_cast<double>(uv[2][1]) - uv[0][1];
    // Twice the signed area of the triangle in UV space; negative where the UVs are mirrored.
    double det = du1 * dv2 - du2 * dv1;
    double size = du1 * du1 + dv1 * dv1 + du2 * du2 + dv2 * dv2;
    // Comparing with the summed squared edge lengths makes the test independent of UV scale. Edges
    // (1, 0) and (0, 1) give 1 against 2 and pass, and the same edges shrunk a thousandfold keep
    // that ratio. Edges (1, 1) and (2, 2) give 0 and fail, as do three equal UVs, where both sides
    // are 0.
    if (!isfinite(det) || !isfinite(size) || !(fabs(det) > 1e-9 * size)) return false;
    Vec3d e1 = {static_cast<double>(p[1].x) - p[0].x, static_cast<double>(p[1].y) - p[0].y,
                static_cast<double>(p[1].z) - p[0].z};
    Vec3d e2 = {static_cast<double>(p[2].x) - p[0].x, static_cast<double>(p[2].y) - p[0].y,
                static_cast<double>(p[2].z) - p[0].z};
    // Solves e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B for T. Dividing by the signed det
    // keeps T pointing towards growing u on mirrored UVs too. With e1 = (2, 0, 0), e2 = (0, 0, 3)
    // and UV edges (1, 0) and (0, 1), T is (2, 0, 0), stored as (1, 0, 0).
    Vec3d t = {(dv2 * e1.x - dv1 * e2.x) / det, (dv2 * e1.y - dv1 * e2.y) / det,
               (dv2 * e1.z - dv1 * e2.z) / det};
    double length = sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    if (!(length > 0.0) || !isfinite(length)) return false;
    *tangent = {static_cast<float>(t.x / length), static_cast<float>(t.y / length),
                static_cast<float>(t.z / length)};
    return true;
}

}  // namespace

// Whole gibibytes print as GiB, everything else as MiB rounded down: 2 GiB stays "2 GiB", while
// one and a half is counted as 1536 MiB.
std::string memory_text(unsigned long long bytes) {
    if (bytes % (1ull << 30) == 0) return count_text(bytes >> 30) + " GiB";
    return count_text(bytes >> 20) + " MiB";
}

Mesh build_mesh(const MeshData& data, const MeshPlacement& placement, const std::string& where) {
    size_t vertices = data.positions.size();
    size_t triangles = data.indices.size() / 3;
    if (triangles == 0) throw UsageError(where + ": has no triangles");
    if (triangles > max_mesh_triangles)
        throw UsageError(where + ": " + count_text(triangles) + " triangles, more than the " +
                         count_text(max_mesh_triangles) + " the preview takes");
    // Everything below subscripts the vertex arrays with these indices unchecked, so this has to
    // come first.
    for (uint32_t index : data.indices)
        if (index >= vertices) throw UsageError(where + ": a triangle refers to a missing vertex");
    // Normals count only with one per vertex, and UVs only with two floats per vertex; at any
    // other length the model is treated as having none.
    bool has_normals = data.normals.size() == vertices;
    bool has_uvs = data.uvs.size() == 2 * vertices;

    Mesh mesh;
    double m[3][3];
    rotation_matrix(placement.rotate_degrees, m);
    std::vector<Vec3d> placed(vertices);
    // The box starts inside out, so the first vertex sets both corners. Vertices that no triangle
    // uses widen it as well.
    Vec3d lower = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, upper = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t i = 0; i < vertices; ++i) {
        if (!finite(data.positions[i])) throw UsageError(where + ": a vertex is not a finite number");
        Vec3d p = apply(m, data.positions[i], placement.scale);
        placed[i] = p;
        lower = {std::min(lower.x, p.x), std::min(lower.y, p.y), std::min(lower.z, p.z)};
        upper = {std::max(upper.x, p.x), std::max(upper.y, p.y), std::max(upper.z, p.z)};
    }
    // Standing on the floor, centred on the y axis.
    Vec3d shift = {-0.5 * (lower.x + upper.x), -lower.y, -0.5 * (lower.z + upper.z)};
    mesh.positions.resize(vertices);
    for (size_t i = 0; i < vertices; ++i) {
        // A model spanning x from 2 to 6 and y from -1 to 3 is shifted by -4 and +1, and ends up
        // at x from -2 to 2 and y from 0 to 4.
        Vector3 p = {static_cast<float>(placed[i].x + shift.x), static_cast<float>(placed[i].y + shift.y),
                     static_cast<float>(placed[i].z + shift.z)};
        // Tested after narrowing, because a double still holds values such as 1e39 that overflow a
        // float.
        if (!finite(p)) throw UsageError(where + ": a vertex is beyond a float once scaled");
        mesh.positions[i] = p;
    }
    mesh.lower = {static_cast<float>(lower.x + shift.x), 0.0f, static_cast<float>(lower.z + shift.z)};
    mesh.upper = {static_cast<float>(upper.x + shift.x), static_cast<float>(upper.y + shift.y),
                  static_cast<float>(upper.z + shift.z)};
    mesh.centre = 0.5f * (mesh.lower + mesh.upper);
    // Holds the largest squared distance from the box's centre until the square root below. Taken
    // from the vertices, it can be smaller than half the box's diagonal.
    double radius = 0.0;
    for (const Vector3& p : mesh.positions) {
        double dx = static_cast<double>(p.x) - mesh.centre.x, dy = static_cast<double>(p.y) - mesh.centre.y,
               dz = static_cast<double>(p.z) - mesh.centre.z;
        radius = std::max(radius, dx * dx + dy * dy + dz * dz);
    }
    radius = sqrt(radius);
    if (!(radius > 0.0)) throw UsageError(where + ": all its vertices are in one point");
    if (radius > max_mesh_radius || radius < min_mesh_radius) {
        // %g: a size of 1e-20 must not print as 0.000000.
        char size[96];
        snprintf(size, sizeof size, "%g; the preview renders those from %g to %g alike", radius, min_mesh_radius,
                 max_mesh_radius);
        throw UsageError(where + ": too " + (radius > 1 ? "large" : "small") + " to trace once scaled (bounding radius " +
                         size + ")");
    }
    mesh.radius = static_cast<float>(radius);
    // Rays never hit a triangle of no area: a model of only such triangles
    // would render as an empty floor.
    bool any_area = false;
    // Stops at the first triangle whose edges have a cross product with any component other than
    // zero.
    for (size_t t = 0; t < triangles && !any_area; ++t) {
        // In double, so that a tiny model's products do not underflow.
        const uint32_t* index = &data.indices[3 * t];
        Vector3 p0 = mesh.positions[index[0]], p1 = mesh.positions[index[1]], p2 = mesh.positions[index[2]];
        Vec3d e1 = {static_cast<double>(p1.x) - p0.x, static_cast<double>(p1.y) - p0.y,
                    static_cast<double>(p1.z) - p0.z};
        Vec3d e2 = {static_cast<double>(p2.x) - p0.x, static_cast<double>(p2.y) - p0.y,
                    static_cast<double>(p2.z) - p0.z};
        any_area = e1.y * e2.z - e1.z * e2.y != 0.0 || e1.z * e2.x - e1.x * e2.z != 0.0 ||
                   e1.x * e2.y - e1.y * e2.x != 0.0;
    }
    if (!any_area)
        throw UsageError(where + ": none of its " + count_text(triangles) +
                         " triangles has any area once placed");

    // A vertex whose normal is missing or not finite keeps this zero, which makes the triangles
    // using it shade flat.
    mesh.normals.assign(vertices, Vector3{0, 0, 0});
    if (has_normals) {
        for (size_t i = 0; i < vertices; ++i) {
            if (!finite(data.normals[i])) continue;
            // Normals are turned but not scaled; only their direction matters, and they are
            // normalized next.
            Vec3d n = apply(m, data.normals[i], 1.0);
            mesh.normals[i] = normalized({static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
        }
    }

    mesh.indices = data.indices;
    mesh.smooth.assign(triangles, 0);
    mesh.face_tangents.assign(triangles, Vector3{0, 0, 0});
    mesh.tangents.assign(vertices, Vector3{0, 0, 0});
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t* index = &mesh.indices[3 * t];
        // An empty per-triangle list means that every triangle has normals; the UV list below is
        // read the same way.
        bool normals_here = has_normals && (data.triangle_has_normals.empty() || data.triangle_has_normals[t]);
        // One corner without a normal is enough to make the triangle flat, since a blend with a
        // zero vector would lean towards the other corners.
        if (normals_here)
            normals_here = !is_zero(mesh.normals[index[0]]) && !is_zero(mesh.normals[index[1]]) &&
                           !is_zero(mesh.normals[index[2]]);
        mesh.smooth[t] = normals_here ? 1 : 0;

        bool uvs_here = has_uvs && (data.triangle_has_uvs.empty() || data.triangle_has_uvs[t]);
        // The triangle's face tangent stays zero, and mesh_shading then reports no derivative
        // there.
        if (!uvs_here) {
            mesh.triangles_without_uvs++;
            continue;
        }
        Vector3 p[3];
        float uv[3][2];
        for (int k = 0; k < 3; ++k) {
            p[k] = mesh.positions[index[k]];
            uv[k][0] = data.uvs[2 * index[k]];
            uv[k][1] = data.uvs[2 * index[k] + 1];
        }
        Vector3 tangent;
        Vector3 normal = cross(p[1] - p[0], p[2] - p[0]);
        float area = 0.5f * sqrtf(dot(normal, normal));
        if (!face_tangent(p, uv, &tangent)) {
            // A triangle of no area is never hit: it needs no notice.
            if (area > 0.0f) mesh.triangles_degenerate_uvs++;
            continue;
        }
        // The face keeps its own unit tangent, while the vertices collect area-weighted sums that
        // are left unnormalized. A vertex shared by triangles of areas 3 and 1 leans three to one
        // towards the larger one's tangent.
        mesh.face_tangents[t] = tangent;
        // Smoothed like vertex normals: each triangle weighs by its area.
        for (int k = 0; k < 3; ++k) mesh.tangents[index[k]] = mesh.tangents[index[k]] + area * tangent;
    }
    return mesh;
}

MeshShading mesh_shading(const Mesh& mesh, uint32_t triangle, float u, float v, Vector3 direction) {
    const uint32_t* index = &mesh.indices[3 * static_cast<size_t>(triangle)];
    float w = 1.0f - u - v;
    Vector3 p0 = mesh.positions[index[0]], p1 = mesh.positions[index[1]], p2 = mesh.positions[index[2]];
    // Facing the ray, whichever way the model winds its triangles.
    Vector3 face = normalized(cross(p1 - p0, p2 - p0));
    // A positive dot product means the normal points along the ray, away from where it came, so it
    // is flipped.
    if (dot(face, direction) > 0.0f) face = -1.0f * face;

    MeshShading s;
    s.normal = face;
    if (mesh.smooth[triangle]) {
        Vector3 n = normalized(w * mesh.normals[index[0]] + u * mesh.normals[index[1]] +
                               v * mesh.normals[index[2]]);
        // The blended normal is put on the side of the already flipped face normal, so both agree
        // whatever the winding. If the blend is zero, the face normal set above stays.
        if (!is_zero(n)) s.normal = dot(n, face) < 0.0f ? -1.0f * n : n;
    }
    Vector3 tangent = mesh.face_tangents[triangle];
    // Decided by the face tangent alone, not by the vertex sums, so a triangle without usable UVs
    // has no derivative even where its neighbours gave its vertices one.
    s.has_derivative = !is_zero(tangent);
    // bump_x is constant over the triangle and falls back to the x axis, so it is never zero.
    s.bump_x = s.has_derivative ? tangent : Vector3{1.0f, 0.0f, 0.0f};
    // Blended from the vertex sums, this varies across the triangle, and its length follows the
    // areas around each vertex instead of being 1.
    s.derivative = s.has_derivative ? w * mesh.tangents[index[0]] + u * mesh.tangents[index[1]] +
                                          v * mesh.tangents[index[2]]
                                    : Vector3{0.0f, 0.0f, 0.0f};
    return s;
}

}  // namespace preview

// Tiny models written by the tests, in each format Assimp reads for the
// preview.
#ifndef GLINTWORK_PREVIEW_TESTS_MODEL_FIXTURES_H
#define GLINTWORK_PREVIEW_TESTS_MODEL_FIXTURES_H

#include <ostream>
#include <string>

#include "scene/mesh.h"

namespace fixtures {

using preview::MeshData;

// A cube of side 2 about the origin, four vertices a face with the face's
// normal; on each face u runs along the axis `cube_u_axis` names.
MeshData uv_cube();
Vector3 cube_u_axis(Vector3 face_normal);
// A sphere of radius 1: u along the longitude (towards +x from +z), v from
// the south pole to the north; the seam's vertices are repeated.
MeshData uv_sphere(int segments, int rings);
// The same mesh with (u, v) turned by 90 degrees: (v, -u).
MeshData turned_uvs(MeshData data);
MeshData without_uvs(MeshData data);

// A binary PLY file whose second face has no corners: Debian's Assimp
// aborts on it in its triangulation.
std::string ply_with_an_empty_face();

// An OBJ triangle whose faces name `count` materials: Assimp takes some
// 35 KB for each (3000: about 100 MiB).
std::string obj_of_materials(int count);

// A glTF triangle whose buffer claims 1,000 bytes and holds 36, after
// `nodes` empty nodes: the check keeps the nodes it reads (3 M of them take
// some 200 MiB) before it comes to the claim.
std::string gltf_claiming_past_its_buffer(size_t nodes);

// `count` copies of the triangle (0,0,0) (1,0,0) (0,1,0), each point moved
// by up to `jitter` along each axis, from a fixed seed (printed): triangles
// over one another that are not copies.
MeshData stacked_triangles(size_t count, float jitter, uint32_t seed = 27);

enum class Format { obj, ply, gltf, fbx };
const char* extension(Format format);
inline void PrintTo(Format format, std::ostream* os) { *os << extension(format); }
// False when the file cannot be written.
bool write_model(const std::string& path, const MeshData& data, Format format);

}  // namespace fixtures

#endif

// A triangle mesh as the preview shades it: positions placed in the scene,
// vertex normals where the model has them, and the first derivative dP/du
// from the model's first UV set, per triangle and smoothed per vertex.
#ifndef GLINTWORK_PREVIEW_MESH_H
#define GLINTWORK_PREVIEW_MESH_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/vec.h"

namespace preview {

// What framing cannot guess: the model's size and which way is up. The
// rotation is in degrees about the x, then the y, then the z axis.
struct MeshPlacement {
    float scale = 1.0f;
    Vector3 rotate_degrees = {0.0f, 0.0f, 0.0f};
};

// A model as a file gives it, before placement: one vertex list, with
// normals and UVs empty or one per vertex.
struct MeshData {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<float> uvs;  // u, v per vertex
    std::vector<uint32_t> indices;  // three per triangle
    // Per triangle, whether its vertices carry normals and UVs (a file may
    // mix meshes with and without); empty means all of them do, as far as
    // the lists above are filled.
    std::vector<uint8_t> triangle_has_normals, triangle_has_uvs;
};

// More triangles than this are refused before anything is traced.
constexpr size_t max_mesh_triangles = 16u * 1024u * 1024u;

// The bounding radii a placed model may have: the camera, the floor and
// the rays' offsets scale with it, and the render's floats multiply up to
// four lengths, so that it renders alike only between about 1e-8 and 1e9
// (beyond 1e12 Embree's checks of a ray abort the process). A decade is
// kept from each end.
constexpr double min_mesh_radius = 1e-6, max_mesh_radius = 1e8;

struct Mesh {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;   // per vertex; zero where the model has none
    std::vector<Vector3> tangents;  // per vertex: area-weighted sum of the triangles' unit dP/du
    std::vector<uint32_t> indices;
    std::vector<Vector3> face_tangents;  // unit dP/du; zero where the triangle has no usable UVs
    std::vector<uint8_t> smooth;         // per triangle: its vertices have normals
    Vector3 lower = {0, 0, 0}, upper = {0, 0, 0};  // bounds
    Vector3 centre = {0, 0, 0};  // of the bounds
    float radius = 0.0f;         // the farthest vertex from the centre
    size_t triangles_without_uvs = 0;
    size_t triangles_degenerate_uvs = 0;  // UVs there, but no dP/du

    size_t triangle_count() const { return indices.size() / 3; }
};

// Rotates and scales the model about its origin, then stands it on the
// floor (y = 0) centred on the y axis, and derives the tangents. Throws
// UsageError starting with `where` for a vertex that is not finite (before
// or after placement), an index beyond the vertices, no triangles, no
// triangle of any area, or more than max_mesh_triangles.
Mesh build_mesh(const MeshData& data, const MeshPlacement& placement, const std::string& where);

// What the shader sees at barycentric (u, v) on a triangle: the unit normal
// turned towards the ray, and dP/du with the bump basis, which the shader
// falls back to when the derivative is exactly zero. No derivative where the
// triangle has no usable UVs.
struct MeshShading {
    Vector3 normal;
    bool has_derivative;
    Vector3 derivative;
    Vector3 bump_x;
};
MeshShading mesh_shading(const Mesh& mesh, uint32_t triangle, float u, float v, Vector3 direction);

// The triangles a ray walks at most, where they lie over one another, and
// the share of a model's size within which such triangles' points are the
// same.
constexpr size_t walk_limit = 64;
constexpr double near_quantum = 1.0 / 65536;

// The nearest triangle a ray meets: Embree's BVH, shared read-only by all
// render threads.
struct MeshHit {
    uint32_t triangle;
    float distance, u, v;
};
class MeshBvh {
public:
    // `mesh` is held by reference (Embree reads its indices): it outlives
    // the BVH, unchanged.
    explicit MeshBvh(const Mesh& mesh);
    ~MeshBvh();
    MeshBvh(const MeshBvh&) = delete;
    MeshBvh& operator=(const MeshBvh&) = delete;
    bool intersect(Vector3 origin, Vector3 direction, float near, MeshHit* hit) const;
    // Triangles left out of the BVH for having the three points of one
    // before them: each place is traced once.
    size_t repeated_triangles() const;
    // Where triangles lie over one another but are not copies, a ray near
    // them would walk them all. Once one of the probes made before the
    // render meets more than walk_limit, triangles whose points all round to those of
    // one before them, in quanta of near_quantum of the model's largest
    // side, are left out too: these are counted here.
    size_t near_triangles() const;
    // If a probe still meets more than walk_limit, every ray stops once it
    // has met one more and hits the nearest of those: then walk_limit, else
    // 0.
    size_t walks_stopped_after() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What a render says of a mesh whose triangles lie over one another, after
// "<model>: "; "" for others.
std::string stacked_triangles_notice(const MeshBvh& bvh);

// A mesh and its BVH, as the scene holds it.
struct MeshSurface {
    Mesh mesh;
    std::unique_ptr<MeshBvh> bvh;
};

// Reads a model through Assimp (OBJ, glTF 2.0, FBX, PLY, by the file name's
// extension) and builds its BVH. Throws UsageError naming --mesh and the
// file for a file that is missing, not a regular file, too large, of an
// unknown format, unreadable (Assimp reads it in a child process, so a
// file that crashes Assimp is refused too), without triangles or with
// non-finite vertices; in a build without model support, for any file. With
// `within` (a folder), every file Assimp opens for the model (a glTF's
// buffers, an OBJ's materials) must resolve inside that folder; others are
// not opened. `stop`, asked now and then while it reads (a server's: does
// any client still wait for the model?), ends the load with a UsageError
// when true.
using StopLoading = std::function<bool()>;
std::shared_ptr<const MeshSurface> load_mesh(const std::string& path, const MeshPlacement& placement,
                                             const std::string& within = std::string(),
                                             const StopLoading& stop = StopLoading());

// The memory the model reader may take beyond what it starts with
// (--mesh-memory): by default the smaller of 4 GiB and half of the
// machine's physical memory. Set once, before any model is read.
constexpr unsigned long long most_default_model_reader_memory = 4ull << 30;
unsigned long long model_reader_memory();
void set_model_reader_memory(unsigned long long bytes);
// As a refusal and --help state it: "4 GiB", "1536 MiB".
std::string memory_text(unsigned long long bytes);

}  // namespace preview

#endif

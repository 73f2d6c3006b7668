// A build without Embree (the Windows cross builds) has no models to
// intersect: io/models_unavailable.cpp refuses them before one is made.
#include "scene/mesh.h"

namespace preview {

struct MeshBvh::Impl {};
MeshBvh::MeshBvh(const Mesh&) {}
MeshBvh::~MeshBvh() {}
bool MeshBvh::intersect(Vector3, Vector3, float, MeshHit*) const { return false; }
size_t MeshBvh::repeated_triangles() const { return 0; }
size_t MeshBvh::near_triangles() const { return 0; }
size_t MeshBvh::walks_stopped_after() const { return 0; }
std::string stacked_triangles_notice(const MeshBvh&) { return std::string(); }

}  // namespace preview

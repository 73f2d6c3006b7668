// The mesh's BVH in Embree: built once, then intersected by every render
// thread at once, which Embree allows on a committed scene.
#include <math.h>

#include <stdexcept>

#include <embree3/rtcore.h>

#include "scene/mesh.h"

namespace preview {

// Owns both Embree handles, which the header keeps behind a pointer so that its users need no
// Embree headers. Neither handle frees itself, so each path that gives one up has to release it.
struct MeshBvh::Impl {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
};

MeshBvh::MeshBvh(const Mesh& mesh) : impl_(new Impl) {
    impl_->device = rtcNewDevice(nullptr);
    // A constructor that throws never reaches the destructor, and freeing Impl leaves the handles
    // alone. Here there is nothing to release yet, but the later failures must release by hand
    // what was made before them.
    if (impl_->device == nullptr) throw std::runtime_error("cannot start Embree");
    RTCGeometry geometry = rtcNewGeometry(impl_->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree reads vertices four floats at a time: the buffer it makes has
    // room past the last one.
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), mesh.positions.size()));
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), mesh.triangle_count()));
    if (vertices == nullptr || indices == nullptr) {
        rtcReleaseGeometry(geometry);
        rtcReleaseDevice(impl_->device);
        throw std::runtime_error("Embree: out of memory for the mesh");
    }
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        vertices[3 * i] = mesh.positions[i].x;
        vertices[3 * i + 1] = mesh.positions[i].y;
        vertices[3 * i + 2] = mesh.positions[i].z;
    }
    // Triangles keep the mesh's order, which is what lets intersect() return Embree's primID as an
    // index into the mesh.
    for (size_t i = 0; i < mesh.indices.size(); ++i) indices[i] = mesh.indices[i];
    rtcCommitGeometry(geometry);
    impl_->scene = rtcNewScene(impl_->device);
    // Robust: rays through shared edges and vertices find a triangle.
    rtcSetSceneFlags(impl_->scene, RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(impl_->scene, RTC_BUILD_QUALITY_HIGH);
    rtcAttachGeometry(impl_->scene, geometry);
    // Attaching gave the scene its own reference, so this drops only the local one and the
    // geometry lives as long as the scene.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(impl_->scene);
    // Embree reports failures through the device rather than from each call, so one query after
    // the commit covers the steps above.
    if (rtcGetDeviceError(impl_->device) != RTC_ERROR_NONE) {
        rtcReleaseScene(impl_->scene);
        rtcReleaseDevice(impl_->device);
        throw std::runtime_error("Embree cannot build the mesh's BVH");
    }
}

MeshBvh::~MeshBvh() {
    rtcReleaseScene(impl_->scene);
    rtcReleaseDevice(impl_->device);
}

// On a miss *hit is left untouched, so it may be read only after true. Distances count in lengths
// of `direction`, which makes them scene units for a unit vector.
bool MeshBvh::intersect(Vector3 origin, Vector3 direction, float near, MeshHit* hit) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit ray;
    ray.ray.org_x = origin.x;
    ray.ray.org_y = origin.y;
    ray.ray.org_z = origin.z;
    ray.ray.dir_x = direction.x;
    ray.ray.dir_y = direction.y;
    ray.ray.dir_z = direction.z;
    ray.ray.tnear = near;
    // Embree shortens tfar to the nearest hit, and the distance is read back from it below.
    ray.ray.tfar = INFINITY;
    ray.ray.time = 0.0f;
    ray.ray.mask = 0xffffffffu;
    ray.ray.id = 0;
    ray.ray.flags = 0;
    // Embree writes geomID only on a hit, so this value surviving the call is what marks a miss.
    ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    ray.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(impl_->scene, &context, &ray);
    if (ray.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    hit->triangle = ray.hit.primID;
    hit->distance = ray.ray.tfar;
    hit->u = ray.hit.u;
    hit->v = ray.hit.v;
    return true;
}

}  // namespace preview

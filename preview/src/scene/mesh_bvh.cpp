// The mesh's BVH in Embree: built once, then intersected by every render
// thread at once, which Embree allows on a committed scene.
#include <math.h>

#include <string.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <embree3/rtcore.h>

#include "scene/mesh.h"

namespace preview {

struct MeshBvh::Impl {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    // The mesh's triangle of each of the BVH's, where triangles that repeat
    // another are left out of it; empty where none does.
    std::vector<uint32_t> triangle_of;
    size_t repeated = 0;
};

namespace {

// A triangle's corners as bits, in an order of their own, so that the same
// three points match however a file lists them.
struct Corners {
    uint32_t bits[9];
    bool operator==(const Corners& other) const { return memcmp(bits, other.bits, sizeof bits) == 0; }
};

struct PointBits {
    uint32_t bits[3];
    bool operator<(const PointBits& other) const {
        return std::lexicographical_compare(bits, bits + 3, other.bits, other.bits + 3);
    }
};

Corners corners_of(const Mesh& mesh, size_t t) {
    PointBits point[3];
    for (size_t k = 0; k < 3; ++k) memcpy(point[k].bits, &mesh.positions[mesh.indices[3 * t + k]], sizeof point[k].bits);
    std::sort(point, point + 3);
    Corners c;
    for (size_t k = 0; k < 3; ++k) memcpy(c.bits + 3 * k, point[k].bits, sizeof point[k].bits);
    return c;
}

// The triangles that are the first of their three points: a stack of
// coincident copies would have every ray near it walk all of them (2 M
// copies: minutes a ray). In time of the order of the triangles, with one
// table of their numbers.
std::vector<uint32_t> first_of_each(const Mesh& mesh) {
    size_t triangles = mesh.triangle_count();
    size_t slots = 1;
    while (slots < 2 * triangles) slots <<= 1;
    std::vector<uint32_t> table(slots, UINT32_MAX), kept;
    kept.reserve(triangles);
    for (size_t t = 0; t < triangles; ++t) {
        Corners c = corners_of(mesh, t);
        uint64_t hash = 14695981039346656037ull;
        for (uint32_t b : c.bits) hash = (hash ^ b) * 1099511628211ull;
        size_t slot = static_cast<size_t>(hash ^ hash >> 29) & (slots - 1);
        bool repeated = false;
        for (; table[slot] != UINT32_MAX; slot = (slot + 1) & (slots - 1))
            if (corners_of(mesh, table[slot]) == c) {
                repeated = true;
                break;
            }
        if (repeated) continue;
        table[slot] = static_cast<uint32_t>(t);
        kept.push_back(static_cast<uint32_t>(t));
    }
    return kept;
}

}  // namespace

MeshBvh::MeshBvh(const Mesh& mesh) : impl_(new Impl) {
    impl_->device = rtcNewDevice(nullptr);
    if (impl_->device == nullptr) throw std::runtime_error("cannot start Embree");
    RTCGeometry geometry = rtcNewGeometry(impl_->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree reads vertices four floats at a time: the buffer it makes has
    // room past the last one.
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), mesh.positions.size()));
    std::vector<uint32_t> kept = first_of_each(mesh);
    impl_->repeated = mesh.triangle_count() - kept.size();
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), kept.size()));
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
    for (size_t i = 0; i < kept.size(); ++i)
        for (size_t k = 0; k < 3; ++k) indices[3 * i + k] = mesh.indices[3 * static_cast<size_t>(kept[i]) + k];
    if (impl_->repeated > 0) impl_->triangle_of = std::move(kept);
    else std::vector<uint32_t>().swap(kept);  // not held while Embree builds
    rtcCommitGeometry(geometry);
    impl_->scene = rtcNewScene(impl_->device);
    // Robust: rays through shared edges and vertices find a triangle.
    rtcSetSceneFlags(impl_->scene, RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(impl_->scene, RTC_BUILD_QUALITY_HIGH);
    rtcAttachGeometry(impl_->scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(impl_->scene);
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

size_t MeshBvh::repeated_triangles() const { return impl_->repeated; }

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
    ray.ray.tfar = INFINITY;
    ray.ray.time = 0.0f;
    ray.ray.mask = 0xffffffffu;
    ray.ray.id = 0;
    ray.ray.flags = 0;
    ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    ray.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(impl_->scene, &context, &ray);
    if (ray.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    hit->triangle = impl_->triangle_of.empty() ? ray.hit.primID : impl_->triangle_of[ray.hit.primID];
    hit->distance = ray.ray.tfar;
    hit->u = ray.hit.u;
    hit->v = ray.hit.v;
    return true;
}

}  // namespace preview

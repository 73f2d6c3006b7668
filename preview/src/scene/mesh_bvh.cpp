// The mesh's BVH in Embree: built once, then intersected by every render
// thread at once, which Embree allows on a committed scene.
#include <math.h>

#include <string.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <embree3/rtcore.h>

#include "common/number_text.h"
#include "scene/mesh.h"

namespace preview {

struct MeshBvh::Impl {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    // The mesh's triangle of each of the BVH's, where triangles that repeat
    // another are left out of it; empty where none does.
    std::vector<uint32_t> triangle_of;
    size_t repeated = 0;
    size_t near = 0;  // triangles within a quantum of one before them
    // Whether a probe met more than walk_limit triangles: then every walk
    // stops after that many.
    bool bounded = false;
};

namespace {

// A triangle's corners, each coordinate as its bits or, with a quantum, as
// the nearest count of quanta, in an order of their own, so that the same
// three points match however a file lists them.
struct Corners {
    int64_t keys[9];
    bool operator==(const Corners& other) const { return memcmp(keys, other.keys, sizeof keys) == 0; }
};

struct PointKeys {
    int64_t keys[3];
    bool operator<(const PointKeys& other) const {
        return std::lexicographical_compare(keys, keys + 3, other.keys, other.keys + 3);
    }
};

int64_t key_of(float x, double quantum) {
    if (quantum > 0) return llround(x / quantum);
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

void order(PointKeys* a, PointKeys* b) {
    if (*b < *a) std::swap(*a, *b);
}

Corners corners_of(const Mesh& mesh, size_t t, double quantum) {
    PointKeys point[3];
    for (size_t k = 0; k < 3; ++k) {
        const Vector3& p = mesh.positions[mesh.indices[3 * t + k]];
        point[k] = {{key_of(p.x, quantum), key_of(p.y, quantum), key_of(p.z, quantum)}};
    }
    order(&point[0], &point[1]);
    order(&point[1], &point[2]);
    order(&point[0], &point[1]);
    Corners c;
    for (size_t k = 0; k < 3; ++k) memcpy(c.keys + 3 * k, point[k].keys, sizeof point[k].keys);
    return c;
}

uint64_t hash_of(const Corners& c) {
    uint64_t hash = 14695981039346656037ull;
    for (int64_t k : c.keys) hash = (hash ^ static_cast<uint64_t>(k)) * 1099511628211ull;
    hash ^= hash >> 32;
    hash *= 0xd6e8feb86659fd93ull;
    return hash ^ hash >> 32;
}

// Lists of the mesh's triangles by number, null for every one of them.
using TriangleList = const std::vector<uint32_t>*;
size_t list_size(const Mesh& mesh, TriangleList list) { return list != nullptr ? list->size() : mesh.triangle_count(); }
uint32_t list_at(TriangleList list, size_t i) { return list != nullptr ? (*list)[i] : static_cast<uint32_t>(i); }

// Of `triangles`, those that are the first of their three points: a stack
// of coincident copies would have every ray near it walk all of them (2 M
// copies: minutes a ray). With a quantum, points that round to the same
// quanta are the same. In time of the order of the triangles, with one
// table of their numbers and a part of their hashes, so that a slot of
// another triangle is passed over without reading its corners.
std::vector<uint32_t> first_of_each(const Mesh& mesh, TriangleList triangles, double quantum) {
    size_t count = list_size(mesh, triangles), slots = 1;
    while (slots < 2 * count) slots <<= 1;
    struct Slot {
        uint32_t check, triangle;
    };
    std::vector<Slot> table(slots, Slot{0, UINT32_MAX});
    // The hashes of a block first, so that each triangle's slot is
    // fetched ahead of its turn: the table is larger than the caches.
    const size_t block = 4096, ahead = 16;
    uint64_t hashes[block];
    std::vector<uint32_t> kept;
    kept.reserve(count);
    for (size_t start = 0; start < count; start += block) {
        size_t n = std::min(block, count - start);
        for (size_t i = 0; i < n; ++i) hashes[i] = hash_of(corners_of(mesh, list_at(triangles, start + i), quantum));
        for (size_t i = 0; i < n; ++i) {
            if (i + ahead < n) __builtin_prefetch(&table[static_cast<size_t>(hashes[i + ahead]) & (slots - 1)]);
            uint32_t t = list_at(triangles, start + i);
            uint32_t check = static_cast<uint32_t>(hashes[i] >> 32);
            size_t slot = static_cast<size_t>(hashes[i]) & (slots - 1);
            bool repeated = false;
            for (; table[slot].triangle != UINT32_MAX; slot = (slot + 1) & (slots - 1))
                if (table[slot].check == check &&
                    corners_of(mesh, table[slot].triangle, quantum) == corners_of(mesh, t, quantum)) {
                    repeated = true;
                    break;
                }
            if (repeated) continue;
            table[slot] = {check, t};
            kept.push_back(t);
        }
    }
    return kept;
}

// Of the box about the mesh's points.
double largest_side(const Mesh& mesh) {
    if (mesh.positions.empty()) return 0;
    Vector3 lower = mesh.positions[0], upper = lower;
    for (const Vector3& p : mesh.positions) {
        lower = {std::min(lower.x, p.x), std::min(lower.y, p.y), std::min(lower.z, p.z)};
        upper = {std::max(upper.x, p.x), std::max(upper.y, p.y), std::max(upper.z, p.z)};
    }
    return std::max({static_cast<double>(upper.x) - lower.x, static_cast<double>(upper.y) - lower.y,
                     static_cast<double>(upper.z) - lower.z});
}

// The mesh's triangles of `kept` as Embree's scene; null where Embree
// cannot build it.
RTCScene build_scene(RTCDevice device, const Mesh& mesh, TriangleList kept) {
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree reads vertices four floats at a time: the buffer it makes has
    // room past the last one.
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), mesh.positions.size()));
    // Every triangle kept: the mesh's own indices, which it holds as long
    // as the BVH, not a copy of them beside the build.
    unsigned* indices = nullptr;
    if (kept == nullptr) {
        static_assert(sizeof(unsigned) == sizeof(uint32_t), "Embree's indices are the mesh's");
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.indices.data(), 0,
                                   3 * sizeof(unsigned), mesh.triangle_count());
    } else {
        indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                 3 * sizeof(unsigned), kept->size()));
    }
    if (vertices == nullptr || (kept != nullptr && indices == nullptr)) {
        rtcReleaseGeometry(geometry);
        return nullptr;
    }
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        vertices[3 * i] = mesh.positions[i].x;
        vertices[3 * i + 1] = mesh.positions[i].y;
        vertices[3 * i + 2] = mesh.positions[i].z;
    }
    if (kept != nullptr)
        for (size_t i = 0; i < kept->size(); ++i)
            for (size_t k = 0; k < 3; ++k) indices[3 * i + k] = mesh.indices[3 * static_cast<size_t>((*kept)[i]) + k];
    rtcCommitGeometry(geometry);
    RTCScene scene = rtcNewScene(device);
    // Robust: rays through shared edges and vertices find a triangle. A
    // walk that counts what it meets filters what it is given.
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
        rtcReleaseScene(scene);
        return nullptr;
    }
    return scene;
}

// A walk of the BVH that counts the triangles it meets: each is passed
// over (so that none nearer is culled from the count), the nearest kept,
// and once it has met more than `limit` the walk ends. Embree's filter may lower a ray's tfar,
// which ends the walk.
struct CountedWalk {
    RTCIntersectContext context;  // first: Embree hands this back
    size_t limit = 0, met = 0;
    bool found = false;
    float distance = INFINITY, u = 0, v = 0;
    unsigned primitive = 0;
};

void count_triangle(const RTCFilterFunctionNArguments* args) {
    auto* walk = reinterpret_cast<CountedWalk*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0) continue;
        float t = RTCRayN_tfar(args->ray, args->N, i);
        if (t < walk->distance) {
            walk->found = true;
            walk->distance = t;
            walk->u = RTCHitN_u(args->hit, args->N, i);
            walk->v = RTCHitN_v(args->hit, args->N, i);
            walk->primitive = RTCHitN_primID(args->hit, args->N, i);
        }
        if (++walk->met <= walk->limit) {
            args->valid[i] = 0;
        } else {
            RTCRayN_tfar(args->ray, args->N, i) = -INFINITY;  // accepted, with nothing left in reach
        }
    }
}

RTCRayHit ray_of(Vector3 origin, Vector3 direction, float near) {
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
    return ray;
}

CountedWalk counted_walk(RTCScene scene, Vector3 origin, Vector3 direction, float near) {
    CountedWalk walk;
    rtcInitIntersectContext(&walk.context);
    walk.context.filter = count_triangle;
    walk.limit = walk_limit;
    RTCRayHit ray = ray_of(origin, direction, near);
    rtcIntersect1(scene, &walk.context, &ray);
    return walk;
}

// Whether triangles lie over one another somewhere: rays through some of
// them (up to 1024, spread over the list), along their normals from
// outside the bounds, each counting the triangles it meets up to one more
// than walk_limit.
bool stacked(RTCScene scene, const Mesh& mesh, TriangleList kept) {
    size_t count = list_size(mesh, kept), probes = std::min<size_t>(count, 1024);
    float reach = 0.0f;
    for (const Vector3& p : mesh.positions)
        reach = std::max({reach, fabsf(p.x), fabsf(p.y), fabsf(p.z)});
    reach *= 4.0f;
    for (size_t p = 0; p < probes; ++p) {
        size_t t = list_at(kept, p * count / probes);
        Vector3 a = mesh.positions[mesh.indices[3 * t]], b = mesh.positions[mesh.indices[3 * t + 1]],
                c = mesh.positions[mesh.indices[3 * t + 2]];
        Vector3 n = normalized(cross(b - a, c - a));
        if (!(dot(n, n) > 0.5f)) continue;  // no area
        Vector3 middle = (1.0f / 3.0f) * (a + b + c);
        if (counted_walk(scene, middle - reach * n, n, 0.0f).met > walk_limit) return true;
    }
    return false;
}

}  // namespace

MeshBvh::MeshBvh(const Mesh& mesh) : impl_(new Impl) {
    // Embree's own tasking (the builds that compile Embree in) would pin
    // each of its threads to a processor: in a host's process or on a farm
    // machine shared with other renders, the system places them instead.
    impl_->device = rtcNewDevice("set_affinity=0");
    if (impl_->device == nullptr) throw std::runtime_error("cannot start Embree");
    std::vector<uint32_t> kept = first_of_each(mesh, nullptr, 0.0);
    impl_->repeated = mesh.triangle_count() - kept.size();
    if (impl_->repeated == 0) std::vector<uint32_t>().swap(kept);  // not held while Embree builds
    TriangleList list = impl_->repeated > 0 ? &kept : nullptr;
    impl_->scene = build_scene(impl_->device, mesh, list);
    // Triangles over one another: those whose points are within a quantum
    // of one before them are traced once, as copies are, and if a ray
    // still meets too many, walks are stopped.
    if (impl_->scene != nullptr && stacked(impl_->scene, mesh, list)) {
        std::vector<uint32_t> apart = first_of_each(mesh, list, largest_side(mesh) * near_quantum);
        if (apart.size() < list_size(mesh, list)) {
            impl_->near = list_size(mesh, list) - apart.size();
            kept = std::move(apart);
            list = &kept;
            rtcReleaseScene(impl_->scene);
            impl_->scene = build_scene(impl_->device, mesh, list);
        }
        impl_->bounded = impl_->scene != nullptr && stacked(impl_->scene, mesh, list);
    }
    if (impl_->scene == nullptr) {
        rtcReleaseDevice(impl_->device);
        throw std::runtime_error("Embree cannot build the mesh's BVH");
    }
    if (list != nullptr) impl_->triangle_of = std::move(kept);
}

MeshBvh::~MeshBvh() {
    rtcReleaseScene(impl_->scene);
    rtcReleaseDevice(impl_->device);
}

size_t MeshBvh::repeated_triangles() const { return impl_->repeated; }

std::string stacked_triangles_notice(const MeshBvh& bvh) {
    std::string notice;
    if (bvh.near_triangles() > 0)
        notice = count_text(bvh.near_triangles()) + " of its triangles lie over one before them (their points within "
                 "1/" + count_text(static_cast<unsigned long long>(1 / near_quantum)) +
                 " of its size), and are traced once";
    if (bvh.walks_stopped_after() > 0) {
        notice += (notice.empty() ? "" : "; ") + std::string("a ray meets more than ") +
                  count_text(bvh.walks_stopped_after()) +
                  " of its triangles lying over one another, so each ray stops once it has met " +
                  count_text(bvh.walks_stopped_after() + 1) + " and hits the nearest of those, which may miss a nearer one";
    }
    return notice;
}

size_t MeshBvh::near_triangles() const { return impl_->near; }

size_t MeshBvh::walks_stopped_after() const { return impl_->bounded ? walk_limit : 0; }

bool MeshBvh::intersect(Vector3 origin, Vector3 direction, float near, MeshHit* hit) const {
    unsigned primitive;
    if (impl_->bounded) {
        CountedWalk walk = counted_walk(impl_->scene, origin, direction, near);
        if (!walk.found) return false;
        primitive = walk.primitive;
        hit->distance = walk.distance;
        hit->u = walk.u;
        hit->v = walk.v;
    } else {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit ray = ray_of(origin, direction, near);
        rtcIntersect1(impl_->scene, &context, &ray);
        if (ray.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
        primitive = ray.hit.primID;
        hit->distance = ray.ray.tfar;
        hit->u = ray.hit.u;
        hit->v = ray.hit.v;
    }
    hit->triangle = impl_->triangle_of.empty() ? primitive : impl_->triangle_of[primitive];
    return true;
}

}  // namespace preview

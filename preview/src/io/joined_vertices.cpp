// Vertices joined as Assimp's JoinIdenticalVertices joins them.
#include "io/joined_vertices.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace preview {

namespace {

// A vertex as Assimp's JoinIdenticalVertices compares it: its position
// hashed bit for bit, and it, the normal and the first UVs within 1e-5 of
// another's. The same hash, comparison, table and order as Assimp's, so
// that it joins the very same vertices.
struct JoinHash {
    size_t operator()(const JoinKey& v) const noexcept {
        size_t seed = 0;
        for (float x : v.p) seed ^= std::hash<float>()(x) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
        return seed;
    }
};
struct JoinEqual {
    static bool near(const float* a, const float* b) {
        const float epsilon = 1e-5f;
        const float square_epsilon = epsilon * epsilon;
        float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
        return !(x * x + y * y + z * z > square_epsilon);
    }
    bool operator()(const JoinKey& a, const JoinKey& b) const { return near(a.p, b.p) && near(a.n, b.n) && near(a.t, b.t); }
};

const uint32_t none = 0xffffffffu;

}  // namespace

VertexJoiner::VertexJoiner(size_t vertices) {
    // Assimp's table: a standard unordered_map made room for every vertex,
    // so never rehashed, which finds the latest of a bucket's vertices
    // first. These chains are its buckets, without a node a vertex.
    std::unordered_map<JoinKey, uint32_t, JoinHash, JoinEqual> table;
    table.reserve(vertices);
    latest_.assign(table.bucket_count(), none);
}

void VertexJoiner::add_all(const JoinKey* keys, size_t count, uint32_t* out) {
    // The buckets of a block first, so that each chain's start, and the
    // latest vertex in it, are fetched ahead of their turn: the table and
    // the vertices are larger than the caches.
    const size_t block = 1024, ahead = 16, vertex_ahead = 8;
    size_t buckets[block];
    for (size_t start = 0; start < count; start += block) {
        size_t n = std::min(block, count - start);
        for (size_t i = 0; i < n; ++i) buckets[i] = JoinHash()(keys[start + i]) % latest_.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + ahead < n) __builtin_prefetch(&latest_[buckets[i + ahead]]);
            if (i + vertex_ahead < n) {
                uint32_t latest = latest_[buckets[i + vertex_ahead]];
                if (latest != none) __builtin_prefetch(&keys_[latest]);
            }
            out[start + i] = add(keys[start + i], buckets[i]);
        }
    }
}

uint32_t VertexJoiner::add(const JoinKey& key, size_t bucket) {
    uint32_t found = latest_[bucket];
    JoinEqual equal;
    while (found != none && !equal(keys_[found], key)) found = earlier_[found];
    if (found != none) return found;
    uint32_t index = static_cast<uint32_t>(keys_.size());
    keys_.push_back(key);
    earlier_.push_back(latest_[bucket]);
    latest_[bucket] = index;
    return index;
}

MeshData VertexJoiner::finish(std::vector<uint32_t> indices, bool has_normals, bool has_uvs) {
    std::vector<uint32_t>().swap(latest_);
    std::vector<uint32_t>().swap(earlier_);
    MeshData data;
    data.positions.resize(keys_.size());
    if (has_normals) data.normals.resize(keys_.size());
    if (has_uvs) data.uvs.resize(2 * keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) {
        const JoinKey& key = keys_[i];
        data.positions[i] = {key.p[0], key.p[1], key.p[2]};
        if (has_normals) data.normals[i] = {key.n[0], key.n[1], key.n[2]};
        if (has_uvs) {
            data.uvs[2 * i] = key.t[0];
            data.uvs[2 * i + 1] = key.t[1];
        }
    }
    std::vector<JoinKey>().swap(keys_);
    data.indices = std::move(indices);
    size_t triangles = data.indices.size() / 3;
    data.triangle_has_normals.assign(triangles, has_normals ? 1 : 0);
    data.triangle_has_uvs.assign(triangles, has_uvs ? 1 : 0);
    return data;
}

MeshData joined_vertices(const std::vector<float>& positions, const std::vector<float>* normals,
                         const std::vector<float>* uvs, std::vector<uint32_t> indices) {
    // Each used vertex in order, the same as one before it taking that
    // one's place.
    size_t vertices = positions.size() / 3;
    std::vector<uint8_t> used(vertices, 0);
    for (uint32_t corner : indices) used[corner] = 1;
    VertexJoiner joiner(vertices);
    std::vector<uint32_t> replace(vertices, 0);
    const size_t block = 1024;
    JoinKey keys[block];
    uint32_t which[block], joined[block];
    for (size_t a = 0; a < vertices;) {
        size_t n = 0;
        for (; a < vertices && n < block; ++a) {
            if (!used[a]) continue;
            keys[n] = {{positions[3 * a], positions[3 * a + 1], positions[3 * a + 2]},
                       {normals ? (*normals)[3 * a] : 0.0f, normals ? (*normals)[3 * a + 1] : 0.0f,
                        normals ? (*normals)[3 * a + 2] : 0.0f},
                       {uvs ? (*uvs)[2 * a] : 0.0f, uvs ? (*uvs)[2 * a + 1] : 0.0f, 0.0f}};
            which[n++] = static_cast<uint32_t>(a);
        }
        joiner.add_all(keys, n, joined);
        for (size_t i = 0; i < n; ++i) replace[which[i]] = joined[i];
    }
    for (uint32_t& corner : indices) corner = replace[corner];
    return joiner.finish(std::move(indices), normals != nullptr, uvs != nullptr);
}

}  // namespace preview

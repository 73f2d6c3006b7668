// The one vertex list a reader made for speed gives the preview: its
// vertices joined as Assimp's JoinIdenticalVertices joins them (the same
// hash, tolerance, table and order), the unused ones left out, so that the
// arrays are Assimp's to the bit. Built only where the build reads models.
#ifndef GLINTWORK_PREVIEW_JOINED_VERTICES_H
#define GLINTWORK_PREVIEW_JOINED_VERTICES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "scene/mesh.h"

namespace preview {

// A vertex as the joining compares it: position, normal and first UVs
// (zero where the model has none).
struct JoinKey {
    float p[3], n[3], t[3];
};

// Vertices given one at a time, in Assimp's order, for a mesh of at most
// `vertices` before joining.
class VertexJoiner {
public:
    explicit VertexJoiner(size_t vertices);
    // The joined vertices' indices of `count` keys, to `out`.
    void add_all(const JoinKey* keys, size_t count, uint32_t* out);
    // The joined vertices as the preview's arrays, with the triangles'
    // corners given as add_all's indices.
    MeshData finish(std::vector<uint32_t> indices, bool has_normals, bool has_uvs);

private:
    uint32_t add(const JoinKey& key, size_t bucket);  // the joined vertex's index
    std::vector<uint32_t> latest_, earlier_;  // a bucket's latest vertex; the one before it in its bucket
    std::vector<JoinKey> keys_;
};

// Positions three a vertex, normals three and UVs two a vertex where not
// null; `indices` three a triangle, each below the vertices' count.
// Every triangle is marked as having normals and UVs as the lists are.
MeshData joined_vertices(const std::vector<float>& positions, const std::vector<float>* normals,
                         const std::vector<float>* uvs, std::vector<uint32_t> indices);

}  // namespace preview

#endif

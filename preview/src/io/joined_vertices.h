// The one vertex list a reader made for speed gives the preview: its
// vertices joined as Assimp's JoinIdenticalVertices joins them (the same
// hash, tolerance, table and order), the unused ones left out, so that the
// arrays are Assimp's to the bit. Built only where the build reads models.
#ifndef GLINTWORK_PREVIEW_JOINED_VERTICES_H
#define GLINTWORK_PREVIEW_JOINED_VERTICES_H

#include <stdint.h>

#include <vector>

#include "scene/mesh.h"

namespace preview {

// Positions three a vertex, normals three and UVs two a vertex where not
// null; `indices` three a triangle, each below the vertices' count.
// Every triangle is marked as having normals and UVs as the lists are.
MeshData joined_vertices(const std::vector<float>& positions, const std::vector<float>* normals,
                         const std::vector<float>* uvs, std::vector<uint32_t> indices);

}  // namespace preview

#endif

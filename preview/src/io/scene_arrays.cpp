// Assimp's scene as the preview's arrays.
#include "io/scene_arrays.h"

#include <stdint.h>

#include <assimp/scene.h>

#include "common/number_text.h"
#include "common/errors.h"
#include "io/model_reader.h"

namespace preview {

// Counts first, then copies: both totals are summed over the meshes and checked before an array
// grows, so a scene over a limit costs no copying. The triangle total takes in faces of other
// corner counts too, though those are left out later.
MeshData scene_arrays(const aiScene& scene_in, const std::string& where) {
    const aiScene* scene = &scene_in;
    MeshData data;
    size_t triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
    if (triangles > max_mesh_triangles)
        throw UsageError(where + ": " + count_text(triangles) + " triangles, more than the " +
                         count_text(max_mesh_triangles) + " the preview takes");
    size_t vertices = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) vertices += scene->mMeshes[m]->mNumVertices;
    if (vertices > max_mesh_vertices)
        throw UsageError(where + ": " + count_text(vertices) + " vertices, more than the " +
                         count_text(max_mesh_vertices) + " the preview takes");
    // One mesh with normals or UVs makes those arrays run the whole length of the vertex list.
    // Meshes without them add zeros, so that vertex i keeps its normal at i and its UV pair at 2i
    // and 2i+1.
    bool any_normals = false, any_uvs = false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        any_normals = any_normals || scene->mMeshes[m]->HasNormals();
        any_uvs = any_uvs || scene->mMeshes[m]->HasTextureCoords(0);
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (mesh->mNumVertices == 0) continue;
        // Taken before this mesh's vertices go in, since face indices count from the mesh's own
        // start: after a mesh of 4 vertices, the next one's index 2 becomes 6.
        uint32_t base = static_cast<uint32_t>(data.positions.size());
        bool normals = mesh->HasNormals(), uvs = mesh->HasTextureCoords(0);
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            const aiVector3D& p = mesh->mVertices[i];
            data.positions.push_back({p.x, p.y, p.z});
            if (any_normals) {
                const aiVector3D n = normals ? mesh->mNormals[i] : aiVector3D(0, 0, 0);
                data.normals.push_back({n.x, n.y, n.z});
            }
            if (any_uvs) {
                const aiVector3D t = uvs ? mesh->mTextureCoords[0][i] : aiVector3D(0, 0, 0);
                data.uvs.push_back(t.x);
                data.uvs.push_back(t.y);
            }
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (int k = 0; k < 3; ++k) data.indices.push_back(base + face.mIndices[k]);
            // One entry per triangle kept, telling real normals and UVs from the zeros filled in
            // above.
            data.triangle_has_normals.push_back(normals ? 1 : 0);
            data.triangle_has_uvs.push_back(uvs ? 1 : 0);
        }
    }
    return data;
}


}  // namespace preview

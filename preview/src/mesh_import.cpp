// Models through Assimp: every mesh of the file, its node transforms baked
// in, triangulated, as one vertex list.
#include <ctype.h>
#include <string.h>

#include <filesystem>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "errors.h"
#include "platform.h"
#include "mesh.h"

namespace preview {

namespace {

// Assimp holds a whole model in memory, several times its file's size.
constexpr uintmax_t max_model_file_bytes = 1024u * 1024u * 1024u;

// Takes the extension of the last path component, so a dot in a folder's name does not count:
// models.v2/Cup.GLB gives .glb.
std::string lower_extension(const std::string& path) {
    std::string name = std::filesystem::path(path).extension().string();
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

// Cuts the importer's message at its first line break, so the error stays on one line. An empty
// result, also from text that starts with a break, gets the fallback wording.
std::string first_line(std::string text) {
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text.empty() ? "Assimp cannot read it" : text;
}

// Opens for reading only files that resolve inside one folder, so that a
// model offered to the page cannot pull in a file from elsewhere by a name
// it holds (a glTF buffer "../../secret", an absolute path, a link out).
class FolderIOSystem : public Assimp::DefaultIOSystem {
public:
    // root must already be canonical, as load_mesh passes it, because inside compares it part by
    // part with a canonical path.
    explicit FolderIOSystem(std::filesystem::path root) : root_(std::move(root)) {}
    bool Exists(const char* file) const override { return inside(file) && DefaultIOSystem::Exists(file); }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        // A null mode is refused first because strchr needs a string; w, a and + mark the modes
        // that can write.
        if (mode == nullptr || strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+') || !inside(file))
            return nullptr;
        return DefaultIOSystem::Open(file, mode);
    }

private:
    // canonical resolves links and .. and fails for a file that does not exist, which counts as
    // outside. Whole path parts are compared, not characters: with root /m/a, the path /m/ab/x
    // differs at ab, where a plain prefix test would accept it.
    bool inside(const char* file) const {
        std::error_code error;
        std::filesystem::path target = std::filesystem::canonical(file, error);
        if (error) return false;
        auto a = root_.begin(), b = target.begin();
        for (; a != root_.end(); ++a, ++b)
            if (b == target.end() || *a != *b) return false;
        return b != target.end();
    }
    std::filesystem::path root_;
};

}  // namespace

bool models_supported() { return true; }

// Checks the file, lets Assimp import it, flattens its meshes into one MeshData, then builds the
// mesh and its BVH. Failures found here are raised as UsageError starting with the flag and path.
// An empty within leaves Assimp's default file access in place.
std::shared_ptr<const MeshSurface> load_mesh(const std::string& path, const MeshPlacement& placement,
                                             const std::string& within) {
    const std::string where = "--mesh: " + path;
    std::string extension = lower_extension(path);
    if (extension != ".obj" && extension != ".gltf" && extension != ".glb" && extension != ".fbx" &&
        extension != ".ply")
        throw UsageError(where + ": unknown model format (.obj, .gltf, .glb, .fbx or .ply)");
    // Assimp opens the file by its name (a glTF or OBJ file names others
    // beside it); this checks first that it is a regular file of a size
    // Assimp can hold.
    {
        platform::InputFile file;
        std::string reason;
        if (!file.open(path, &reason)) throw UsageError(where + ": " + reason);
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(path, error);
        if (error) throw UsageError(where + ": " + error.message());
        if (size > max_model_file_bytes) throw UsageError(where + ": larger than the 1 GiB the preview reads");
    }
    Assimp::Importer importer;
    if (!within.empty()) {
        std::error_code error;
        std::filesystem::path root = std::filesystem::canonical(within, error);
        if (error) throw UsageError(where + ": " + within + ": " + error.message());
        importer.SetIOHandler(new FolderIOSystem(root));  // the importer owns it
    }
    // Triangulation leaves points and lines alone; SortByPType splits them into meshes of their
    // own, and this setting drops those.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                  aiProcess_PreTransformVertices | aiProcess_ValidateDataStructure);
    if (scene == nullptr) throw UsageError(where + ": cannot read: " + first_line(importer.GetErrorString()));

    MeshData data;
    size_t triangles = 0;
    // Counted before the arrays are filled, so an oversized model is refused without that copy.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
    if (triangles > max_mesh_triangles)
        throw UsageError(where + ": " + std::to_string(triangles) + " triangles, more than the " +
                         std::to_string(max_mesh_triangles) + " the preview takes");
    // The optional arrays run parallel to positions: once one mesh has normals or UVs, every
    // vertex needs an entry.
    bool any_normals = false, any_uvs = false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        any_normals = any_normals || scene->mMeshes[m]->HasNormals();
        any_uvs = any_uvs || scene->mMeshes[m]->HasTextureCoords(0);
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (mesh->mNumVertices == 0) continue;
        // Face indices count from their own mesh's first vertex. After a mesh of 4 vertices base
        // is 4, so index 2 becomes 6.
        uint32_t base = static_cast<uint32_t>(data.positions.size());
        bool normals = mesh->HasNormals(), uvs = mesh->HasTextureCoords(0);
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            const aiVector3D& p = mesh->mVertices[i];
            data.positions.push_back({p.x, p.y, p.z});
            if (any_normals) {
                // A zero vector only holds the place; triangle_has_normals marks which triangles
                // have real ones.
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
            data.triangle_has_normals.push_back(normals ? 1 : 0);
            data.triangle_has_uvs.push_back(uvs ? 1 : 0);
        }
    }
    // Frees the import before the mesh and BVH are built, which lowers peak memory; scene and its
    // meshes must not be used after this.
    importer.FreeScene();

    auto surface = std::make_shared<MeshSurface>();
    // The BVH is built from surface->mesh, so this must come first.
    surface->mesh = build_mesh(data, placement, where);
    surface->bvh.reset(new MeshBvh(surface->mesh));
    return surface;
}

}  // namespace preview

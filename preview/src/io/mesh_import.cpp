// Models through Assimp: every mesh of the file, its node transforms baked
// in, triangulated, as one vertex list.
#include "io/mesh_import.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "common/number_text.h"
#include "common/errors.h"
#include "io/file_extension.h"
#include "io/gltf_reader.h"
#include "io/model_claims.h"
#include "io/model_formats.h"
#include "io/model_reader.h"
#include "io/obj_reader.h"
#include "io/ply_reader.h"
#include "io/scene_arrays.h"
#include "platform/platform.h"

namespace preview {

namespace {

// Assimp holds a whole model in memory, several times its file's size.
constexpr uintmax_t max_model_file_bytes = 1024u * 1024u * 1024u;

std::string first_line(std::string text) {
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text.empty() ? "Assimp cannot read it" : text;
}

// A file opened by the preview's checked opener, as Assimp reads it: in
// place, a part at a time, so that a probe of a large file reads only what
// it looks at.
class CheckedStream : public Assimp::IOStream {
public:
    CheckedStream(std::unique_ptr<platform::InputFile> file, unsigned long long size)
        : file_(std::move(file)), size_(size) {}
    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0) return 0;
        size_t wanted = size * count, got = 0;
        std::string ignored;
        while (got < wanted) {
            long long n = file_->read_some(static_cast<unsigned char*>(buffer) + got, wanted - got, &ignored);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        position_ += got;
        return got / size;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        unsigned long long target = origin == aiOrigin_SET   ? offset
                                    : origin == aiOrigin_CUR ? position_ + offset
                                                             : size_ + offset;
        std::string ignored;
        if (target > size_ || !file_->seek(target, &ignored)) return aiReturn_FAILURE;
        position_ = target;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return static_cast<size_t>(position_); }
    size_t FileSize() const override { return static_cast<size_t>(size_); }
    void Flush() override {}

private:
    std::unique_ptr<platform::InputFile> file_;
    unsigned long long size_, position_ = 0;
};

// Every file Assimp opens, the model's own and those it names (an OBJ's
// materials, a glTF's buffers), opens the way --mesh opens the model: a
// regular file only, within the size limit, so that a FIFO or a device a
// model names is refused at once instead of holding the reader. With a
// folder (the page's), only files that resolve inside it, so that a model
// cannot pull in a file from elsewhere by a name it holds (a glTF buffer
// "../../secret", an absolute path, a link out). A file that is not there
// is only missing, as Assimp expects of some it tries.
//
// Every other file an OBJ model opens is a material library, held to its
// count of materials before Assimp reads it.
class CheckedIOSystem : public Assimp::IOSystem {
public:
    CheckedIOSystem(std::filesystem::path root, std::string obj_model)
        : root_(std::move(root)), obj_model_(std::move(obj_model)) {}
    bool Exists(const char* file) const override {
        std::error_code error;
        return std::filesystem::exists(file, error) && inside(file);
    }
    // The names Assimp makes of the files a model names, as the system
    // writes them.
    char getOsSeparator() const override { return static_cast<char>(std::filesystem::path::preferred_separator); }
    Assimp::IOStream* Open(const char* asked, const char* mode) override {
        if (mode == nullptr || strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+')) return nullptr;
        if (!claim_.empty()) return nullptr;  // the model is refused
        // Named in messages as the system writes it: Assimp joins an OBJ's
        // folder and its material library with '/' everywhere.
        const std::string name = std::filesystem::path(asked).make_preferred().string();
        const char* file = name.c_str();
        std::error_code error;
        if (!std::filesystem::exists(file, error)) return nullptr;
        if (!inside(file)) {
            refuse(file, "outside the model's folder");
            return nullptr;
        }
        auto input = std::make_unique<platform::InputFile>();
        std::string reason;
        unsigned long long size = 0;
        if (!input->open(file, &reason)) {
            // The reader's limit of open files, which a model of many files
            // open at once meets.
            if (errno == EMFILE) too_many_files_ = true;
            refuse(file, reason);
            return nullptr;
        }
        if (!input->size(&size, &reason)) {
            refuse(file, reason);
            return nullptr;
        }
        if (size > max_model_file_bytes) {
            refuse(file, "larger than the 1 GiB the preview reads");
            return nullptr;
        }
        if (!obj_model_.empty() && !std::filesystem::equivalent(file, obj_model_, error)) {
            ByteReader bytes([&](unsigned char* out, size_t capacity) {
                long long n = input->read_some(out, capacity, &reason);
                return n > 0 ? static_cast<size_t>(n) : 0;
            });
            claim_ = check_material_library(&bytes, file);
            if (!claim_.empty() || !input->seek(0, &reason)) return nullptr;
        }
        return new CheckedStream(std::move(input), size);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }
    // The first file refused, and why.
    const std::string& refused() const { return refused_; }
    // A material library's refusal, or "".
    const std::string& claim() const { return claim_; }
    bool too_many_files() const { return too_many_files_; }

private:
    void refuse(const char* file, const std::string& reason) {
        if (refused_.empty()) refused_ = std::string(file) + ": " + reason;
    }
    bool inside(const char* file) const { return root_.empty() || within_folder(root_, file); }
    std::filesystem::path root_;
    std::string obj_model_;
    std::string refused_, claim_;
    bool too_many_files_ = false;
};

// A model read from memory names no file that may be opened.
class NoFilesIOSystem : public Assimp::IOSystem {
public:
    bool Exists(const char*) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
    void Close(Assimp::IOStream* stream) override { delete stream; }
};

void check_extension(const std::string& extension, const std::string& where) {
    if (model_format(extension) == nullptr)
        throw UsageError(where + ": unknown model format (" + model_extensions_text() + ")");
}

// Assimp reads and validates the file first; the steps after it run only on
// a scene whose polygons check_polygons has passed.
const unsigned read_steps = aiProcess_ValidateDataStructure;
const unsigned import_steps =
    aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType | aiProcess_PreTransformVertices;

void prepare(Assimp::Importer* importer) {
    importer->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

// Assimp's triangulation of a polygon of n corners takes time of the order
// of n squared (20 polygons of 30,000 corners took 120 s), so the polygons
// are held to the limits before it runs, and so are the triangles and
// vertices they will make.
void check_polygons(const aiScene* scene, const std::string& where) {
    unsigned long long triangles = 0, vertices = 0, work = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        vertices += mesh->mNumVertices;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            unsigned long long corners = mesh->mFaces[f].mNumIndices;
            if (corners > max_polygon_corners)
                throw UsageError(where + ": a polygon of " + count_text(corners) + " corners, more than the " +
                                 count_text(max_polygon_corners) + " the preview triangulates");
            if (corners >= 3) triangles += corners - 2;
            if (corners > 4) work += corners * corners;
        }
    }
    if (triangles > max_mesh_triangles)
        throw UsageError(where + ": " + count_text(triangles) + " triangles, more than the " +
                         count_text(max_mesh_triangles) + " the preview takes");
    if (vertices > max_mesh_vertices)
        throw UsageError(where + ": " + count_text(vertices) + " vertices, more than the " +
                         count_text(max_mesh_vertices) + " the preview takes");
    if (work > max_triangulation_work)
        throw UsageError(where + ": its polygons of more than four corners are too large to triangulate in all (" +
                         count_text(work) + " corners squared summed, more than the " +
                         count_text(max_triangulation_work) + " the preview takes)");
}

// The file read, checked and only then triangulated and joined.
const aiScene* finish_import(Assimp::Importer* importer, const aiScene* scene, const std::string& where) {
    if (scene == nullptr) return nullptr;
    check_polygons(scene, where);
    return importer->ApplyPostProcessing(import_steps);
}

// Assimp's scene as the preview's arrays; null is Assimp's refusal.
MeshData mesh_data(const aiScene* scene, Assimp::Importer* importer, const std::string& where) {
    if (scene == nullptr) throw UsageError(where + ": cannot read: " + first_line(importer->GetErrorString()));
    MeshData data = scene_arrays(*scene, where);
    importer->FreeScene();
    return data;
}

// Reads of an open model file a part at a time. A file that grows while it
// is read is held to the same bound.
ReadSome parts_of(platform::InputFile* file, const std::string& where) {
    return [file, where, read = uintmax_t{0}](unsigned char* out, size_t capacity) mutable {
        std::string reason;
        long long n = file->read_some(out, capacity, &reason);
        if (n < 0) throw UsageError(where + ": " + reason);
        read += static_cast<uintmax_t>(n);
        if (read > max_model_file_bytes) throw UsageError(where + ": larger than the 1 GiB the preview reads");
        return static_cast<size_t>(n);
    };
}

// That `path` is a regular file within the size limit, and, unless
// `claims` is false, what it claims.
void check_file(const std::string& path, const std::string& extension, const std::string& where,
                bool claims = true) {
    platform::InputFile file;
    std::string reason;
    unsigned long long size = 0;
    if (!file.open(path, &reason) || !file.size(&size, &reason)) throw UsageError(where + ": " + reason);
    if (size > max_model_file_bytes) throw UsageError(where + ": larger than the 1 GiB the preview reads");
    if (!claims) return;
    ByteReader bytes(parts_of(&file, where));
    check_model_claims(&bytes, size, extension, std::filesystem::path(path).parent_path().string(), where);
}

// The readers made for speed, for the files they take; the rest is
// Assimp's.
bool read_plain(const unsigned char* bytes, size_t size, const std::string& extension, const std::string& where,
                MeshData* data) {
    if (extension == ".ply") return read_plain_ply(bytes, size, where, data);
    if (extension == ".glb" || extension == ".gltf") return read_plain_gltf(bytes, size, extension == ".glb", where, data);
    if (extension == ".obj") return read_plain_obj(bytes, size, where, data);
    return false;
}

bool read_plain_file(const std::string& path, const std::string& extension, const std::string& where,
                     MeshData* data) {
    if (extension == ".fbx") return false;
    platform::InputFile file;
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!file.open(path, &reason)) throw UsageError(where + ": " + reason);
    // OBJ text, the largest of the formats, a part at a time.
    if (extension == ".obj") return read_plain_obj(parts_of(&file, where), where, data);
    if (!file.read_all(max_model_file_bytes, &bytes, &reason)) throw UsageError(where + ": " + reason);
    return read_plain(bytes.data(), bytes.size(), extension, where, data);
}

// A model file read as the reader child reads it.
MeshData read_model_file(const std::string& path, const std::string& within) {
    const std::string where = "--mesh: " + path;
    std::string extension = lower_extension(path);
    // Assimp opens the file by its name (a glTF or OBJ file names others
    // beside it); this checks first that it is a regular file of a size
    // Assimp can hold, and what it claims. Here, under the reader's limits:
    // the check reads the whole file, and the caller waits on nothing it
    // does not bound. The OBJ reader checks the claims of the lines it
    // reads, so the text is read once when it takes the file.
    bool obj = extension == ".obj";
    check_file(path, extension, where, !obj);
    MeshData plain;
    if (read_plain_file(path, extension, where, &plain)) return plain;
    if (obj) check_file(path, extension, where);
    Assimp::Importer importer;
    std::filesystem::path root;
    if (!within.empty()) {
        std::error_code error;
        root = std::filesystem::canonical(within, error);
        if (error) throw UsageError(where + ": " + within + ": " + error.message());
    }
    auto* files = new CheckedIOSystem(root, obj ? path : std::string());
    importer.SetIOHandler(files);  // the importer owns it
    prepare(&importer);
    const aiScene* scene = importer.ReadFile(path, read_steps);
    if (files->too_many_files()) throw UsageError(where + ": " + files_refusal(model_reader_files));
    if (!files->claim().empty()) throw UsageError(where + ": " + files->claim());
    // Assimp's reason, and the file it was refused, if any.
    if (scene == nullptr && !files->refused().empty())
        throw UsageError(where + ": cannot read: " + first_line(importer.GetErrorString()) + " (" +
                         files->refused() + ")");
    return mesh_data(finish_import(&importer, scene, where), &importer, where);
}

}  // namespace

std::function<MeshData()> model_file_reader(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3 || arguments[0] != "file") throw UsageError("--mesh: not a model reader's arguments");
    return [path = arguments[1], within = arguments[2]] { return read_model_file(path, within); };
}

std::shared_ptr<const MeshSurface> load_mesh(const std::string& path, const MeshPlacement& placement,
                                             const std::string& within, const StopLoading& stop) {
    const std::string where = "--mesh: " + path;
    check_extension(lower_extension(path), where);
    MeshData data = read_in_child([&] { return read_model_file(path, within); }, {"file", path, within}, where,
                                  ReaderLimits(), nullptr, stop);
    auto surface = std::make_shared<MeshSurface>();
    surface->mesh = build_mesh(data, placement, where);
    data = MeshData();  // not held while Embree builds, the peak of the load
    surface->bvh.reset(new MeshBvh(surface->mesh));
    return surface;
}

Mesh mesh_from_memory(const unsigned char* bytes, size_t size, const std::string& extension,
                      const MeshPlacement& placement, const std::string& where, std::string* report,
                      const ReaderLimits& limits) {
    check_extension(extension, where);
    if (size > max_model_file_bytes) throw UsageError(where + ": larger than the 1 GiB the preview reads");
    MeshData data = read_in_child(
        [&] {
            size_t at = 0;
            ByteReader file([&](unsigned char* out, size_t capacity) {
                size_t n = std::min(capacity, size - at);
                memcpy(out, bytes + at, n);
                at += n;
                return n;
            });
            bool obj = extension == ".obj";
            if (!obj) check_model_claims(&file, size, extension, "", where);
            MeshData plain;
            if (read_plain(bytes, size, extension, where, &plain)) return plain;
            if (obj) check_model_claims(&file, size, extension, "", where);
            Assimp::Importer importer;
            importer.SetIOHandler(new NoFilesIOSystem);  // the importer owns it
            prepare(&importer);
            const aiScene* scene = importer.ReadFileFromMemory(bytes, size, read_steps, extension.c_str() + 1);
            return mesh_data(finish_import(&importer, scene, where), &importer, where);
        },
        {}, where, limits, report);
    return build_mesh(data, placement, where);
}

MeshData assimp_mesh_data(const unsigned char* bytes, size_t size, const std::string& extension,
                          const std::string& where) {
    Assimp::Importer importer;
    importer.SetIOHandler(new NoFilesIOSystem);  // the importer owns it
    prepare(&importer);
    const aiScene* scene = importer.ReadFileFromMemory(bytes, size, read_steps, extension.c_str() + 1);
    return mesh_data(finish_import(&importer, scene, where), &importer, where);
}

}  // namespace preview

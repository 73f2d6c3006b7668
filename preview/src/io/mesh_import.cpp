// Models through Assimp: every mesh of the file, its node transforms baked
// in, triangulated, as one vertex list.
#include "io/mesh_import.h"

#include <ctype.h>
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

#include "common/errors.h"
#include "io/model_reader.h"
#include "platform/platform.h"

namespace preview {

namespace {

// Assimp holds a whole model in memory, several times its file's size.
constexpr uintmax_t max_model_file_bytes = 1024u * 1024u * 1024u;

std::string lower_extension(const std::string& path) {
    std::string name = std::filesystem::path(path).extension().string();
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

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
class CheckedIOSystem : public Assimp::IOSystem {
public:
    explicit CheckedIOSystem(std::filesystem::path root) : root_(std::move(root)) {}
    bool Exists(const char* file) const override {
        std::error_code error;
        return std::filesystem::exists(file, error) && inside(file);
    }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (mode == nullptr || strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+')) return nullptr;
        std::error_code error;
        if (!std::filesystem::exists(file, error)) return nullptr;
        if (!inside(file)) {
            refuse(file, "outside the model's folder");
            return nullptr;
        }
        auto input = std::make_unique<platform::InputFile>();
        std::string reason;
        unsigned long long size = 0;
        if (!input->open(file, &reason) || !input->size(&size, &reason)) {
            refuse(file, reason);
            return nullptr;
        }
        if (size > max_model_file_bytes) {
            refuse(file, "larger than the 1 GiB the preview reads");
            return nullptr;
        }
        return new CheckedStream(std::move(input), size);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }
    // The first file refused, and why.
    const std::string& refused() const { return refused_; }

private:
    void refuse(const char* file, const std::string& reason) {
        if (refused_.empty()) refused_ = std::string(file) + ": " + reason;
    }
    bool inside(const char* file) const {
        if (root_.empty()) return true;
        std::error_code error;
        std::filesystem::path target = std::filesystem::canonical(file, error);
        if (error) return false;
        auto a = root_.begin(), b = target.begin();
        for (; a != root_.end(); ++a, ++b)
            if (b == target.end() || *a != *b) return false;
        return b != target.end();
    }
    std::filesystem::path root_;
    std::string refused_;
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
    if (extension != ".obj" && extension != ".gltf" && extension != ".glb" && extension != ".fbx" &&
        extension != ".ply")
        throw UsageError(where + ": unknown model format (.obj, .gltf, .glb, .fbx or .ply)");
}

const unsigned import_steps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                              aiProcess_PreTransformVertices | aiProcess_ValidateDataStructure;

void prepare(Assimp::Importer* importer) {
    importer->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

// Every mesh's triangles as one vertex list; null is Assimp's refusal.
MeshData mesh_data(const aiScene* scene, Assimp::Importer* importer, const std::string& where) {
    if (scene == nullptr) throw UsageError(where + ": cannot read: " + first_line(importer->GetErrorString()));
    MeshData data;
    size_t triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
    if (triangles > max_mesh_triangles)
        throw UsageError(where + ": " + std::to_string(triangles) + " triangles, more than the " +
                         std::to_string(max_mesh_triangles) + " the preview takes");
    size_t vertices = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) vertices += scene->mMeshes[m]->mNumVertices;
    if (vertices > max_mesh_vertices)
        throw UsageError(where + ": " + std::to_string(vertices) + " vertices, more than the " +
                         std::to_string(max_mesh_vertices) + " the preview takes");
    bool any_normals = false, any_uvs = false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        any_normals = any_normals || scene->mMeshes[m]->HasNormals();
        any_uvs = any_uvs || scene->mMeshes[m]->HasTextureCoords(0);
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (mesh->mNumVertices == 0) continue;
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
            data.triangle_has_normals.push_back(normals ? 1 : 0);
            data.triangle_has_uvs.push_back(uvs ? 1 : 0);
        }
    }
    importer->FreeScene();
    return data;
}

// Assimp's PLY reader runs past a header that does not end (or loops on
// it), so a PLY file's header must end within its first bytes.
constexpr size_t max_ply_header = 1u << 20;

// The bytes of one PLY scalar type, 0 for a name that is none.
size_t ply_type_size(const std::string& type) {
    static const struct {
        const char* name;
        size_t size;
    } types[] = {{"char", 1},   {"uchar", 1},  {"int8", 1},    {"uint8", 1},   {"short", 2},  {"ushort", 2},
                 {"int16", 2},  {"uint16", 2}, {"int", 4},     {"uint", 4},    {"int32", 4},  {"uint32", 4},
                 {"float", 4},  {"float32", 4}, {"double", 8}, {"float64", 8}};
    for (const auto& t : types)
        if (type == t.name) return t.size;
    return 0;
}

// The counts a PLY header states, held against what the file can hold and
// the preview's limits before Assimp allocates for them: each element takes
// at least its scalars and its lists' counts in a binary file, and at least
// a digit and a separator per property in an ASCII one.
void check_ply_claims(const std::string& header, unsigned long long data_bytes, const std::string& where) {
    std::istringstream lines(header);
    bool binary = false;
    struct Element {
        std::string name;
        unsigned long long count = 0, least_bytes = 0, properties = 0;
    };
    std::vector<Element> elements;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "format") {
            std::string format;
            words >> format;
            binary = format.rfind("binary", 0) == 0;
        } else if (keyword == "element") {
            Element e;
            std::string count;
            words >> e.name >> count;
            if (count.empty() || count.size() > 19 || count.find_first_not_of("0123456789") != std::string::npos)
                throw UsageError(where + ": its PLY header gives element '" + e.name + "' no count it can have");
            e.count = strtoull(count.c_str(), nullptr, 10);
            elements.push_back(e);
        } else if (keyword == "property" && !elements.empty()) {
            std::string type, count_type;
            words >> type;
            if (type == "list") words >> count_type;
            elements.back().least_bytes += ply_type_size(type == "list" ? count_type : type);
            elements.back().properties++;
        }
    }
    // In an ASCII file the very last value needs no separator after it.
    unsigned long long room = data_bytes + (binary ? 0 : 1);
    unsigned long long least = 0;
    for (const Element& e : elements) {
        if (e.name == "vertex" && e.count > max_mesh_vertices)
            throw UsageError(where + ": its PLY header claims " + std::to_string(e.count) + " vertices, more than the " +
                             std::to_string(max_mesh_vertices) + " the preview takes");
        if (e.name == "face" && e.count > max_mesh_triangles)
            throw UsageError(where + ": its PLY header claims " + std::to_string(e.count) + " faces, more than the " +
                             std::to_string(max_mesh_triangles) + " triangles the preview takes");
        unsigned long long each = binary ? e.least_bytes : 2 * e.properties;
        if (each > 0 && e.count > (room - std::min(least, room)) / each)
            throw UsageError(where + ": its PLY header claims " + std::to_string(e.count) + " " + e.name +
                             " elements, more than its " + std::to_string(data_bytes) + " bytes of data can hold");
        least += e.count * each;
    }
}

// `head` is the file's start, `file_size` its whole size.
void check_ply_header(const unsigned char* bytes, size_t size, unsigned long long file_size,
                      const std::string& where) {
    std::string head(reinterpret_cast<const char*>(bytes), std::min(size, max_ply_header));
    for (size_t at = 0; (at = head.find("end_header", at)) != std::string::npos; ++at) {
        size_t after = at + strlen("end_header");
        bool line_start = at > 0 && (head[at - 1] == '\n' || head[at - 1] == '\r');
        if (line_start && after < head.size() && (head[after] == '\n' || head[after] == '\r')) {
            size_t data = after + 1 + (head[after] == '\r' && after + 1 < head.size() && head[after + 1] == '\n');
            check_ply_claims(head.substr(0, at), file_size - std::min<unsigned long long>(data, file_size), where);
            return;
        }
    }
    throw UsageError(where + ": its PLY header has no end_header line" +
                     (size > max_ply_header ? " in its first 1 MiB" : ""));
}

}  // namespace

void ObjNumberCheck::end_word() {
    in_word_ = false;
    ++words_;
    if (words_ == 1) {
        vertex_ = word_ == "v";
        skip_ = !vertex_;
    } else {
        const char* text = word_.c_str();
        char* end = nullptr;
        double value = strtod(text, &end);
        if (end != text && !isfinite(value))
            throw UsageError(where_ + ": line " + std::to_string(line_) + ": the vertex coordinate '" +
                             std::string(text, static_cast<size_t>(end - text)) + "' is not a finite number");
    }
    word_.clear();
}

void ObjNumberCheck::feed(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c == '\n') {
            if (in_word_ && !skip_) end_word();
            ++line_;
            words_ = 0;
            vertex_ = skip_ = in_word_ = false;
            word_.clear();
        } else if (skip_) {
        } else if (c == '#') {
            if (in_word_) end_word();
            skip_ = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            if (in_word_) end_word();
        } else {
            in_word_ = true;
            if (word_.size() < 64) word_ += c;
        }
    }
}

void ObjNumberCheck::finish() {
    if (in_word_ && !skip_) end_word();
}

bool models_supported() { return true; }

std::shared_ptr<const MeshSurface> load_mesh(const std::string& path, const MeshPlacement& placement,
                                             const std::string& within) {
    const std::string where = "--mesh: " + path;
    std::string extension = lower_extension(path);
    check_extension(extension, where);
    // Assimp opens the file by its name (a glTF or OBJ file names others
    // beside it); this checks first that it is a regular file of a size
    // Assimp can hold, and an OBJ file's numbers.
    {
        platform::InputFile file;
        std::string reason;
        unsigned long long size = 0;
        if (!file.open(path, &reason) || !file.size(&size, &reason)) throw UsageError(where + ": " + reason);
        if (size > max_model_file_bytes) throw UsageError(where + ": larger than the 1 GiB the preview reads");
        if (extension == ".ply") {
            std::vector<unsigned char> head(static_cast<size_t>(std::min<unsigned long long>(size, max_ply_header)));
            size_t got = 0;
            while (got < head.size()) {
                long long n = file.read_some(head.data() + got, head.size() - got, &reason);
                if (n < 0) throw UsageError(where + ": " + reason);
                if (n == 0) break;
                got += static_cast<size_t>(n);
            }
            check_ply_header(head.data(), got, size, where);
        }
        if (extension == ".obj") {
            ObjNumberCheck check(where);
            std::vector<unsigned char> buffer(1u << 20);
            uintmax_t read = 0;
            while (true) {
                long long n = file.read_some(buffer.data(), buffer.size(), &reason);
                if (n < 0) throw UsageError(where + ": " + reason);
                if (n == 0) break;
                read += static_cast<uintmax_t>(n);
                if (read > max_model_file_bytes) throw UsageError(where + ": larger than the 1 GiB the preview reads");
                check.feed(buffer.data(), static_cast<size_t>(n));
            }
            check.finish();
        }
    }
    MeshData data = read_in_child(
        [&] {
            Assimp::Importer importer;
            std::filesystem::path root;
            if (!within.empty()) {
                std::error_code error;
                root = std::filesystem::canonical(within, error);
                if (error) throw UsageError(where + ": " + within + ": " + error.message());
            }
            auto* files = new CheckedIOSystem(root);
            importer.SetIOHandler(files);  // the importer owns it
            prepare(&importer);
            const aiScene* scene = importer.ReadFile(path, import_steps);
            // Assimp's reason, and the file it was refused, if any.
            if (scene == nullptr && !files->refused().empty())
                throw UsageError(where + ": cannot read: " + first_line(importer.GetErrorString()) + " (" +
                                 files->refused() + ")");
            return mesh_data(scene, &importer, where);
        },
        where);
    auto surface = std::make_shared<MeshSurface>();
    surface->mesh = build_mesh(data, placement, where);
    surface->bvh.reset(new MeshBvh(surface->mesh));
    return surface;
}

Mesh mesh_from_memory(const unsigned char* bytes, size_t size, const std::string& extension,
                      const MeshPlacement& placement, const std::string& where) {
    check_extension(extension, where);
    if (size > max_model_file_bytes) throw UsageError(where + ": larger than the 1 GiB the preview reads");
    if (extension == ".ply") check_ply_header(bytes, size, size, where);
    if (extension == ".obj") {
        ObjNumberCheck check(where);
        check.feed(bytes, size);
        check.finish();
    }
    MeshData data = read_in_child(
        [&] {
            Assimp::Importer importer;
            importer.SetIOHandler(new NoFilesIOSystem);  // the importer owns it
            prepare(&importer);
            return mesh_data(importer.ReadFileFromMemory(bytes, size, import_steps, extension.c_str() + 1),
                             &importer, where);
        },
        where);
    return build_mesh(data, placement, where);
}

}  // namespace preview

// A glTF 2.0 document's buffers, views, accessors and node graph, held to
// what holds them and to what the preview takes, as text (.gltf) or in a
// GLB container (.glb).
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "io/claims/claims.h"
#include "io/model_reader.h"
#include "scene/mesh.h"

namespace preview {
namespace claims {

namespace {

using nlohmann::json;

// Assimp's glTF 1.0 reader is not checked (a 1.4 KB file of nodes placing
// each other twice over took it 33 s and 24 GB): such files are refused.
const char* const gltf_1_refusal = "its glTF is of version 1, and the preview reads glTF 2.0";

// Assimp makes a node of every placement, and a copy of its mesh: about
// 2.4 KB a placement of a one-triangle mesh.
constexpr unsigned long long gltf_placement_bytes = 4096;

// An index the file does not state.
constexpr unsigned long long no_index = ~0ull;

// A primitive's modes that make triangles (glTF's numbers for them).
constexpr unsigned long long mode_triangles = 4, mode_triangle_strip = 5, mode_triangle_fan = 6;

// The GLB container: a header of magic, version and length, then chunks of
// a length and a type each, the JSON first and the binary next.
constexpr size_t glb_header_bytes = 12, glb_chunk_header_bytes = 8;
constexpr size_t glb_version_at = 4;
constexpr uint32_t glb_json_chunk = 0x4e4f534a;  // "JSON"
constexpr uint32_t glb_binary_chunk = 0x004e4942;  // "BIN\0"

// A count or length the file states, or `fallback` where it states none a
// reader takes (Assimp reads only unsigned integers there).
unsigned long long member(const json& object, const char* name, unsigned long long fallback = 0) {
    if (!object.is_object()) return fallback;
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_unsigned()) return fallback;
    return it->get<unsigned long long>();
}

const json* element(const json& document, const char* list, unsigned long long index) {
    auto it = document.find(list);
    if (it == document.end() || !it->is_array() || index >= it->size()) return nullptr;
    return &(*it)[static_cast<size_t>(index)];
}

// The bytes of an accessor's component type, 0 for a number that is none.
size_t component_bytes(unsigned long long type) {
    static const struct {
        unsigned long long type;
        size_t bytes;
    } types[] = {
        {5120, 1}, {5121, 1},  // signed and unsigned byte
        {5122, 2}, {5123, 2},  // signed and unsigned short
        {5125, 4},             // unsigned int
        {5126, 4},             // float
    };
    for (const auto& t : types)
        if (type == t.type) return t.bytes;
    return 0;
}

size_t components(const json& accessor) {
    static const struct {
        const char* name;
        size_t n;
    } types[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
    auto it = accessor.find("type");
    if (it == accessor.end() || !it->is_string()) return 0;
    for (const auto& t : types)
        if (*it == t.name) return t.n;
    return 0;
}

// The triangles a primitive of this mode makes of its corners.
unsigned long long triangles_made(unsigned long long mode, unsigned long long corners) {
    if (mode == mode_triangles) return corners / 3;
    if ((mode == mode_triangle_strip || mode == mode_triangle_fan) && corners > 2) return corners - 2;
    return 0;
}

// The bytes a buffer's uri holds where that can be told without reading
// another file: a data: URI's decoded length, an existing file's size; -1
// where it cannot.
long long buffer_bytes(const json& buffer, unsigned long long glb_bytes, bool first, const std::string& folder) {
    auto uri = buffer.find("uri");
    if (uri == buffer.end()) return first ? static_cast<long long>(glb_bytes) : -1;
    if (!uri->is_string()) return -1;
    const std::string& text = uri->get_ref<const std::string&>();
    if (text.rfind("data:", 0) == 0) {
        size_t comma = text.find(',');
        if (comma == std::string::npos || text.rfind(";base64", comma) == std::string::npos) return -1;
        // Base64: three bytes per four digits, "=" padding the last four.
        size_t digits = text.size() - comma - 1;
        while (digits > 0 && text[comma + digits] == '=') --digits;
        return static_cast<long long>(digits / 4 * 3 + (digits % 4 == 0 ? 0 : digits % 4 - 1));
    }
    if (folder.empty() || text.find("://") != std::string::npos) return -1;
    // Only a file in the model's folder: the size of one elsewhere is not
    // told in a refusal (where models are served, the opener refuses it).
    std::error_code error;
    std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error) return -1;
    std::filesystem::path target = root / text;
    if (!within_folder(root, target)) return -1;
    struct stat info;
    std::string path = target.string();
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;  // the opener's to refuse
    return static_cast<long long>(info.st_size);
}

// The checks of one document, each step on what the steps before it found.
class DocumentCheck {
public:
    DocumentCheck(const json& document, const std::string& where) : document_(document), where_(where) {}

    void run(unsigned long long glb_bytes, bool glb, const std::string& folder) {
        refuse_version_1();
        check_buffers(glb_bytes, glb, folder);
        check_accessors();
        place_meshes();
        check_meshes();
    }

private:
    [[noreturn]] void refuse(const std::string& what) const { throw UsageError(where_ + ": its glTF " + what); }

    // Assimp reads glTF 1.0 (its version starts with 1, a string or a
    // number) with a reader of its own, whose ids these checks do not follow.
    void refuse_version_1() const {
        auto asset = document_.find("asset");
        if (asset == document_.end() || !asset->is_object()) return;
        auto version = asset->find("version");
        if (version != asset->end() &&
            ((version->is_string() && version->get_ref<const std::string&>().rfind('1', 0) == 0) ||
             (version->is_number() && version->get<double>() >= 1 && version->get<double>() < 2)))
            throw UsageError(where_ + ": " + gltf_1_refusal);
    }

    // Buffers against what holds them.
    void check_buffers(unsigned long long glb_bytes, bool glb, const std::string& folder) {
        auto it = document_.find("buffers");
        if (it == document_.end() || !it->is_array()) return;
        for (size_t b = 0; b < it->size(); ++b) {
            unsigned long long length = member((*it)[b], "byteLength");
            long long held = buffer_bytes((*it)[b], glb_bytes, glb && b == 0, folder);
            if (held >= 0 && length > static_cast<unsigned long long>(held))
                refuse("buffer " + count_text(b) + " claims " + count_text(length) + " bytes, more than the " +
                       count_text(static_cast<unsigned long long>(held)) + " it has");
            buffer_length_.push_back(length);
        }
    }

    // A view's length, held against its buffer, and its stride; 0 for a
    // view or a buffer that is not there.
    unsigned long long view_length(unsigned long long v, unsigned long long* stride) const {
        const json* view = element(document_, "bufferViews", v);
        if (view == nullptr) return 0;
        unsigned long long buffer = member(*view, "buffer", no_index), offset = member(*view, "byteOffset"),
                           length = member(*view, "byteLength");
        *stride = member(*view, "byteStride");
        if (buffer >= buffer_length_.size()) return 0;
        if (offset > buffer_length_[buffer] || length > buffer_length_[buffer] - offset)
            refuse("buffer view " + count_text(v) + " runs past the end of buffer " + count_text(buffer));
        return length;
    }

    // Accessors against their views: Assimp makes room for a whole
    // accessor before it reads it.
    void check_accessors() {
        auto it = document_.find("accessors");
        if (it == document_.end() || !it->is_array()) return;
        for (size_t a = 0; a < it->size(); ++a) {
            const json& accessor = (*it)[a];
            unsigned long long count = member(accessor, "count");
            unsigned long long size = component_bytes(member(accessor, "componentType")) * components(accessor);
            accessor_count_.push_back(count);
            if (count > max_mesh_vertices)
                refuse("accessor " + count_text(a) + " claims " + count_text(count) + " elements, more than the " +
                       count_text(max_mesh_vertices) + " vertices the preview takes");
            if (size == 0 || count == 0) continue;
            unsigned long long stride = 0;
            if (accessor.contains("bufferView")) {
                unsigned long long length = view_length(member(accessor, "bufferView", no_index), &stride);
                unsigned long long offset = member(accessor, "byteOffset");
                // In quotients: a stated offset or stride may be near 2^64.
                unsigned long long step = std::max(stride, size);
                if (offset > length || size > length - offset || count - 1 > (length - offset - size) / step)
                    refuse("accessor " + count_text(a) + " claims " + count_text(count) + " elements of " +
                           count_text(size) + " bytes, more than its buffer view's " + count_text(length) +
                           " bytes hold");
            }
            if (auto sparse = accessor.find("sparse"); sparse != accessor.end() && sparse->is_object())
                check_sparse(*sparse, a, count, size, stride);
        }
    }

    // A sparse accessor's indices and values, each from a buffer view of
    // its own, against their views.
    void check_sparse(const json& sparse, size_t a, unsigned long long count, unsigned long long size,
                      unsigned long long stride) const {
        unsigned long long n = member(sparse, "count");
        if (n > count)
            refuse("accessor " + count_text(a) + " claims " + count_text(n) + " sparse values of " +
                   count_text(count) + " elements");
        for (const char* part : {"indices", "values"}) {
            auto it = sparse.find(part);
            if (it == sparse.end() || !it->is_object() || !it->contains("bufferView")) continue;
            unsigned long long each = *part == 'i' ? component_bytes(member(*it, "componentType")) : size;
            unsigned long long ignored = 0;
            unsigned long long length = view_length(member(*it, "bufferView", no_index), &ignored);
            unsigned long long offset = member(*it, "byteOffset");
            if (each > 0 && (offset > length || n > (length - offset) / each))
                refuse("accessor " + count_text(a) + " claims " + count_text(n) + " sparse " + part +
                       ", more than their buffer view's " + count_text(length) + " bytes hold");
        }
        // Debian's Assimp copies such an accessor's elements close
        // together, then reads them a view's stride apart.
        if (stride != 0 && stride != size)
            refuse("accessor " + count_text(a) + " is sparse over a buffer view of stride " + count_text(stride) +
                   ", which Assimp reads past its end");
    }

    // How often the nodes place each mesh (Assimp bakes every placement
    // into a copy): each node's placements summed down the node graph in
    // topological order (a glTF's nodes form a tree, but Assimp follows
    // whatever they form), in time of the order of its nodes and links.
    void place_meshes() {
        if (auto meshes = document_.find("meshes"); meshes != document_.end() && meshes->is_array())
            placed_.assign(meshes->size(), 0);
        auto nodes = document_.find("nodes");
        if (nodes == document_.end() || !nodes->is_array()) return;
        NodeGraph graph = node_graph(*nodes);
        std::vector<unsigned long long> times = scene_placements(nodes->size());
        std::vector<size_t> ready;
        for (size_t n = 0; n < graph.parents.size(); ++n)
            if (graph.parents[n] == 0) ready.push_back(n);
        size_t done = 0;
        unsigned long long placements = 0;
        while (!ready.empty()) {
            size_t n = ready.back();
            ready.pop_back();
            ++done;
            if (times[n] >= most_placed) refuse("nodes place more meshes than the preview takes");
            placements = std::min(placements + times[n], ~0ull >> 1);
            unsigned long long mesh = member((*nodes)[n], "mesh", no_index);
            if (mesh < placed_.size()) {
                unsigned long long& placed = placed_[static_cast<size_t>(mesh)];
                placed = std::min(most_placed, placed + times[n]);
            }
            for (size_t c : graph.children[n]) {
                times[c] = std::min(most_placed, times[c] + times[n]);
                if (--graph.parents[c] == 0) ready.push_back(c);
            }
        }
        if (done < nodes->size()) refuse("nodes form a cycle");
        unsigned long long most_placements = model_reader_memory() / gltf_placement_bytes;
        if (placements > most_placements)
            refuse("nodes are placed " + count_text(placements) + " times in all, more than the " +
                   count_text(most_placements) + " placements the model reader's " +
                   memory_text(model_reader_memory()) + " hold");
    }

    // A count of placements past which a mesh's are not counted further:
    // one more than the triangles the preview takes.
    static constexpr unsigned long long most_placed = max_mesh_triangles + 1ull;

    // Each node's children that are nodes of the file, and how many nodes
    // name each one as a child.
    struct NodeGraph {
        std::vector<std::vector<size_t>> children;
        std::vector<size_t> parents;
    };
    static NodeGraph node_graph(const json& nodes) {
        size_t count = nodes.size();
        NodeGraph graph{std::vector<std::vector<size_t>>(count), std::vector<size_t>(count, 0)};
        for (size_t n = 0; n < count; ++n) {
            const json& node = nodes[n];
            if (!node.is_object() || !node.contains("children") || !node["children"].is_array()) continue;
            for (const json& c : node["children"])
                if (c.is_number_unsigned() && c.get<unsigned long long>() < count) {
                    graph.children[n].push_back(static_cast<size_t>(c.get<unsigned long long>()));
                    graph.parents[graph.children[n].back()]++;
                }
        }
        return graph;
    }

    // How often the scene places each of the `count` nodes at its root.
    std::vector<unsigned long long> scene_placements(size_t count) const {
        std::vector<unsigned long long> times(count, 0);
        const json* scene = element(document_, "scenes", member(document_, "scene"));
        if (scene != nullptr && scene->contains("nodes") && (*scene)["nodes"].is_array())
            for (const json& n : (*scene)["nodes"])
                if (n.is_number_unsigned() && n.get<unsigned long long>() < count)
                    times[static_cast<size_t>(n.get<unsigned long long>())]++;
        return times;
    }

    // The triangles and vertices the meshes make, each as often as the
    // nodes place it (a mesh placed by none is read once).
    void check_meshes() const {
        unsigned long long triangles = 0, vertices = 0;
        for (size_t m = 0; m < placed_.size(); ++m) {
            const json& mesh = document_["meshes"][m];
            if (!mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
            unsigned long long times = std::max<unsigned long long>(placed_[m], 1);
            for (const json& primitive : mesh["primitives"]) {
                if (!primitive.is_object()) continue;
                unsigned long long positions = 0;
                if (primitive.contains("attributes")) {
                    unsigned long long p = member(primitive["attributes"], "POSITION", no_index);
                    if (p < accessor_count_.size()) positions = accessor_count_[p];
                }
                unsigned long long indices = member(primitive, "indices", no_index);
                unsigned long long corners = indices < accessor_count_.size() ? accessor_count_[indices] : positions;
                unsigned long long made = triangles_made(member(primitive, "mode", mode_triangles), corners);
                triangles += std::min<unsigned long long>(made, max_mesh_triangles + 1) * times;
                vertices += std::min<unsigned long long>(positions, max_mesh_vertices + 1) * times;
                if (triangles > max_mesh_triangles)
                    refuse("meshes make more than the " + count_text(max_mesh_triangles) +
                           " triangles the preview takes");
                if (vertices > max_mesh_vertices)
                    refuse("meshes make more than the " + count_text(max_mesh_vertices) +
                           " vertices the preview takes");
            }
        }
    }

    const json& document_;
    const std::string& where_;
    std::vector<unsigned long long> buffer_length_;
    std::vector<unsigned long long> accessor_count_;
    std::vector<unsigned long long> placed_;  // each mesh's placements
};

// Reads a glTF's JSON as events, keeping only what the checks look at, in
// one pass of a cost linear in the text (nlohmann-json's callback parser
// looks through an array's elements each time an object in it ends: a
// file of many nodes took it time growing with their count squared).
class KeptGltf {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit KeptGltf(const std::string& where) : where_(where) {}
    json take() { return std::move(root_); }

    bool null() { return value(json()); }
    bool boolean(bool v) { return value(json(v)); }
    bool number_integer(number_integer_t v) { return value(json(v)); }
    bool number_unsigned(number_unsigned_t v) { return value(json(v)); }
    bool number_float(number_float_t v, const string_t&) { return value(json(v)); }
    bool string(string_t& v) { return value(json(v)); }
    bool binary(binary_t& v) { return value(json(v)); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& key) {
        // Each open object's keys so far: nlohmann-json keeps a key's last
        // value, Assimp's reader its first, so a key named twice could show
        // the check one count and Assimp another.
        if (!keys_.back().insert(key).second)
            throw UsageError(where_ + ": its glTF names the key '" + printable(key) + "' twice in one object");
        if (skip_depth_ == 0 && !kept(key)) skip_depth_ = depth();
        key_ = key;
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    static constexpr const char* top_level[] = {"asset",  "buffers", "bufferViews", "accessors",
                                                "meshes", "nodes",   "scenes",      "scene"};

    size_t depth() const { return keys_.size(); }

    bool kept(const std::string& key) const {
        if (depth() == 1) return std::any_of(std::begin(top_level), std::end(top_level), [&](const char* k) { return key == k; });
        return key != "extras" && key != "extensions" && key != "min" && key != "max" && key != "weights";
    }

    // Where a value goes: the root, the open array's end, or the open
    // object's last key; null while a skipped value is read.
    json* place(json&& v) {
        if (skip_depth_ != 0) return nullptr;
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }

    bool value(json&& v) {
        if (depth() > max_nesting) throw UsageError(where_ + ": its glTF " + nesting_refusal());
        place(std::move(v));
        if (skip_depth_ != 0 && skip_depth_ == depth()) skip_depth_ = 0;  // the skipped key's value ends
        return true;
    }

    bool open(json&& container) {
        if (depth() > max_nesting) throw UsageError(where_ + ": its glTF " + nesting_refusal());
        json* kept = place(std::move(container));
        if (kept != nullptr) {
            open_.push_back(kept);
        } else {
            ++skipped_open_;
        }
        keys_.emplace_back();
        return true;
    }

    bool close() {
        keys_.pop_back();
        // A skipped container is always the innermost: all below it is
        // skipped too.
        if (skipped_open_ > 0) {
            --skipped_open_;
        } else if (!open_.empty()) {
            open_.pop_back();
        }
        if (skip_depth_ != 0 && skip_depth_ == depth()) skip_depth_ = 0;
        return true;
    }

    const std::string& where_;
    json root_;
    std::vector<json*> open_;                 // the kept containers open
    size_t skipped_open_ = 0;                 // and the skipped ones
    std::vector<std::set<std::string>> keys_;  // each open container's keys so far
    std::string key_;
    size_t skip_depth_ = 0;  // the depth of a key whose value is skipped, 0 when none is
};

constexpr const char* KeptGltf::top_level[];

// Only what the checks look at is kept of the document.
json parse_gltf(const std::string& text, const std::string& where) {
    try {
        KeptGltf kept(where);
        json::sax_parse(text, &kept);
        return kept.take();
    } catch (const json::parse_error& e) {
        // Assimp's reader takes some text that nlohmann-json does not (bytes
        // that are no UTF-8): what the checks cannot read is not left
        // unchecked.
        static const char lead[] = "parse error ";
        std::string reason = e.what();
        size_t at = reason.find(lead);
        if (at != std::string::npos) reason = reason.substr(at + sizeof lead - 1);
        throw UsageError(where + ": cannot read its glTF JSON: " + printable(reason, 200));
    }
}

// A GLB file's JSON chunk into `text`, and the length of its binary chunk
// (0 without one) into `binary`; false where the file stops making sense,
// for Assimp to refuse.
bool read_glb(ByteReader* file, unsigned long long file_size, const std::string& where, std::string* text,
              unsigned long long* binary) {
    unsigned char head[glb_header_bytes + glb_chunk_header_bytes];
    if (file->take(head, sizeof head) < sizeof head || memcmp(head, "glTF", 4) != 0) return false;
    if (little_endian(head + glb_version_at, 4) == 1) throw UsageError(where + ": " + gltf_1_refusal);
    // Assimp makes room for a chunk's stated length before it reads it.
    const unsigned char* json_chunk = head + glb_header_bytes;
    unsigned long long json_length = little_endian(json_chunk, 4);
    if (json_length > file_size - sizeof head)
        throw UsageError(where + ": its GLB JSON chunk claims " + count_text(json_length) + " bytes, more than the " +
                         count_text(file_size - sizeof head) + " after its header");
    if (little_endian(json_chunk + 4, 4) != glb_json_chunk) return false;
    text->resize(static_cast<size_t>(json_length));
    if (file->take(reinterpret_cast<unsigned char*>(&(*text)[0]), text->size()) < json_length) return false;
    file->skip((4 - json_length % 4) % 4);  // chunks start 4-byte aligned
    unsigned char chunk[glb_chunk_header_bytes];
    if (file->take(chunk, sizeof chunk) == sizeof chunk && little_endian(chunk + 4, 4) == glb_binary_chunk) {
        unsigned long long left = file_size - std::min(file_size, file->offset());
        unsigned long long length = little_endian(chunk, 4);
        if (length > left)
            throw UsageError(where + ": its GLB binary chunk claims " + count_text(length) + " bytes, more than the " +
                             count_text(left) + " after its start");
        *binary = length;
    }
    return true;
}

}  // namespace

void check_gltf(ByteReader* file, unsigned long long file_size, bool glb, const std::string& folder,
                const std::string& where) {
    std::string text;
    unsigned long long binary = 0;
    if (glb) {
        if (!read_glb(file, file_size, where, &text, &binary)) return;  // Assimp's to refuse
    } else {
        text.resize(static_cast<size_t>(file_size));
        text.resize(file->take(reinterpret_cast<unsigned char*>(&text[0]), text.size()));
    }
    // Assimp's reader ends the text at its first zero byte.
    text.resize(std::min(text.size(), text.find('\0')));
    json document = parse_gltf(text, where);
    text.clear();
    text.shrink_to_fit();
    if (!document.is_object()) return;  // Assimp's to refuse
    DocumentCheck(document, where).run(binary, glb, folder);
}

}  // namespace claims
}  // namespace preview

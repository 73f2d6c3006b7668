// A PLY file's header and lists read in one pass over its bytes. The
// values are converted as Assimp's PLY reader converts them (its own
// number parser for ASCII, so that every float is the same), and the
// vertices joined as its JoinIdenticalVertices joins them, so that a model
// renders the same bytes whichever reader read it.
#include "io/ply_reader.h"

#include <stdint.h>
#include <string.h>

#include <cmath>
#include <utility>

#include <vector>

#include <assimp/fast_atof.h>
#include <assimp/vector3.h>

#include "common/number_text.h"
#include "common/errors.h"
#include "io/joined_vertices.h"
#include "io/model_reader.h"
#include "io/ply_types.h"

namespace preview {

namespace {

using ply::is_float;
using ply::is_signed;
using ply::Type;
using ply::type_named;
using ply::type_size;

// What a vertex property means to the preview; the others are passed over.
enum class Meaning { other, x, y, z, nx, ny, nz, u, v, corners };

Meaning vertex_meaning(const std::string& name) {
    if (name == "x") return Meaning::x;
    if (name == "y") return Meaning::y;
    if (name == "z") return Meaning::z;
    if (name == "nx") return Meaning::nx;
    if (name == "ny") return Meaning::ny;
    if (name == "nz") return Meaning::nz;
    if (name == "u" || name == "s" || name == "tx" || name == "texture_u") return Meaning::u;
    if (name == "v" || name == "t" || name == "ty" || name == "texture_v") return Meaning::v;
    return Meaning::other;
}

struct Property {
    bool list = false;
    Type count = Type::none, type = Type::none;
    Meaning meaning = Meaning::other;
};

struct Element {
    std::string name;
    unsigned long long count = 0;
    std::vector<Property> properties;
};

// One value as it stands in the file: Assimp keeps integers as 32 bits
// (signed or not) and floats as they are.
struct Value {
    int64_t integer = 0;
    double real = 0;
};

// Assimp's conversion of a value to a float coordinate.
float as_float(const Value& v, Type t) {
    if (t == Type::f32) return static_cast<float>(v.real);
    if (t == Type::f64) return static_cast<float>(v.real);
    if (is_signed(t)) return static_cast<float>(static_cast<int32_t>(v.integer));
    return static_cast<float>(static_cast<uint32_t>(v.integer));
}

// A binary value at `at`, in the file's byte order.
inline Value decode(const unsigned char* at, Type t, bool big) {
    unsigned char b[8];
    size_t n = type_size(t);
    if (big) {
        for (size_t i = 0; i < n; ++i) b[i] = at[n - 1 - i];
        at = b;
    }
    Value value;
    switch (t) {
        case Type::i8: value.integer = static_cast<int8_t>(at[0]); break;
        case Type::u8: value.integer = at[0]; break;
        case Type::i16: { int16_t x; memcpy(&x, at, 2); value.integer = x; break; }
        case Type::u16: { uint16_t x; memcpy(&x, at, 2); value.integer = x; break; }
        case Type::i32: { int32_t x; memcpy(&x, at, 4); value.integer = x; break; }
        case Type::u32: { uint32_t x; memcpy(&x, at, 4); value.integer = x; break; }
        case Type::f32: { float x; memcpy(&x, at, 4); value.real = x; break; }
        case Type::f64: { double x; memcpy(&x, at, 8); value.real = x; break; }
        case Type::none: break;
    }
    return value;
}

// The words of a header line, split at single spaces; false for a line
// written otherwise (tabs, runs of spaces, a \r), which Assimp reads by
// rules of its own.
bool header_words(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    if (line.empty() || line.front() == ' ' || line.back() == ' ') return false;
    size_t at = 0;
    while (true) {
        size_t end = line.find(' ', at);
        std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (word.empty() || word.find_first_of("\t\r\v\f") != std::string::npos) return false;
        words->push_back(word);
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

bool count_word(const std::string& word, unsigned long long* count) {
    // Assimp reads a count as an unsigned int.
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos) return false;
    *count = strtoull(word.c_str(), nullptr, 10);
    return *count <= 0xffffffffull;
}

enum class Format { ascii, little, big };

struct Header {
    Format format = Format::ascii;
    std::vector<Element> elements;
    size_t data = 0;  // where the data starts
};

// False for a header that is not plainly one of a vertex element and a face
// element of triangles' corners, with any others.
bool read_header(const unsigned char* bytes, size_t size, Header* header) {
    std::vector<std::string> words;
    size_t at = 0;
    int line_number = 0;
    bool ended = false;
    while (!ended) {
        const void* found = memchr(bytes + at, '\n', size - at);
        if (found == nullptr) return false;
        size_t end = static_cast<const unsigned char*>(found) - bytes;
        std::string line(reinterpret_cast<const char*>(bytes + at), end - at);
        at = end + 1;
        ++line_number;
        if (line_number == 1) {
            if (line != "ply") return false;
            continue;
        }
        if (!header_words(line, &words)) return false;
        if (line_number == 2) {
            if (words.size() != 3 || words[0] != "format" || words[2] != "1.0") return false;
            if (words[1] == "ascii") header->format = Format::ascii;
            else if (words[1] == "binary_little_endian") header->format = Format::little;
            else if (words[1] == "binary_big_endian") header->format = Format::big;
            else return false;
            continue;
        }
        const std::string& keyword = words[0];
        if (keyword == "comment") {
            // A texture's name is read from a comment.
            if (words.size() > 1 && words[1] == "TextureFile") return false;
        } else if (keyword == "element") {
            Element e;
            if (words.size() != 3 || !count_word(words[2], &e.count)) return false;
            e.name = words[1];
            // Assimp reads materials and strips by rules of its own.
            if (e.name == "TextureFile" || e.name == "tristrips" || e.name == "material") return false;
            for (const Element& before : header->elements)
                if (before.name == e.name) return false;
            header->elements.push_back(e);
        } else if (keyword == "property") {
            if (header->elements.empty()) return false;
            Property p;
            const std::string* name = nullptr;
            if (words.size() == 5 && words[1] == "list") {
                p.list = true;
                p.count = type_named(words[2]);
                p.type = type_named(words[3]);
                if (p.count == Type::none || p.type == Type::none) return false;
                name = &words[4];
            } else if (words.size() == 3) {
                p.type = type_named(words[1]);
                if (p.type == Type::none) return false;
                name = &words[2];
            } else {
                return false;
            }
            const std::string& element = header->elements.back().name;
            if (element == "vertex" && !p.list) p.meaning = vertex_meaning(*name);
            if (element == "face") {
                if (*name == "texcoord") return false;  // UVs per face corner
                if (*name == "vertex_indices" || *name == "vertex_index") {
                    // Corners as a list of integers, counted by an integer.
                    if (!p.list || is_float(p.count) || is_float(p.type)) return false;
                    p.meaning = Meaning::corners;
                }
            }
            header->elements.back().properties.push_back(p);
        } else if (keyword == "end_header") {
            if (words.size() != 1) return false;
            ended = true;
        } else {
            return false;
        }
    }
    header->data = at;
    // The vertices first, then one list of corners a face.
    int vertex = -1, face = -1;
    for (size_t i = 0; i < header->elements.size(); ++i) {
        if (header->elements[i].name == "vertex") vertex = static_cast<int>(i);
        if (header->elements[i].name == "face") face = static_cast<int>(i);
    }
    if (vertex < 0 || face < vertex) return false;
    const Element& v = header->elements[vertex];
    const Element& f = header->elements[face];
    if (v.count == 0 || f.count == 0) return false;
    bool has[3] = {false, false, false};
    for (const Property& p : v.properties)
        if (p.meaning == Meaning::x || p.meaning == Meaning::y || p.meaning == Meaning::z)
            has[static_cast<int>(p.meaning) - static_cast<int>(Meaning::x)] = true;
    if (!has[0] || !has[1] || !has[2]) return false;
    int corners = 0;
    for (const Property& p : f.properties) corners += p.meaning == Meaning::corners;
    return corners == 1;
}

// The data of a binary file, a value at a time.
class BinaryValues {
public:
    static constexpr bool binary = true;
    BinaryValues(const unsigned char* at, const unsigned char* end, bool big) : at_(at), end_(end), big_(big) {}
    // False at the end of the data.
    bool next(Type t, Value* value) {
        size_t n = type_size(t);
        if (static_cast<size_t>(end_ - at_) < n) return false;
        *value = decode(at_, t, big_);
        at_ += n;
        return true;
    }
    // The next `bytes` of data at once, for values read in place.
    const unsigned char* block(unsigned long long bytes) {
        if (static_cast<unsigned long long>(end_ - at_) < bytes) return nullptr;
        const unsigned char* at = at_;
        at_ += bytes;
        return at;
    }
    bool big() const { return big_; }
    // Passes over `count` values of a type; false past the end.
    bool skip(Type t, unsigned long long count) {
        unsigned long long n = type_size(t) * count;
        if (count > static_cast<size_t>(end_ - at_) || static_cast<unsigned long long>(end_ - at_) < n) return false;
        at_ += n;
        return true;
    }
    bool end_of_instance() { return true; }

private:
    const unsigned char *at_, *end_;
    bool big_;
};

// What Assimp's number parser throws for a word that is no number: its
// own exception is not exported by the library.
struct NotANumber {
    template <typename... Parts>
    explicit NotANumber(Parts&&...) {}
};

// The data of an ASCII file: an element's values on a line of their own,
// each a word Assimp reads whole as the type says.
class AsciiValues {
public:
    static constexpr bool binary = false;
    AsciiValues(const unsigned char* at, const unsigned char* end)
        : at_(reinterpret_cast<const char*>(at)), end_(reinterpret_cast<const char*>(end)) {}
    bool next(Type t, Value* value) {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t')) ++at_;
        const char* word = at_;
        while (at_ < end_ && *at_ != ' ' && *at_ != '\t' && *at_ != '\n') ++at_;
        if (at_ == word) return false;
        size_t length = static_cast<size_t>(at_ - word);
        if (is_float(t)) {
            // Assimp's own parser, on a copy ending where the word ends.
            if (length >= sizeof text_) return false;
            memcpy(text_, word, length);
            text_[length] = '\0';
            const char* stop = text_;
            try {
                if (t == Type::f32) {
                    float f = 0;
                    stop = Assimp::fast_atoreal_move<float, NotANumber>(text_, f);
                    value->real = f;
                } else {
                    double d = 0;
                    stop = Assimp::fast_atoreal_move<double, NotANumber>(text_, d);
                    value->real = d;
                }
            } catch (const NotANumber&) {
                return false;
            }
            return stop == text_ + length;
        }
        // Digits only (a minus for a signed type), within 32 bits.
        size_t first = is_signed(t) && word[0] == '-' ? 1 : 0;
        if (length == first || length - first > 10) return false;
        uint64_t n = 0;
        for (size_t i = first; i < length; ++i) {
            if (word[i] < '0' || word[i] > '9') return false;
            n = 10 * n + static_cast<uint64_t>(word[i] - '0');
        }
        if (is_signed(t) ? n > (first ? 0x80000000ull : 0x7fffffffull) : n > 0xffffffffull) return false;
        value->integer = first ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
        return true;
    }
    bool skip(Type t, unsigned long long count) {
        Value ignored;
        for (unsigned long long i = 0; i < count; ++i)
            if (!next(t, &ignored)) return false;
        return true;
    }
    const unsigned char* block(unsigned long long) { return nullptr; }
    bool big() const { return false; }
    // The line ends after the instance's values.
    bool end_of_instance() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t')) ++at_;
        if (at_ < end_ && *at_ != '\n') return false;
        if (at_ < end_) ++at_;
        return true;
    }

private:
    const char *at_, *end_;
    char text_[64];
};

// The corner counts of the faces read: triangles, and quads, which Assimp
// triangulates; kept face by face only once a quad comes.
class FaceSizes {
public:
    // False for a face Assimp triangulates otherwise (or drops).
    bool start(uint32_t corners, size_t face) {
        if (corners != 3 && corners != 4) return false;
        if (corners == 4 && !quads_) {
            quads_ = true;
            sizes_.assign(face, 3);
        }
        if (quads_) sizes_.push_back(static_cast<uint8_t>(corners));
        return true;
    }
    bool quads() const { return quads_; }
    const std::vector<uint8_t>& sizes() const { return sizes_; }

private:
    bool quads_ = false;
    std::vector<uint8_t> sizes_;
};

// Assimp's Triangulate on a mesh with quads: each quad fanned from its
// concave corner (the first whose two angles to the opposite corner sum
// past pi), and every triangle turned as its encoding of polygons turns
// one that starts where the last face started.
std::vector<uint32_t> triangulated(const std::vector<uint32_t>& corners, const std::vector<uint8_t>& sizes,
                                   const std::vector<float>& positions) {
    std::vector<uint32_t> out;
    out.reserve(corners.size() + corners.size() / 2);
    uint32_t last = 0xffffffffu;
    auto point = [&](uint32_t v) { return aiVector3D(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]); };
    size_t at = 0;
    for (uint8_t size : sizes) {
        const uint32_t* f = &corners[at];
        at += size;
        if (size == 3) {
            uint32_t t[3] = {f[0], f[1], f[2]};
            if (t[0] == last) {
                std::swap(t[0], t[2]);
                std::swap(t[1], t[2]);
            }
            last = t[0];
            out.insert(out.end(), t, t + 3);
            continue;
        }
        unsigned start = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const aiVector3D v = point(f[i]);
            aiVector3D left = point(f[(i + 3) % 4]) - v, diag = point(f[(i + 2) % 4]) - v,
                       right = point(f[(i + 1) % 4]) - v;
            left.Normalize();
            diag.Normalize();
            right.Normalize();
            const float angle = std::acos(left * diag) + std::acos(right * diag);
            if (angle > AI_MATH_PI_F) {
                start = i;
                break;
            }
        }
        uint32_t a[3] = {f[start], f[(start + 1) % 4], f[(start + 2) % 4]};
        uint32_t b[3] = {f[start], f[(start + 2) % 4], f[(start + 3) % 4]};
        if (a[0] == last) {
            std::swap(a[0], a[2]);
            std::swap(a[1], a[2]);
            std::swap(b[1], b[2]);
            std::swap(b[0], b[2]);
        }
        last = a[0];
        out.insert(out.end(), a, a + 3);
        out.insert(out.end(), b, b + 3);
    }
    return out;
}

template <typename Values>
bool read_data(Values* values, const Header& header, const std::string& where, MeshData* out) {
    std::vector<float> positions, normals, uvs;  // three, three and two a vertex
    std::vector<uint32_t> indices;
    FaceSizes faces;
    bool has_normals = false, has_uvs = false;
    unsigned long long vertex_count = 0;
    Value value;
    for (const Element& e : header.elements) {
        bool vertex = e.name == "vertex", face = e.name == "face";
        if (vertex) {
            vertex_count = e.count;
            if (e.count > max_mesh_vertices)
                throw UsageError(where + ": " + count_text(e.count) + " vertices, more than the " +
                                 count_text(max_mesh_vertices) + " the preview takes");
            for (const Property& p : e.properties) {
                has_normals = has_normals || p.meaning == Meaning::nx || p.meaning == Meaning::ny || p.meaning == Meaning::nz;
                has_uvs = has_uvs || p.meaning == Meaning::u || p.meaning == Meaning::v;
            }
            positions.assign(3 * e.count, 0.0f);
            if (has_normals) normals.assign(3 * e.count, 0.0f);
            if (has_uvs) uvs.assign(2 * e.count, 0.0f);
        }
        if (face) {
            if (e.count > max_mesh_triangles)
                throw UsageError(where + ": " + count_text(e.count) + " triangles, more than the " +
                                 count_text(max_mesh_triangles) + " the preview takes");
            indices.reserve(3 * e.count);
        }
        bool lists = false;
        size_t stride = 0;
        for (const Property& p : e.properties) {
            lists = lists || p.list;
            stride += type_size(p.type);
        }
        if (Values::binary && vertex && !lists) {
            // Records of one size: the values read in place.
            const unsigned char* block = values->block(e.count * stride);
            if (block == nullptr) return false;
            struct Slot {
                size_t offset;
                Type type;
                float* out;
                size_t step;
            };
            std::vector<Slot> slots;
            size_t offset = 0;
            for (const Property& p : e.properties) {
                float* out = nullptr;
                size_t step = 3;
                switch (p.meaning) {
                    case Meaning::x: out = &positions[0]; break;
                    case Meaning::y: out = &positions[1]; break;
                    case Meaning::z: out = &positions[2]; break;
                    case Meaning::nx: out = &normals[0]; break;
                    case Meaning::ny: out = &normals[1]; break;
                    case Meaning::nz: out = &normals[2]; break;
                    case Meaning::u: out = &uvs[0], step = 2; break;
                    case Meaning::v: out = &uvs[1], step = 2; break;
                    case Meaning::other: case Meaning::corners: break;
                }
                if (out != nullptr) slots.push_back({offset, p.type, out, step});
                offset += type_size(p.type);
            }
            bool big = values->big();
            for (size_t i = 0; i < e.count; ++i, block += stride)
                for (const Slot& slot : slots) slot.out[slot.step * i] = as_float(decode(block + slot.offset, slot.type, big), slot.type);
            continue;
        }
        if (Values::binary && face && e.properties.size() == 1) {
            // Only the corners: a count and three of them a face.
            const Property& p = e.properties[0];
            size_t count_size = type_size(p.count), corner_size = type_size(p.type);
            bool big = values->big();
            for (size_t i = 0; i < e.count; ++i) {
                const unsigned char* at = values->block(count_size);
                if (at == nullptr) return false;
                uint32_t length = static_cast<uint32_t>(decode(at, p.count, big).integer);
                if (!faces.start(length, i)) return false;
                at = values->block(length * corner_size);
                if (at == nullptr) return false;
                for (uint32_t k = 0; k < length; ++k) {
                    uint32_t corner = static_cast<uint32_t>(decode(at + k * corner_size, p.type, big).integer);
                    if (corner >= vertex_count) return false;
                    indices.push_back(corner);
                }
            }
            continue;
        }
        for (unsigned long long i = 0; i < e.count; ++i) {
            for (const Property& p : e.properties) {
                if (p.list) {
                    if (!values->next(p.count, &value)) return false;
                    // Assimp takes the count as an unsigned int.
                    uint32_t length = static_cast<uint32_t>(value.integer);
                    if (p.meaning != Meaning::corners) {
                        if (!values->skip(p.type, length)) return false;
                        continue;
                    }
                    if (!faces.start(length, i)) return false;
                    for (uint32_t k = 0; k < length; ++k) {
                        if (!values->next(p.type, &value)) return false;
                        uint32_t corner = static_cast<uint32_t>(value.integer);
                        if (corner >= vertex_count) return false;  // Assimp's to refuse
                        indices.push_back(corner);
                    }
                    continue;
                }
                if (!values->next(p.type, &value)) return false;
                if (!vertex) continue;
                float f = as_float(value, p.type);
                switch (p.meaning) {
                    case Meaning::x: positions[3 * i] = f; break;
                    case Meaning::y: positions[3 * i + 1] = f; break;
                    case Meaning::z: positions[3 * i + 2] = f; break;
                    case Meaning::nx: normals[3 * i] = f; break;
                    case Meaning::ny: normals[3 * i + 1] = f; break;
                    case Meaning::nz: normals[3 * i + 2] = f; break;
                    case Meaning::u: uvs[2 * i] = f; break;
                    case Meaning::v: uvs[2 * i + 1] = f; break;
                    case Meaning::other: case Meaning::corners: break;
                }
            }
            if (!values->end_of_instance()) return false;
        }
    }

    if (faces.quads()) {
        indices = triangulated(indices, faces.sizes(), positions);
        if (indices.size() / 3 > max_mesh_triangles)
            throw UsageError(where + ": " + count_text(indices.size() / 3) + " triangles, more than the " +
                             count_text(max_mesh_triangles) + " the preview takes");
    }
    *out = joined_vertices(positions, has_normals ? &normals : nullptr, has_uvs ? &uvs : nullptr,
                           std::move(indices));
    return true;
}

}  // namespace

bool read_plain_ply(const unsigned char* bytes, size_t size, const std::string& where, MeshData* data) {
    Header header;
    if (!read_header(bytes, size, &header)) return false;
    const unsigned char *start = bytes + header.data, *end = bytes + size;
    if (header.format == Format::ascii) {
        AsciiValues values(start, end);
        return read_data(&values, header, where, data);
    }
    BinaryValues values(start, end, header.format == Format::big);
    return read_data(&values, header, where, data);
}

}  // namespace preview

// The counts a model file states, checked against its bytes and the
// preview's limits before Assimp sees them.
#include "io/model_claims.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "io/model_reader.h"
#include "scene/mesh.h"

namespace preview {

bool ByteReader::refill() {
    at_ = 0;
    end_ = read_(buffer_.data(), buffer_.size());
    consumed_ += end_;
    return end_ > 0;
}

size_t ByteReader::take(unsigned char* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        if (at_ == end_ && !refill()) break;
        size_t n = std::min(size - got, end_ - at_);
        memcpy(out + got, buffer_.data() + at_, n);
        at_ += n;
        got += n;
    }
    return got;
}

unsigned long long ByteReader::skip(unsigned long long size) {
    unsigned long long passed = 0;
    while (passed < size) {
        if (at_ == end_ && !refill()) break;
        size_t n = static_cast<size_t>(std::min<unsigned long long>(size - passed, end_ - at_));
        at_ += n;
        passed += n;
    }
    return passed;
}

bool within_folder(const std::filesystem::path& root, const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(file, error);
    if (error) return false;
    auto mismatch = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return mismatch.first == root.end() && mismatch.second != target.end();
}

namespace {

std::string count_text(unsigned long long n) { return std::to_string(n); }

// Assimp's glTF and FBX readers recurse once a level of nesting (100,000
// nested levels of a few bytes each overflow the reader's stack); real
// files nest a few.
constexpr unsigned max_nesting = 1000;
std::string nesting_refusal() { return "nests deeper than the " + count_text(max_nesting) + " levels the preview reads"; }

// A name from a file as it can be printed on one line.
std::string printable(std::string text, size_t longest = 40) {
    if (text.size() > longest) text = text.substr(0, longest) + "...";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return text;
}

// ---- PLY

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

bool ply_type_signed(const std::string& type) {
    return type == "char" || type == "int8" || type == "short" || type == "int16" || type == "int" ||
           type == "int32";
}

bool ply_type_float(const std::string& type) {
    return type == "float" || type == "float32" || type == "double" || type == "float64";
}

struct PlyProperty {
    std::string name;
    bool list = false;
    size_t size = 0;        // a scalar's, or a list's items'
    bool integer = false;   // a scalar's or a list's items' type
    size_t count_size = 0;  // a list's count
    bool count_signed = false;
    bool count_float = false;  // a count Assimp reads as a float and truncates
};

struct PlyElement {
    std::string name;
    unsigned long long count = 0, least_bytes = 0;
    std::vector<PlyProperty> properties;
};

struct PlyHeader {
    enum Format { ascii, little, big } format = ascii;
    std::vector<PlyElement> elements;
};

PlyHeader parse_ply_header(const std::string& header, const std::string& where) {
    std::istringstream lines(header);
    PlyHeader ply;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "format") {
            std::string format;
            words >> format;
            ply.format = format == "binary_little_endian" ? PlyHeader::little
                         : format == "binary_big_endian"  ? PlyHeader::big
                                                          : PlyHeader::ascii;
        } else if (keyword == "element") {
            PlyElement e;
            std::string count;
            words >> e.name >> count;
            if (count.empty() || count.size() > 19 || count.find_first_not_of("0123456789") != std::string::npos)
                throw UsageError(where + ": its PLY header gives element '" + e.name + "' no count it can have");
            e.count = strtoull(count.c_str(), nullptr, 10);
            // Debian's Assimp frees what it never allocated after an
            // element named twice.
            for (const PlyElement& before : ply.elements)
                if (before.name == e.name)
                    throw UsageError(where + ": its PLY header names element '" + printable(e.name) + "' twice");
            ply.elements.push_back(e);
        } else if (keyword == "property" && !ply.elements.empty()) {
            std::string type, item_type;
            words >> type;
            PlyProperty p;
            // And reads through a wild pointer after a property of a type
            // that is none.
            auto known = [&](const std::string& name) {
                size_t size = ply_type_size(name);
                if (size == 0)
                    throw UsageError(where + ": its PLY header gives a property of element '" +
                                     printable(ply.elements.back().name) + "' the type '" + printable(name) +
                                     "', which is no PLY type");
                return size;
            };
            if (type == "list") {
                p.list = true;
                words >> type >> item_type;
                p.count_size = known(type);
                p.count_signed = ply_type_signed(type);
                p.count_float = ply_type_float(type);
                p.size = known(item_type);
                p.integer = !ply_type_float(item_type);
                ply.elements.back().least_bytes += p.count_size;
            } else {
                p.size = known(type);
                p.integer = !ply_type_float(type);
                ply.elements.back().least_bytes += p.size;
            }
            words >> p.name;
            ply.elements.back().properties.push_back(p);
        }
    }
    return ply;
}

// The counts a PLY header states, held against what the file can hold and
// the preview's limits: each element takes at least its scalars and its
// lists' counts in a binary file, and at least a digit and a separator per
// property in an ASCII one.
void check_ply_counts(const PlyHeader& ply, unsigned long long data_bytes, const std::string& where) {
    bool binary = ply.format != PlyHeader::ascii;
    // In an ASCII file the very last value needs no separator after it.
    unsigned long long room = data_bytes + (binary ? 0 : 1);
    unsigned long long least = 0;
    for (const PlyElement& e : ply.elements) {
        if (e.name == "vertex" && e.count > max_mesh_vertices)
            throw UsageError(where + ": its PLY header claims " + count_text(e.count) + " vertices, more than the " +
                             count_text(max_mesh_vertices) + " the preview takes");
        if (e.name == "face" && e.count > max_mesh_triangles)
            throw UsageError(where + ": its PLY header claims " + count_text(e.count) + " faces, more than the " +
                             count_text(max_mesh_triangles) + " triangles the preview takes");
        unsigned long long each = binary ? e.least_bytes : 2 * e.properties.size();
        if (each > 0 && e.count > (room - std::min(least, room)) / each)
            throw UsageError(where + ": its PLY header claims " + count_text(e.count) + " " + e.name +
                             " elements, more than its " + count_text(data_bytes) + " bytes of data can hold");
        least += e.count * each;
    }
}

// A list's stated length: Assimp makes room for it before it reads the
// values, so it must be what the bytes left (`room`, as many values) can
// hold, and a face at most the corners the preview triangulates.
void check_ply_list(long long length, unsigned long long room, const PlyElement& e, unsigned long long index,
                    const std::string& where) {
    std::string which = e.name + " " + count_text(index);
    if (length < 0)
        throw UsageError(where + ": PLY " + which + " has a list of " + std::to_string(length) + " values");
    unsigned long long n = static_cast<unsigned long long>(length);
    if (e.name == "face" && n > max_polygon_corners)
        throw UsageError(where + ": PLY " + which + " is a polygon of " + count_text(n) + " corners, more than the " +
                         count_text(max_polygon_corners) + " the preview triangulates");
    if (n > room)
        throw UsageError(where + ": PLY " + which + " claims a list of " + count_text(n) +
                         " values, more than the file holds after it");
}

// A list's count of a float type, as Assimp takes it: truncated. Below
// zero (or not a number), as -1.
long long ply_float_count(double value) {
    if (!(value > -1)) return -1;
    return value >= 9e18 ? 9000000000000000000ll : static_cast<long long>(value);
}

long long ply_integer(const unsigned char* bytes, const PlyProperty& p, bool big) {
    if (p.count_float) {
        unsigned char in_order[8];
        for (size_t i = 0; i < p.count_size; ++i) in_order[i] = bytes[big ? p.count_size - 1 - i : i];
        if (p.count_size == 4) {
            float f;
            memcpy(&f, in_order, 4);
            return ply_float_count(f);
        }
        double d;
        memcpy(&d, in_order, 8);
        return ply_float_count(d);
    }
    unsigned long long v = 0;
    for (size_t i = 0; i < p.count_size; ++i) v |= static_cast<unsigned long long>(bytes[big ? p.count_size - 1 - i : i]) << (8 * i);
    if (p.count_signed && (v >> (8 * p.count_size - 1)) & 1) return static_cast<long long>(v) - (1ll << (8 * p.count_size));
    return static_cast<long long>(v);
}

void walk_binary_ply(ByteReader* file, const PlyHeader& ply, unsigned long long file_size, const std::string& where) {
    bool big = ply.format == PlyHeader::big;
    for (const PlyElement& e : ply.elements) {
        bool fixed = std::none_of(e.properties.begin(), e.properties.end(), [](const PlyProperty& p) { return p.list; });
        if (fixed) {
            file->skip(e.count * e.least_bytes);
            continue;
        }
        for (unsigned long long i = 0; i < e.count; ++i) {
            for (const PlyProperty& p : e.properties) {
                if (!p.list) {
                    if (file->skip(p.size) < p.size) return;  // short: Assimp's to refuse
                    continue;
                }
                unsigned char count[8];
                if (file->take(count, p.count_size) < p.count_size) return;
                long long length = ply_integer(count, p, big);
                unsigned long long left = file_size - std::min(file_size, file->offset());
                check_ply_list(length, left / p.size, e, i, where);
                file->skip(static_cast<unsigned long long>(length) * p.size);
            }
        }
    }
}

// A word of an ASCII PLY file that is wholly an integer.
bool integer_word(const std::string& word, long long* value) {
    const char* text = word.c_str();
    char* end = nullptr;
    errno = 0;
    *value = strtoll(text, &end, 10);
    return end != text && *end == '\0' && errno == 0;
}

// Assimp reads an ASCII PLY element from one line, so a list cannot have
// more values than its line has words. A face's integers must be integers
// and its corners vertices of the file: Assimp reads "1v" as 1 and goes on
// with the rest of the line, and a corner beyond the vertices has crashed
// it.
void walk_ascii_ply(ByteReader* file, const PlyHeader& ply, const std::string& where) {
    std::string line;
    std::vector<std::pair<size_t, size_t>> words;
    auto next_line = [&]() {
        while (true) {
            line.clear();
            int c;
            while ((c = file->next()) >= 0 && c != '\n' && c != '\r') line += static_cast<char>(c);
            if (c < 0 && line.empty()) return false;
            if (!line.empty()) return true;
        }
    };
    unsigned long long vertices = 0;
    for (const PlyElement& e : ply.elements)
        if (e.name == "vertex") vertices = e.count;
    for (const PlyElement& e : ply.elements) {
        bool has_list = std::any_of(e.properties.begin(), e.properties.end(), [](const PlyProperty& p) { return p.list; });
        bool face = e.name == "face";
        for (unsigned long long i = 0; i < e.count; ++i) {
            if (!next_line()) return;
            if (!has_list && !face) continue;
            words.clear();
            for (size_t at = 0; (at = line.find_first_not_of(" \t", at)) != std::string::npos;) {
                size_t end = std::min(line.find_first_of(" \t", at), line.size());
                words.push_back({at, end - at});
                at = end;
            }
            auto word = [&](size_t w) { return line.substr(words[w].first, words[w].second); };
            auto whole = [&](size_t w) {
                long long value = 0;
                if (!integer_word(word(w), &value))
                    throw UsageError(where + ": PLY face " + count_text(i) + " has '" + printable(word(w)) +
                                     "' where it has an integer");
                return value;
            };
            size_t w = 0;
            for (const PlyProperty& p : e.properties) {
                if (w >= words.size()) break;
                if (!p.list) {
                    if (face && p.integer) whole(w);
                    ++w;
                    continue;
                }
                long long length = 0;
                if (p.count_float) {
                    std::string count = word(w);
                    char* end = nullptr;
                    double value = strtod(count.c_str(), &end);
                    if (end == count.c_str()) return;  // not a count: Assimp's to refuse
                    length = ply_float_count(value);
                } else if (face) {
                    length = whole(w);
                } else {
                    std::string count = word(w);
                    char* end = nullptr;
                    length = strtoll(count.c_str(), &end, 10);
                    if (end == count.c_str()) return;  // not a count: Assimp's to refuse
                }
                ++w;
                check_ply_list(length, words.size() - w, e, i, where);
                bool corners = face && (p.name == "vertex_indices" || p.name == "vertex_index");
                for (long long n = 0; n < length && (face && p.integer); ++n, ++w) {
                    long long corner = whole(w);
                    if (corners && (corner < 0 || static_cast<unsigned long long>(corner) >= vertices))
                        throw UsageError(where + ": PLY face " + count_text(i) + " has the corner " +
                                         std::to_string(corner) + ", which is not one of its " +
                                         count_text(vertices) + " vertices");
                }
                if (!(face && p.integer)) w += static_cast<size_t>(length);
            }
        }
    }
}

void check_ply(ByteReader* file, unsigned long long file_size, const std::string& where) {
    std::string head;
    // The header a line at a time, up to its end_header line.
    while (head.size() < max_ply_header) {
        int c = file->next();
        if (c < 0) break;
        head += static_cast<char>(c);
        if (c != '\n' && c != '\r') continue;
        size_t start = head.size() < 2 ? std::string::npos : head.find_last_of("\r\n", head.size() - 2);
        start = start == std::string::npos ? 0 : start + 1;
        if (start == 0 || head.compare(start, head.size() - 1 - start, "end_header") != 0) continue;
        bool walk = true;
        if (c == '\r') {
            // Assimp takes "\r\n" after end_header as one line end; after a
            // lone \r the counts are checked but not walked.
            int after = file->next();
            if (after == '\n') head += '\n';
            else walk = after < 0;
        }
        PlyHeader ply = parse_ply_header(head.substr(0, start), where);
        check_ply_counts(ply, file_size - std::min<unsigned long long>(head.size(), file_size), where);
        if (!walk) return;
        if (ply.format == PlyHeader::ascii) walk_ascii_ply(file, ply, where);
        else walk_binary_ply(file, ply, file_size, where);
        return;
    }
    throw UsageError(where + ": its PLY header has no end_header line" +
                     (head.size() >= max_ply_header ? " in its first 1 MiB" : ""));
}

}  // namespace

// ---- OBJ

void ObjNumberCheck::end_word() {
    in_word_ = false;
    ++words_;
    if (words_ == 1) {
        kind_ = word_ == "v"                 ? vertex
                : word_ == "vt"              ? uv
                : word_ == "vn"              ? normal
                : word_ == "f"               ? face
                : word_ == "l" || word_ == "p" ? line_or_point
                : word_ == "usemtl"          ? material
                : word_ == "o"               ? object
                                             : other;
        skip_ = kind_ == other || kind_ == object;
        naming_ = kind_ == material;
        name_hash_ = 14695981039346656037ull;  // FNV-1a
        name_bytes_ = name_spaces_ = 0;
        if (kind_ == object && ++objects_ > max_obj_objects)
            throw UsageError(where_ + ": line " + count_text(line_) + ": more than the " +
                             count_text(max_obj_objects) + " objects (o lines) the preview takes");
        if (kind_ == vertex) ++vertices_;
        if (kind_ == uv) ++uvs_;
        if (kind_ == normal) ++normals_;
        if (kind_ == face || kind_ == line_or_point) {
            if (++faces_ > max_mesh_triangles)
                throw UsageError(where_ + ": line " + count_text(line_) + ": more than the " +
                                 count_text(max_mesh_triangles) + " faces the preview takes");
        }
        // Only a vertex's coordinates and a face's corners are looked at.
        skip_ = skip_ || kind_ == uv || kind_ == normal || kind_ == line_or_point;
    } else if (kind_ == face) {
        ++corners_;
        if (words_ - 1 > max_polygon_corners)
            throw UsageError(where_ + ": line " + count_text(line_) + ": a polygon of more than the " +
                             count_text(max_polygon_corners) + " corners the preview triangulates");
    } else {
        const char* text = word_.c_str();
        char* end = nullptr;
        double value = strtod(text, &end);
        if (end != text && !isfinite(value))
            throw UsageError(where_ + ": line " + count_text(line_) + ": the vertex coordinate '" +
                             std::string(text, static_cast<size_t>(end - text)) + "' is not a finite number");
    }
    word_.clear();
}

void ObjNumberCheck::end_line() {
    if (in_word_ && !skip_) end_word();
    if (naming_ && name_bytes_ > 0) {
        materials_.insert(name_hash_);
        if (materials_.size() > max_obj_materials)
            throw UsageError(where_ + ": line " + count_text(line_) + ": more than the " +
                             count_text(max_obj_materials) + " materials (usemtl names) the preview takes");
    }
    naming_ = false;
    if (kind_ == face && words_ >= 4) triangles_ += words_ - 3;
    // Assimp makes a vertex of every corner of every face.
    if (corners_ > max_mesh_vertices)
        throw UsageError(where_ + ": line " + count_text(line_) + ": more than the " + count_text(max_mesh_vertices) +
                         " face corners (vertices) the preview takes");
    if (triangles_ > max_mesh_triangles)
        throw UsageError(where_ + ": line " + count_text(line_) + ": more than the " +
                         count_text(max_mesh_triangles) + " triangles the preview takes");
    if (vertices_ > max_mesh_vertices || uvs_ > max_mesh_vertices || normals_ > max_mesh_vertices)
        throw UsageError(where_ + ": line " + count_text(line_) + ": more than the " + count_text(max_mesh_vertices) +
                         " vertex lines of a kind the preview takes");
    words_ = 0;
    kind_ = other;
    skip_ = in_word_ = false;
    word_.clear();
}

// Assimp ends an OBJ line at \n, \r, \0 or \f, and joins the next line to
// one whose last byte is a backslash (through the next \n), so a face or
// a vertex cannot hide behind either from the check.
void ObjNumberCheck::feed(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(bytes[i]);
        bool line_end = c == '\n' || c == '\r' || c == '\0' || c == '\f';
        if (joining_) {
            if (c == '\n') joining_ = false, ++line_;
            continue;
        }
        if (backslash_) {
            backslash_ = false;
            if (line_end) {
                joining_ = c != '\n';
                if (c == '\n') ++line_;
                continue;
            }
            take('\\');
        }
        if (c == '\\') backslash_ = true;
        else take(c);
    }
}

void ObjNumberCheck::take(char c) {
    if (c == '\n' || c == '\r' || c == '\0' || c == '\f') {
        end_line();
        if (c == '\n') ++line_;
    } else if (naming_) {
        bool space = c == ' ' || c == '\t' || c == '\v';
        if (space) {
            name_spaces_ += name_bytes_ > 0;  // inside the name, if more follows
            return;
        }
        for (; name_spaces_ > 0; --name_spaces_) name_hash_ = (name_hash_ ^ ' ') * 1099511628211ull;
        name_hash_ = (name_hash_ ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        ++name_bytes_;
    } else if (skip_) {
    } else if (c == '#') {
        if (in_word_) end_word();
        skip_ = true;
    } else if (c == ' ' || c == '\t' || c == '\v') {
        if (in_word_) end_word();
    } else {
        in_word_ = true;
        if (word_.size() < 64) word_ += c;
    }
}

void ObjNumberCheck::finish() {
    if (backslash_) take('\\');
    backslash_ = joining_ = false;
    end_line();
}

std::string check_material_library(ByteReader* file, const std::string& name) {
    unsigned long long materials = 0, line = 1;
    // Each line's first word, up to 7 bytes: enough to tell "newmtl".
    std::string first;
    bool in_first = true, started = false;
    for (int c; (c = file->next()) >= 0;) {
        if (c == '\n' || c == '\r') {
            if (first == "newmtl" && ++materials > max_obj_materials)
                return name + ": line " + count_text(line) + ": more than the " + count_text(max_obj_materials) +
                       " materials (newmtl lines) the preview takes";
            line += c == '\n';
            first.clear();
            in_first = true;
            started = false;
        } else if (c == ' ' || c == '\t') {
            if (started) in_first = false;
        } else if (in_first) {
            started = true;
            if (first.size() < 7) first += static_cast<char>(c);
        }
    }
    if (first == "newmtl" && ++materials > max_obj_materials)
        return name + ": line " + count_text(line) + ": more than the " + count_text(max_obj_materials) +
               " materials (newmtl lines) the preview takes";
    return "";
}

namespace {

void check_obj(ByteReader* file, const std::string& where) {
    ObjNumberCheck check(where);
    unsigned char part[1u << 16];
    while (size_t n = file->take(part, sizeof part)) check.feed(part, n);
    check.finish();
}

// ---- glTF

using nlohmann::json;

// Assimp's glTF 1.0 reader is not checked (a 1.4 KB file of nodes placing
// each other twice over took it 33 s and 24 GB): such files are refused.
constexpr unsigned long long gltf_placement_bytes = 4096;

const char* const gltf_1_refusal = "its glTF is of version 1, and the preview reads glTF 2.0";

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

size_t component_bytes(unsigned long long type) {
    switch (type) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    case 5125: case 5126: return 4;
    default: return 0;
    }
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

void check_gltf_document(const json& document, unsigned long long glb_bytes, bool glb, const std::string& folder,
                         const std::string& where) {
    auto refuse = [&](const std::string& what) { throw UsageError(where + ": its glTF " + what); };
    // Assimp reads glTF 1.0 (its version starts with 1, a string or a
    // number) with a reader of its own, whose ids these checks do not follow.
    if (auto asset = document.find("asset"); asset != document.end() && asset->is_object()) {
        auto version = asset->find("version");
        if (version != asset->end() &&
            ((version->is_string() && version->get_ref<const std::string&>().rfind('1', 0) == 0) ||
             (version->is_number() && version->get<double>() >= 1 && version->get<double>() < 2)))
            throw UsageError(where + ": " + gltf_1_refusal);
    }
    // Buffers against what holds them, views against their buffers.
    std::vector<unsigned long long> buffer_length;
    if (auto it = document.find("buffers"); it != document.end() && it->is_array()) {
        for (size_t b = 0; b < it->size(); ++b) {
            unsigned long long length = member((*it)[b], "byteLength");
            long long held = buffer_bytes((*it)[b], glb_bytes, glb && b == 0, folder);
            if (held >= 0 && length > static_cast<unsigned long long>(held))
                refuse("buffer " + count_text(b) + " claims " + count_text(length) + " bytes, more than the " +
                       count_text(static_cast<unsigned long long>(held)) + " it has");
            buffer_length.push_back(length);
        }
    }
    auto view_length = [&](unsigned long long v, unsigned long long* stride) -> unsigned long long {
        const json* view = element(document, "bufferViews", v);
        if (view == nullptr) return 0;
        unsigned long long buffer = member(*view, "buffer", ~0ull), offset = member(*view, "byteOffset"),
                           length = member(*view, "byteLength");
        *stride = member(*view, "byteStride");
        if (buffer >= buffer_length.size()) return 0;
        if (offset > buffer_length[buffer] || length > buffer_length[buffer] - offset)
            refuse("buffer view " + count_text(v) + " runs past the end of buffer " + count_text(buffer));
        return length;
    };
    // Accessors against their views: Assimp makes room for a whole
    // accessor before it reads it.
    std::vector<unsigned long long> accessor_count;
    if (auto it = document.find("accessors"); it != document.end() && it->is_array()) {
        for (size_t a = 0; a < it->size(); ++a) {
            const json& accessor = (*it)[a];
            unsigned long long count = member(accessor, "count");
            unsigned long long size = component_bytes(member(accessor, "componentType")) * components(accessor);
            accessor_count.push_back(count);
            if (count > max_mesh_vertices)
                refuse("accessor " + count_text(a) + " claims " + count_text(count) + " elements, more than the " +
                       count_text(max_mesh_vertices) + " vertices the preview takes");
            if (size == 0 || count == 0) continue;
            unsigned long long stride = 0;
            if (accessor.contains("bufferView")) {
                unsigned long long length = view_length(member(accessor, "bufferView", ~0ull), &stride);
                unsigned long long offset = member(accessor, "byteOffset");
                // In quotients: a stated offset or stride may be near 2^64.
                unsigned long long step = std::max(stride, size);
                if (offset > length || size > length - offset || count - 1 > (length - offset - size) / step)
                    refuse("accessor " + count_text(a) + " claims " + count_text(count) + " elements of " +
                           count_text(size) + " bytes, more than its buffer view's " + count_text(length) + " bytes hold");
            }
            if (auto sparse = accessor.find("sparse"); sparse != accessor.end() && sparse->is_object()) {
                unsigned long long n = member(*sparse, "count");
                if (n > count)
                    refuse("accessor " + count_text(a) + " claims " + count_text(n) + " sparse values of " +
                           count_text(count) + " elements");
                // Its indices and values, each from a buffer view of its own.
                for (const char* part : {"indices", "values"}) {
                    auto it = sparse->find(part);
                    if (it == sparse->end() || !it->is_object() || !it->contains("bufferView")) continue;
                    unsigned long long each = *part == 'i' ? component_bytes(member(*it, "componentType")) : size;
                    unsigned long long ignored = 0;
                    unsigned long long length = view_length(member(*it, "bufferView", ~0ull), &ignored);
                    unsigned long long offset = member(*it, "byteOffset");
                    if (each > 0 && (offset > length || n > (length - offset) / each))
                        refuse("accessor " + count_text(a) + " claims " + count_text(n) + " sparse " + part +
                               ", more than their buffer view's " + count_text(length) + " bytes hold");
                }
                // Debian's Assimp copies such an accessor's elements close
                // together, then reads them a view's stride apart.
                if (stride != 0 && stride != size)
                    refuse("accessor " + count_text(a) + " is sparse over a buffer view of stride " +
                           count_text(stride) + ", which Assimp reads past its end");
            }
        }
    }
    // The triangles and vertices the meshes make, each as often as the
    // nodes place it (Assimp bakes every placement into a copy).
    std::vector<unsigned long long> placed;
    if (auto meshes = document.find("meshes"); meshes != document.end() && meshes->is_array())
        placed.assign(meshes->size(), 0);
    if (auto nodes = document.find("nodes"); nodes != document.end() && nodes->is_array()) {
        // How often each node is placed, summed down the node graph in
        // topological order (a glTF's nodes form a tree, but Assimp follows
        // whatever they form), in time of the order of its nodes and links.
        size_t count = nodes->size();
        std::vector<std::vector<size_t>> children(count);
        std::vector<size_t> parents(count, 0);
        for (size_t n = 0; n < count; ++n) {
            const json& node = (*nodes)[n];
            if (!node.is_object() || !node.contains("children") || !node["children"].is_array()) continue;
            for (const json& c : node["children"])
                if (c.is_number_unsigned() && c.get<unsigned long long>() < count) {
                    children[n].push_back(static_cast<size_t>(c.get<unsigned long long>()));
                    parents[children[n].back()]++;
                }
        }
        const unsigned long long most = max_mesh_triangles + 1ull;
        std::vector<unsigned long long> times(count, 0);
        const json* scene = element(document, "scenes", member(document, "scene"));
        if (scene != nullptr && scene->contains("nodes") && (*scene)["nodes"].is_array())
            for (const json& n : (*scene)["nodes"])
                if (n.is_number_unsigned() && n.get<unsigned long long>() < count)
                    times[static_cast<size_t>(n.get<unsigned long long>())]++;
        std::vector<size_t> ready;
        for (size_t n = 0; n < count; ++n)
            if (parents[n] == 0) ready.push_back(n);
        size_t done = 0;
        unsigned long long placements = 0;
        while (!ready.empty()) {
            size_t n = ready.back();
            ready.pop_back();
            ++done;
            if (times[n] >= most) refuse("nodes place more meshes than the preview takes");
            placements = std::min(placements + times[n], ~0ull >> 1);
            unsigned long long mesh = member((*nodes)[n], "mesh", ~0ull);
            if (mesh < placed.size())
                placed[static_cast<size_t>(mesh)] = std::min(most, placed[static_cast<size_t>(mesh)] + times[n]);
            for (size_t c : children[n]) {
                times[c] = std::min(most, times[c] + times[n]);
                if (--parents[c] == 0) ready.push_back(c);
            }
        }
        if (done < count) refuse("nodes form a cycle");
        // Assimp makes a node of every placement, and a copy of its mesh:
        // about 2.4 KB a placement of a one-triangle mesh.
        unsigned long long most_placements = model_reader_memory() / gltf_placement_bytes;
        if (placements > most_placements)
            refuse("nodes are placed " + count_text(placements) + " times in all, more than the " +
                   count_text(most_placements) + " placements the model reader's " +
                   memory_text(model_reader_memory()) + " hold");
    }
    unsigned long long triangles = 0, vertices = 0;
    for (size_t m = 0; m < placed.size(); ++m) {
        const json& mesh = document["meshes"][m];
        if (!mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
        unsigned long long times = std::max<unsigned long long>(placed[m], 1);
        for (const json& primitive : mesh["primitives"]) {
            if (!primitive.is_object()) continue;
            unsigned long long corners = 0, positions = 0;
            if (primitive.contains("attributes")) {
                unsigned long long p = member(primitive["attributes"], "POSITION", ~0ull);
                if (p < accessor_count.size()) positions = accessor_count[p];
            }
            unsigned long long indices = member(primitive, "indices", ~0ull);
            corners = indices < accessor_count.size() ? accessor_count[indices] : positions;
            unsigned long long mode = member(primitive, "mode", 4);
            unsigned long long made = mode == 4 ? corners / 3 : (mode == 5 || mode == 6) && corners > 2 ? corners - 2 : 0;
            triangles += std::min<unsigned long long>(made, max_mesh_triangles + 1) * times;
            vertices += std::min<unsigned long long>(positions, max_mesh_vertices + 1) * times;
            if (triangles > max_mesh_triangles)
                refuse("meshes make more than the " + count_text(max_mesh_triangles) + " triangles the preview takes");
            if (vertices > max_mesh_vertices)
                refuse("meshes make more than the " + count_text(max_mesh_vertices) + " vertices the preview takes");
        }
    }
}

// Only what the checks look at is kept of the document.
json parse_gltf(const std::string& text, const std::string& where, const std::function<bool()>& stop) {
    static const char* kept[] = {"asset", "buffers", "bufferViews", "accessors", "meshes", "nodes", "scenes", "scene"};
    // Each open object's keys so far, by depth: nlohmann-json keeps a
    // key's last value, Assimp's reader its first, so a key named twice
    // could show the check one count and Assimp another.
    std::vector<std::set<std::string>> keys;
    unsigned long events = 0;
    json::parser_callback_t keep = [&](int depth, json::parse_event_t event, json& parsed) {
        if (stop && ++events % 256 == 0 && stop()) throw UsageError(where + ": the load stopped: no one waits for it");
        if (depth > static_cast<int>(max_nesting)) throw UsageError(where + ": its glTF " + nesting_refusal());
        size_t level = static_cast<size_t>(depth);
        if (event == json::parse_event_t::object_start) {
            if (keys.size() < level + 2) keys.resize(level + 2);
            keys[level + 1].clear();
        }
        if (event != json::parse_event_t::key) return true;
        const std::string& key = parsed.get_ref<const std::string&>();
        if (keys.size() <= level) keys.resize(level + 1);
        if (!keys[level].insert(key).second)
            throw UsageError(where + ": its glTF names the key '" + printable(key) + "' twice in one object");
        if (depth == 1) return std::any_of(std::begin(kept), std::end(kept), [&](const char* k) { return key == k; });
        return key != "extras" && key != "extensions" && key != "min" && key != "max" && key != "weights";
    };
    try {
        return json::parse(text, keep);
    } catch (const json::parse_error& e) {
        // Assimp's reader takes some text that nlohmann-json does not (bytes
        // that are no UTF-8): what the checks cannot read is not left
        // unchecked.
        std::string reason = e.what();
        size_t at = reason.find("parse error ");
        if (at != std::string::npos) reason = reason.substr(at + 12);
        throw UsageError(where + ": cannot read its glTF JSON: " + printable(reason, 200));
    }
}

uint32_t little32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void check_gltf(ByteReader* file, unsigned long long file_size, bool glb, const std::string& folder,
                const std::function<bool()>& stop, const std::string& where) {
    std::string text;
    unsigned long long bin = 0;
    if (glb) {
        unsigned char head[20];
        if (file->take(head, sizeof head) < sizeof head || memcmp(head, "glTF", 4) != 0) return;  // Assimp's to refuse
        if (little32(head + 4) == 1) throw UsageError(where + ": " + gltf_1_refusal);
        // Assimp makes room for a chunk's stated length before it reads it.
        uint32_t json_length = little32(head + 12);
        if (json_length > file_size - 20)
            throw UsageError(where + ": its GLB JSON chunk claims " + count_text(json_length) +
                             " bytes, more than the " + count_text(file_size - 20) + " after its header");
        if (little32(head + 16) != 0x4e4f534a) return;
        text.resize(json_length);
        if (file->take(reinterpret_cast<unsigned char*>(&text[0]), json_length) < json_length) return;
        file->skip((4 - json_length % 4) % 4);
        unsigned char chunk[8];
        if (file->take(chunk, sizeof chunk) == sizeof chunk && little32(chunk + 4) == 0x004e4942) {
            unsigned long long left = file_size - std::min(file_size, file->offset());
            if (little32(chunk) > left)
                throw UsageError(where + ": its GLB binary chunk claims " + count_text(little32(chunk)) +
                                 " bytes, more than the " + count_text(left) + " after its start");
            bin = little32(chunk);
        }
    } else {
        text.resize(static_cast<size_t>(file_size));
        text.resize(file->take(reinterpret_cast<unsigned char*>(&text[0]), text.size()));
    }
    // Assimp's reader ends the text at its first zero byte.
    text.resize(std::min(text.size(), text.find('\0')));
    json document = parse_gltf(text, where, stop);
    text.clear();
    text.shrink_to_fit();
    if (!document.is_object()) return;  // Assimp's to refuse
    check_gltf_document(document, bin, glb, folder, where);
}

// ---- FBX

// Deflate inflates at most about 1032 bytes from one.
constexpr unsigned long long max_inflation = 1032;

unsigned long long little(const unsigned char* b, size_t n) {
    unsigned long long v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | b[i];
    return v;
}

// A binary FBX file's nodes, walked as Assimp's tokenizer reads them: each
// array's stated length must be what its bytes hold, or what they can
// inflate to (Assimp makes room for the whole array before it inflates
// it). Where the file stops making sense the walk stops, and Assimp
// refuses it.
class FbxWalk {
public:
    FbxWalk(ByteReader* file, unsigned long long size, const std::string& where)
        : file_(file), size_(size), where_(where) {}
    // After the file's first 27 bytes, its magic and version.
    void run(const unsigned char* head) {
        wide_ = little(head + 23, 4) >= 7500;
        nodes(size_, 0);
    }

private:
    // False where the walk stops.
    bool nodes(unsigned long long end, unsigned depth) {
        // A list at depth d holds nodes nested d + 1 deep.
        if (depth >= max_nesting) throw UsageError(where_ + ": its FBX " + nesting_refusal());
        size_t field = wide_ ? 8 : 4;
        while (file_->offset() < end) {
            unsigned char record[25];
            size_t head = 3 * field + 1;
            if (file_->take(record, head) < head) return false;
            unsigned long long node_end = little(record, field), properties = little(record + field, field);
            size_t name_length = record[3 * field];
            if (node_end == 0) return true;  // the end of this list
            if (node_end > end || node_end <= file_->offset()) return false;
            std::string name(name_length, '\0');
            if (file_->take(reinterpret_cast<unsigned char*>(&name[0]), name_length) < name_length) return false;
            for (unsigned long long p = 0; p < properties; ++p)
                if (!property(name)) return false;
            if (file_->offset() < node_end && !nodes(node_end, depth + 1)) return false;
            if (file_->offset() > node_end) return false;
            file_->skip(node_end - file_->offset());
        }
        return true;
    }
    bool property(const std::string& node) {
        int type = file_->next();
        unsigned long long left = size_ - std::min(size_, file_->offset());
        switch (type) {
            case 'Y': return file_->skip(2) == 2;
            case 'C': return file_->skip(1) == 1;
            case 'I': case 'F': return file_->skip(4) == 4;
            case 'D': case 'L': return file_->skip(8) == 8;
            case 'S': case 'R': {
                unsigned char n[4];
                if (file_->take(n, 4) < 4) return false;
                unsigned long long length = little(n, 4);
                return length <= left && file_->skip(length) == length;
            }
            case 'f': case 'i': case 'd': case 'l': case 'b': {
                unsigned long long stride = type == 'b' ? 1 : type == 'f' || type == 'i' ? 4 : 8;
                unsigned char n[12];
                if (file_->take(n, 12) < 12) return false;
                unsigned long long count = little(n, 4), encoding = little(n + 4, 4), stored = little(n + 8, 4);
                if (stored > left) return false;
                if (encoding == 1 && count * stride > max_inflation * stored + 64)
                    throw UsageError(where_ + ": its FBX node '" + printable(node) + "' claims an array of " +
                                     count_text(count) + " values in " + count_text(stored) +
                                     " compressed bytes, more than they can inflate to");
                return file_->skip(stored) == stored;
            }
            default: return false;
        }
    }
    ByteReader* file_;
    unsigned long long size_;
    const std::string& where_;
    bool wide_ = false;
};

// An ASCII FBX file's arrays state their length ("Vertices: *72 {"), which
// Assimp makes room for first; each value takes at least a byte.
void check_ascii_fbx(ByteReader* file, const std::string& head, unsigned long long size, const std::string& where) {
    bool quoted = false, comment = false;
    unsigned long long line = 1;
    unsigned depth = 0;
    auto nest = [&](int brace) {
        depth = brace == '}' ? depth - std::min(depth, 1u) : depth + 1;
        if (depth > max_nesting)
            throw UsageError(where + ": line " + count_text(line) + ": its FBX " + nesting_refusal());
    };
    size_t at = 0;
    auto next = [&]() { return at < head.size() ? static_cast<unsigned char>(head[at++]) : file->next(); };
    for (int c; (c = next()) >= 0;) {
        if (c == '\n') {
            ++line;
            quoted = comment = false;
        } else if (comment) {
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ';') {
            comment = true;
        } else if (!quoted && (c == '{' || c == '}')) {
            nest(c);
        } else if (!quoted && c == '*') {
            unsigned long long n = 0;
            int digit;
            bool any = false;
            while ((digit = next()) >= '0' && digit <= '9') {
                any = true;
                n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(digit - '0'), ~0ull / 20);
            }
            if (any && n > size)
                throw UsageError(where + ": line " + count_text(line) + ": an FBX array claims " + count_text(n) +
                                 " values, more than the file's " + count_text(size) + " bytes hold");
            if (digit == '\n') ++line, quoted = false;
            if (digit == '"') quoted = true;
            if (digit == '{' || digit == '}') nest(digit);
        }
    }
}

void check_fbx(ByteReader* file, unsigned long long size, const std::string& where) {
    static const char binary[] = "Kaydara FBX Binary  ";
    unsigned char head[27];
    size_t got = file->take(head, sizeof head);
    if (got == sizeof head && memcmp(head, binary, sizeof binary - 1) == 0) {
        FbxWalk(file, size, where).run(head);
        return;
    }
    check_ascii_fbx(file, std::string(reinterpret_cast<const char*>(head), got), size, where);
}

}  // namespace

void check_model_claims(ByteReader* file, unsigned long long file_size, const std::string& extension,
                        const std::string& folder, const std::string& where, const std::function<bool()>& stop) {
    if (extension == ".ply") check_ply(file, file_size, where);
    if (extension == ".obj") check_obj(file, where);
    if (extension == ".fbx") check_fbx(file, file_size, where);
    if (extension == ".gltf" || extension == ".glb") check_gltf(file, file_size, extension == ".glb", folder, stop, where);
}

}  // namespace preview

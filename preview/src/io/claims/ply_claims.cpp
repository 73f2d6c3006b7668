// A PLY file's header and the lists it holds, held to what the file can
// hold and the preview takes.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "common/errors.h"
#include "io/claims/claims.h"
#include "io/model_reader.h"
#include "io/ply_types.h"
#include "scene/mesh.h"

namespace preview {
namespace claims {

namespace {

// Assimp's PLY reader runs past a header that does not end (or loops on
// it), so a PLY file's header must end within its first bytes.
constexpr size_t max_ply_header = 1u << 20;

// The bytes of one PLY scalar type, 0 for a name that is none.
size_t ply_type_size(const std::string& type) { return ply::type_size(ply::type_named(type)); }
bool ply_type_signed(const std::string& type) { return ply::is_signed(ply::type_named(type)); }
bool ply_type_float(const std::string& type) { return ply::is_float(ply::type_named(type)); }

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
        throw UsageError(where + ": PLY " + which + " has a list of " + count_text(length) + " values");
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
                                         count_text(corner) + ", which is not one of its " +
                                         count_text(vertices) + " vertices");
                }
                if (!(face && p.integer)) w += static_cast<size_t>(length);
            }
        }
    }
}

}  // namespace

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

}  // namespace claims
}  // namespace preview

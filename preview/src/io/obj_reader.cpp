// An OBJ file's lines of vertices, UVs, normals and triangles. Assimp gives
// every face corner a vertex of its own, in the order of the faces (and of
// its objects, which PreTransformVertices joins into one mesh when they
// share the default material); the joining then makes them one list.
#include "io/obj_reader.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include <assimp/fast_atof.h>

#include "common/number_text.h"
#include "common/errors.h"
#include "io/joined_vertices.h"
#include "io/model_claims.h"
#include "io/model_reader.h"

namespace preview {

namespace {

// What Assimp's number parser throws for a word that is no number.
struct NotANumber {
    template <typename... Parts>
    explicit NotANumber(Parts&&...) {}
};

struct Word {
    const char* at;
    size_t size;
    template <size_t n>
    bool is(const char (&text)[n]) const { return size == n - 1 && memcmp(at, text, n - 1) == 0; }
};

// A coordinate as Assimp reads it: a word that starts as a number does
// (Assimp counts only those) and that its parser reads whole.
bool coordinate(const Word& w, float* value) {
    char text[64];
    if (w.size == 0 || w.size >= sizeof text) return false;
    char first = w.at[0];
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+')) return false;
    memcpy(text, w.at, w.size);
    text[w.size] = '\0';
    try {
        const char* end = Assimp::fast_atoreal_move<float, NotANumber>(text, *value);
        return end == text + w.size;
    } catch (const NotANumber&) {
        return false;
    }
}

// A corner's index, counted from 1: digits only, no leading zero.
bool index_word(const char* at, size_t size, uint32_t* value) {
    if (size == 0 || size > 9 || at[0] == '0') return false;
    uint32_t n = 0;
    for (size_t i = 0; i < size; ++i) {
        if (at[i] < '0' || at[i] > '9') return false;
        n = 10 * n + static_cast<uint32_t>(at[i] - '0');
    }
    *value = n - 1;
    return true;
}

// A corner "v", "v/t", "v/t/n" or "v//n"; `form` says which parts it has
// (1: a UV, 2: a normal).
bool corner(const Word& w, uint32_t out[3], int* form) {
    const char* end = w.at + w.size;
    const char* slash = static_cast<const char*>(memchr(w.at, '/', w.size));
    if (slash == nullptr) {
        *form = 0;
        return index_word(w.at, w.size, &out[0]);
    }
    if (!index_word(w.at, static_cast<size_t>(slash - w.at), &out[0])) return false;
    const char* second = slash + 1;
    const char* slash2 = static_cast<const char*>(memchr(second, '/', static_cast<size_t>(end - second)));
    if (slash2 == nullptr) {
        *form = 1;
        return index_word(second, static_cast<size_t>(end - second), &out[1]);
    }
    bool uv = slash2 > second;
    if (uv && !index_word(second, static_cast<size_t>(slash2 - second), &out[1])) return false;
    *form = (uv ? 1 : 0) | 2;
    return index_word(slash2 + 1, static_cast<size_t>(end - slash2 - 1), &out[2]);
}

}  // namespace

bool read_plain_obj(const ReadSome& read, const std::string& where, MeshData* data) {
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> corners;  // vertex, UV, normal, three a face
    // Assimp's object for faces before any o line.
    std::set<std::string> objects = {"defaultobject"};
    int form = -1;
    Word words[5];
    // The claims check, on the lines as they are read.
    ObjNumberCheck check(where);
    auto take_line = [&](const char* line, const char* stop) {
        if (line == stop || *line == '#') {
            // Line ends and continued lines inside a comment are Assimp's.
            for (const char* at = line; at < stop; ++at)
                if (*at == '\r' || *at == '\\' || *at == '\f' || *at == '\0') return false;
            check.plain_line(nullptr, 0);
            return true;
        }
        // The words of the line, at most five.
        int count = 0;
        for (const char* at = line; at < stop;) {
            char c = *at;
            if (c == ' ' || c == '\t') {
                ++at;
                continue;
            }
            // Line ends, continued lines and other spaces Assimp reads by
            // rules of its own.
            if (c == '\r' || c == '\\' || c == '\f' || c == '\v' || c == '\0') return false;
            if (count == 5) return false;
            const char* start = at;
            while (at < stop && *at != ' ' && *at != '\t' && *at != '\r' && *at != '\\' && *at != '\f' && *at != '\v' &&
                   *at != '\0')
                ++at;
            words[count++] = {start, static_cast<size_t>(at - start)};
        }
        // Assimp passes over a line that starts with a space.
        if (count == 0 || words[0].at != line) return false;
        const Word& kind = words[0];
        if (kind.is("v") || kind.is("vn")) {
            float xyz[3];
            if (count != 4 || !coordinate(words[1], &xyz[0]) || !coordinate(words[2], &xyz[1]) ||
                !coordinate(words[3], &xyz[2]))
                return false;
            (kind.is("v") ? positions : normals).insert((kind.is("v") ? positions : normals).end(), xyz, xyz + 3);
        } else if (kind.is("vt")) {
            float uv[2];
            if (count != 3 || !coordinate(words[1], &uv[0]) || !coordinate(words[2], &uv[1])) return false;
            // Assimp takes a UV that is not finite as 0.
            for (float& x : uv)
                if (!isfinite(x)) x = 0;
            uvs.insert(uvs.end(), uv, uv + 2);
        } else if (kind.is("f")) {
            if (count != 4) return false;  // a polygon: Assimp's to triangulate
            for (int k = 1; k < 4; ++k) {
                uint32_t c[3] = {0, 0, 0};
                int here = 0;
                if (!corner(words[k], c, &here)) return false;
                // One form throughout; a UV's index read as one only once
                // there are UVs, as Assimp reads it.
                if ((form >= 0 && here != form) || ((here & 1) && uvs.empty())) return false;
                form = here;
                corners.insert(corners.end(), c, c + 3);
            }
        } else if (kind.is("o")) {
            // Objects of the default material, each named once, follow each
            // other in Assimp's one mesh.
            if (count != 2 || !objects.insert(std::string(words[1].at, words[1].size)).second) return false;
        } else if (!kind.is("s")) {
            return false;
        }
        std::string_view line_words[5];
        for (int i = 0; i < count; ++i) line_words[i] = {words[i].at, words[i].size};
        check.plain_line(line_words, static_cast<size_t>(count));
        return true;
    };
    // The text a part at a time, each line whole: the file is never held
    // whole beside the lists made of it.
    std::vector<char> buffer(1u << 20);
    size_t held = 0;
    for (bool ended = false; !ended;) {
        size_t got = read(reinterpret_cast<unsigned char*>(buffer.data()) + held, buffer.size() - held);
        ended = got == 0;
        held += got;
        const char* at = buffer.data();
        const char* end = at + held;
        while (at < end) {
            const char* stop = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
            if (stop == nullptr && !ended) break;
            if (stop == nullptr) stop = end;
            if (!take_line(at, stop)) return false;
            at = stop + 1;
        }
        size_t left = at < end ? static_cast<size_t>(end - at) : 0;
        if (!ended && left == buffer.size()) return false;  // a line of 1 MiB or more: Assimp's
        memmove(buffer.data(), at < end ? at : end, left);
        held = left;
    }
    std::vector<char>().swap(buffer);
    size_t vertices = positions.size() / 3, triangles = corners.size() / 9;
    if (triangles == 0 || vertices == 0) return false;
    if (triangles > max_mesh_triangles)
        throw UsageError(where + ": " + count_text(triangles) + " triangles, more than the " +
                         count_text(max_mesh_triangles) + " the preview takes");
    bool has_uvs = (form & 1) != 0, has_normals = (form & 2) != 0 && !normals.empty();
    for (size_t i = 0; i < corners.size(); i += 3) {
        if (corners[i] >= vertices) return false;  // Assimp's to refuse
        if (has_uvs && corners[i + 1] >= uvs.size() / 2) return false;
        if ((form & 2) && corners[i + 2] >= normals.size() / 3) return false;
    }
    VertexJoiner joiner(3 * triangles);
    std::vector<uint32_t> indices(3 * triangles);
    const size_t block = 1024;
    JoinKey keys[block];
    for (size_t start = 0; start < indices.size(); start += block) {
        size_t n = std::min(block, indices.size() - start);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t* c = &corners[3 * (start + i)];
            const float* p = &positions[3 * c[0]];
            JoinKey& key = keys[i];
            key = {{p[0], p[1], p[2]}, {0, 0, 0}, {0, 0, 0}};
            if (has_normals) memcpy(key.n, &normals[3 * c[2]], sizeof key.n);
            if (has_uvs) memcpy(key.t, &uvs[2 * c[1]], 2 * sizeof(float));
        }
        joiner.add_all(keys, n, &indices[start]);
    }
    std::vector<uint32_t>().swap(corners);
    *data = joiner.finish(std::move(indices), has_normals, has_uvs);
    return true;
}

bool read_plain_obj(const unsigned char* bytes, size_t size, const std::string& where, MeshData* data) {
    size_t at = 0;
    return read_plain_obj(
        [&](unsigned char* out, size_t capacity) {
            size_t n = std::min(capacity, size - at);
            memcpy(out, bytes + at, n);
            at += n;
            return n;
        },
        where, data);
}

}  // namespace preview

// An OBJ file's numbers and counts, read as the text comes, and its
// material libraries' materials.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "io/claims/claims.h"
#include "io/model_reader.h"
#include "scene/mesh.h"

namespace preview {

// Counts what an OBJ text asks for as it streams past and throws UsageError when a limit is
// exceeded, keeping only counters, the current word and a set of material name hashes. Bytes enter
// through feed, which undoes line joins, and go to take, which cuts them into words; lines split
// beforehand enter through plain_line. Both routes meet in take_word, which classifies a line by
// its first word, and in end_line, which checks the totals and resets the line's state. That state
// outlives each call, so finish must follow the last bytes. Material libraries have their own
// scan, which returns its complaint instead of throwing.
void ObjNumberCheck::end_word() { take_word(word_); }

void ObjNumberCheck::take_word(std::string_view word) {
    in_word_ = false;
    ++words_;
    if (words_ == 1) {
        kind_ = word == "v"                 ? vertex
                : word == "vt"              ? uv
                : word == "vn"              ? normal
                : word == "f"               ? face
                : word == "l" || word == "p" ? line_or_point
                : word == "usemtl"          ? material
                : word == "o"               ? object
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
        // words_ includes the leading "f", so this line's corners are words_ - 1, while corners_
        // runs over the whole file.
        if (words_ - 1 > max_polygon_corners)
            throw UsageError(where_ + ": line " + count_text(line_) + ": a polygon of more than the " +
                             count_text(max_polygon_corners) + " corners the preview triangulates");
    } else if (word.find_first_not_of("0123456789.+-") != std::string_view::npos) {
        // A word of digits, points and signs only is finite, or no number.
        char text[65];
        // Both callers cut a word to 64 bytes, which with the terminator just fills text. A new
        // caller must keep to that.
        memcpy(text, word.data(), word.size());
        text[word.size()] = '\0';
        char* end = nullptr;
        double value = strtod(text, &end);
        // "1e999" overflows to infinity and "nan" parses as a number, so both are refused; "abc"
        // leaves end at text and passes.
        if (end != text && !isfinite(value))
            throw UsageError(where_ + ": line " + count_text(line_) + ": the vertex coordinate '" +
                             std::string(text, static_cast<size_t>(end - text)) + "' is not a finite number");
    }
    // word may be a view of word_ itself, so this clearing has to come after its last use.
    word_.clear();
}

void ObjNumberCheck::end_line() {
    if (in_word_ && !skip_) end_word();
    // A bare usemtl has no name bytes and adds nothing. A name used again gives the same hash,
    // which the set holds once.
    if (naming_ && name_bytes_ > 0) {
        materials_.insert(name_hash_);
        if (materials_.size() > max_obj_materials)
            throw UsageError(where_ + ": line " + count_text(line_) + ": more than the " +
                             count_text(max_obj_materials) + " materials (usemtl names) the preview takes");
    }
    naming_ = false;
    // A polygon of n corners makes n - 2 triangles, and words_ is n + 1: "f 1 2 3 4" has five
    // words and adds 2. Shorter faces add none.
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
                // After a backslash and \r, \0 or \f, the bytes up to and including the next \n
                // are dropped. A \n directly after the backslash completes the join at once. No
                // space is put in, so a word can run on across the join.
                joining_ = c != '\n';
                if (c == '\n') ++line_;
                continue;
            }
            // The held backslash was an ordinary character. The current byte is still handled
            // below, and may be a backslash that starts a new join.
            take('\\');
        }
        if (c == '\\') backslash_ = true;
        else take(c);
    }
}

void ObjNumberCheck::take(char c) {
    if (c == '\n' || c == '\r' || c == '\0' || c == '\f') {
        end_line();
        // Only \n advances the line number, so \r\n, which ends a line and then an empty one,
        // counts once.
        if (c == '\n') ++line_;
    } else if (naming_) {
        bool space = c == ' ' || c == '\t' || c == '\v';
        if (space) {
            name_spaces_ += name_bytes_ > 0;  // inside the name, if more follows
            return;
        }
        // Blanks are hashed only once a further name byte follows, so trailing ones never count.
        // Each is hashed as a space, so a tab and a space inside a name give the same material.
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
        // Bytes past the 64th are dropped, which keeps the word within take_word's buffer.
        if (word_.size() < 64) word_ += c;
    }
}

void ObjNumberCheck::plain_line(const std::string_view* words, size_t count) {
    for (size_t i = 0; i < count && !skip_; ++i) {
        take_word(words[i].substr(0, 64));
    }
    // take_word has already cleared in_word_, so end_line does not take the last word a second
    // time.
    end_line();
    ++line_;
}

void ObjNumberCheck::finish() {
    // A backslash at the very end has no line to join and counts as a character of the last word.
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
            // Added after the check, so that a complaint names the line holding the newmtl too
            // many.
            line += c == '\n';
            first.clear();
            in_first = true;
            started = false;
        } else if (c == ' ' || c == '\t') {
            if (started) in_first = false;
        } else if (in_first) {
            started = true;
            // The seventh byte keeps a longer word such as "newmtlx" from passing for "newmtl".
            if (first.size() < 7) first += static_cast<char>(c);
        }
    }
    // A last line without a line end has not been counted in the loop.
    if (first == "newmtl" && ++materials > max_obj_materials)
        return name + ": line " + count_text(line) + ": more than the " + count_text(max_obj_materials) +
               " materials (newmtl lines) the preview takes";
    return "";
}

namespace claims {

void check_obj(ByteReader* file, const std::string& where) {
    ObjNumberCheck check(where);
    unsigned char part[1u << 16];
    while (size_t n = file->take(part, sizeof part)) check.feed(part, n);
    // Counts and checks a last line that has no line end; after a finished line it adds nothing.
    check.finish();
}

}  // namespace claims
}  // namespace preview

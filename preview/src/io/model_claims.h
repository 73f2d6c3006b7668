// What a model file states about its own size, held against its bytes and
// the preview's limits before Assimp reads it: Assimp allocates what a file
// claims before it finds that the file cannot hold it. Built only where the
// build reads models.
#ifndef GLINTWORK_PREVIEW_MODEL_CLAIMS_H
#define GLINTWORK_PREVIEW_MODEL_CLAIMS_H

#include <stddef.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace preview {

// A file read front to back a part at a time: `read` fills up to `size`
// bytes and returns how many (0 at the end); it throws on an error.
class ByteReader {
public:
    explicit ByteReader(std::function<size_t(unsigned char*, size_t)> read) : read_(std::move(read)) {}
    // The next byte, or -1 at the end.
    int next() {
        if (at_ == end_ && !refill()) return -1;
        return buffer_[at_++];
    }
    // Up to `size` bytes; fewer only at the end.
    size_t take(unsigned char* out, size_t size);
    // Passes over up to `size` bytes; returns how many there were.
    unsigned long long skip(unsigned long long size);
    unsigned long long offset() const { return consumed_ - (end_ - at_); }

private:
    bool refill();
    std::function<size_t(unsigned char*, size_t)> read_;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(1u << 16);
    size_t at_ = 0, end_ = 0;
    unsigned long long consumed_ = 0;
};

// Whether `file`, its links followed, is inside the folder `root` (a
// canonical path): what a model may name of the files beside it.
bool within_folder(const std::filesystem::path& root, const std::filesystem::path& file);

// The claims of a model file of this extension and `file_size` bytes, read
// from its start; throws UsageError starting with `where`. `folder` is where
// the files a glTF names are looked for ("" for a model from memory, which
// may name none). It runs in the model reader's child, under its limits.
void check_model_claims(ByteReader* file, unsigned long long file_size, const std::string& extension,
                        const std::string& folder, const std::string& where);

// Assimp drops an OBJ vertex coordinate written as "nan" (its reader skips
// what it cannot take as a number), so such a file would render another
// model; and it holds every face line as an object of its own, so the
// faces, their corners and the vertex lines are counted against the limits.
// This reads the OBJ text as it comes, in pieces of any size, and throws
// UsageError starting with `where` (and the line) at the first vertex
// coordinate that is not a finite number, the first face beyond the limits
// or, at the end, counts beyond them. Assimp takes some 35 KB for each
// material an OBJ names and time of the order of its objects squared, so
// those are counted too.
// Materials an OBJ's usemtl lines or its material library's newmtl lines
// name, and the objects of its o lines: at most these.
constexpr unsigned long long max_obj_materials = 4096;
constexpr unsigned long long max_obj_objects = 65536;

// A material library (.mtl) held to max_obj_materials: the refusal, after
// "<where>: ", or "".
std::string check_material_library(ByteReader* file, const std::string& name);

class ObjNumberCheck {
public:
    explicit ObjNumberCheck(std::string where) : where_(std::move(where)) {}
    void feed(const unsigned char* bytes, size_t size);
    void finish();
    // A whole line of `count` words, as a reader split it that takes only
    // lines of no comment, usemtl, continued line, line end, \v or \f inside
    // and no space before the first word: the same counts and refusals as its
    // bytes and \n fed, without a second pass over the text.
    void plain_line(const std::string_view* words, size_t count);

private:
    void take(char c);
    void end_word();
    void take_word(std::string_view word);  // its first 64 bytes at most
    void end_line();
    std::string where_;
    unsigned long long line_ = 1;
    unsigned long long words_ = 0;  // on this line so far
    enum Kind { other, vertex, uv, normal, face, line_or_point, material, object } kind_ = other;
    bool skip_ = false;     // the rest of the line is not looked at
    std::string word_;      // its first bytes: enough to tell nan, inf and overflow
    bool in_word_ = false;
    bool backslash_ = false;  // the last byte, taken once the next tells what it is
    bool joining_ = false;    // a continued line's end, passed over to its \n
    // A usemtl line's name, its bytes hashed as they come: Assimp's name
    // is the rest of the line, its spaces at either end left out.
    bool naming_ = false;
    unsigned long long name_hash_ = 0, name_bytes_ = 0, name_spaces_ = 0;
    std::unordered_set<unsigned long long> materials_;
    unsigned long long objects_ = 0;
    unsigned long long vertices_ = 0, uvs_ = 0, normals_ = 0, faces_ = 0, corners_ = 0, triangles_ = 0;
};

}  // namespace preview

#endif

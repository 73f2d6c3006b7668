// The claims of a model file held against its bytes and the preview's
// limits before Assimp sees them: what the formats' checks (claims/) share,
// and the choice among them.
#include "io/model_claims.h"

#include <string.h>

#include <algorithm>
#include <filesystem>

#include "io/claims/claims.h"
#include "io/model_formats.h"

namespace preview {

// Call this only once at_ has reached end_, since bytes still in the buffer would be lost.
// consumed_ counts what was read in, not what was handed out, so offset() subtracts the unread
// rest.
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
        // The minimum is taken in 64 bits, so a size beyond size_t is not cut short before the
        // comparison; the result fits, being no more than the buffer holds.
        size_t n = static_cast<size_t>(std::min<unsigned long long>(size - passed, end_ - at_));
        at_ += n;
        passed += n;
    }
    return passed;
}

bool within_folder(const std::filesystem::path& root, const std::filesystem::path& file) {
    std::error_code error;
    // Resolving fails for a file that does not exist, so a missing file counts as outside.
    std::filesystem::path target = std::filesystem::canonical(file, error);
    if (error) return false;
    // Whole path components are compared, not characters: under root /a/b, /a/b/x passes while
    // /a/bc/x differs at "bc". The root itself is refused, as nothing of the target is left after
    // it.
    auto mismatch = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return mismatch.first == root.end() && mismatch.second != target.end();
}

namespace claims {

std::string nesting_refusal() {
    return "nests deeper than the " + count_text(max_nesting) + " levels the preview reads";
}

std::string printable(std::string text, size_t longest) {
    // The cut comes before the dots, so the result can be three bytes longer than `longest`.
    if (text.size() > longest) text = text.substr(0, longest) + "...";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return text;
}

unsigned long long little_endian(const unsigned char* bytes, size_t size) {
    unsigned long long v = 0;
    // Goes from the last byte down: 0x34 0x12 gives 0x12, then 0x1234. Beyond eight bytes the
    // highest would be shifted out.
    for (size_t i = size; i-- > 0;) v = v << 8 | bytes[i];
    return v;
}

}  // namespace claims

void check_model_claims(ByteReader* file, unsigned long long file_size, const std::string& extension,
                        const std::string& folder, const std::string& where) {
    const ModelFormat* format = model_format(extension);
    if (format == nullptr) return;
    switch (*format) {
    case ModelFormat::ply: claims::check_ply(file, file_size, where); return;
    case ModelFormat::obj: claims::check_obj(file, where); return;
    case ModelFormat::fbx: claims::check_fbx(file, file_size, where); return;
    case ModelFormat::gltf: claims::check_gltf(file, file_size, false, folder, where); return;
    case ModelFormat::glb: claims::check_gltf(file, file_size, true, folder, where); return;
    }
}

}  // namespace preview

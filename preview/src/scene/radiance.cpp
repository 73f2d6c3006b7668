/*
 * Turns the bytes of a Radiance .hdr picture into three floats per pixel, rows in the order the
 * data holds them. The work runs strictly forward over one cursor: header lines up to an empty
 * one, the resolution line, checks of the claimed size, then the scanlines, flat or run-length
 * encoded. The pixel buffer is allocated only after those size checks pass. A failing step writes
 * its message to the caller's string and returns false, and the caller's image then stays empty.
 */
#include "scene/radiance.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>

#include "common/number_text.h"

namespace preview {

namespace {

// Run-length encoding is only for widths in [8, 32768); other widths are
// always flat.
bool encodable_width(long long width) { return width >= 8 && width < 32768; }

// A forward cursor over bytes it borrows, so the data must outlive it. Copying it copies the
// position, and the two copies then advance independently.
class Input {
public:
    Input(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    size_t left() const { return size_ - at_; }
    const unsigned char* data_at() const { return data_ + at_; }
    // Does no bounds check: the caller compares left() with n first, otherwise at_ would pass
    // size_ and left() would wrap to a huge count.
    const unsigned char* take(size_t n) {
        const unsigned char* p = data_ + at_;
        at_ += n;
        return p;
    }
    // One line without its newline; false when the data ends first.
    bool line(std::string* text) {
        // Only '\n' ends a line, so a '\r' before it stays in the text and the exact comparisons
        // made on header lines fail. Without a newline the cursor does not move.
        const unsigned char* begin = data_ + at_;
        const unsigned char* end = std::find(begin, data_ + size_, '\n');
        if (end == data_ + size_) return false;
        text->assign(begin, end);
        at_ += static_cast<size_t>(end - begin) + 1;
        return true;
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
};

// An optionally negative decimal, saturated far beyond any limit.
bool parse_size(const std::string& text, size_t* at, long long* value) {
    // The sign is accepted so that a negative size gets a message of its own instead of failing as
    // an unknown layout.
    bool negative = *at < text.size() && text[*at] == '-';
    if (negative) ++*at;
    size_t first = *at;
    long long v = 0;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
        // Clamping after each digit keeps v * 10 + 9 near 1e13 at most, far inside long long,
        // however many digits follow.
        v = std::min(v * 10 + (text[*at] - '0'), 1000000000000LL);
        ++*at;
    }
    if (*at == first) return false;
    *value = negative ? -v : v;
    return true;
}

// Moves *at past the word when it matches. After a mismatch *at is left partway, so the parse
// cannot be resumed from there.
bool expect(const std::string& text, size_t* at, const char* word) {
    for (const char* c = word; *c != '\0'; ++c, ++*at)
        if (*at >= text.size() || text[*at] != *c) return false;
    return true;
}

// Scales by a power of two: exact for every byte pair.
void convert(const unsigned char* rgbe, float* rgb) {
    // A zero exponent byte means black, whatever the other three bytes hold.
    if (rgbe[3] == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    // 136 is the exponent's bias of 128 plus 8 for the mantissa bytes being fractions of 256.
    // Bytes 128, 64, 0 with exponent 129 scale by 2^-7 and give 1.0, 0.5, 0.
    float scale = static_cast<float>(ldexp(1.0, rgbe[3] - 136));
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(rgbe[c]) * scale;
}


bool fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
}

// Reads the scanlines into rgb, which must have room for 3 * width * height floats. It works on
// its own copy of the cursor, so what is left over afterwards is known from its `in` alone.
struct Decoder {
    Input in;
    int width, height;
    float* rgb;
    std::string* error;

    std::string scanline(int row) const {
        return "scanline " + count_text(row + 1) + " of " + count_text(height);
    }
    bool ends(int row) { return fail(error, "ends in " + scanline(row)); }

    bool flat(int from_row) {
        for (int row = from_row; row < height; ++row) {
            if (in.left() < 4 * static_cast<size_t>(width)) return ends(row);
            const unsigned char* p = in.take(4 * static_cast<size_t>(width));
            for (int x = 0; x < width; ++x)
                convert(p + 4 * x, rgb + 3 * (static_cast<size_t>(row) * width + x));
        }
        return true;
    }

    bool encoded(std::vector<unsigned char>* line) {
        for (int row = 0; row < height; ++row) {
            if (in.left() < 4) return ends(row);
            // Looked at without being consumed: if these bytes are no mark, flat(0) must read them
            // again as the first pixel.
            const unsigned char* mark = in.data_at();
            if (mark[0] != 2 || mark[1] != 2 || (mark[2] & 0x80) != 0) {
                // A file is encoded from its first scanline or not at all.
                if (row == 0) return flat(0);
                return fail(error, scanline(row) + " is not run-length encoded");
            }
            in.take(4);
            // High byte first: 4, 0 is 1024. The test of the top bit above keeps this below 32768.
            int length = (mark[2] << 8) | mark[3];
            if (length != width)
                return fail(error, scanline(row) + " is " + count_text(length) +
                                       " pixels long, the image " + count_text(width));
            // The four channels are stored one after another, each a full width long; they are
            // interleaved again in `line`. Since each channel fills exactly width entries, nothing
            // of the previous row survives in the reused buffer.
            for (int channel = 0; channel < 4; ++channel) {
                int x = 0;
                while (x < width) {
                    if (in.left() < 1) return ends(row);
                    int count = *in.take(1);
                    // 131 is a run of 3, one value repeated; 128 is still a dump, of 128 literal
                    // bytes. The longest run is 255 - 128 = 127.
                    bool run = count > 128;
                    if (run) count -= 128;
                    if (count == 0) return fail(error, scanline(row) + " has a dump of length 0");
                    // Keeps the writes below inside `line`; a run may not continue into the next
                    // channel or row.
                    if (count > width - x)
                        return fail(error, scanline(row) + " has a " + (run ? "run" : "dump") +
                                               " of " + count_text(count) + " past its end");
                    if (in.left() < (run ? 1u : static_cast<size_t>(count))) return ends(row);
                    if (run) {
                        unsigned char value = *in.take(1);
                        for (int i = 0; i < count; ++i) (*line)[4 * (x + i) + channel] = value;
                    } else {
                        const unsigned char* p = in.take(static_cast<size_t>(count));
                        for (int i = 0; i < count; ++i) (*line)[4 * (x + i) + channel] = p[i];
                    }
                    x += count;
                }
            }
            for (int x = 0; x < width; ++x)
                convert(line->data() + 4 * x, rgb + 3 * (static_cast<size_t>(row) * width + x));
        }
        return true;
    }
};

}  // namespace

bool decode_radiance(const unsigned char* data, size_t size, const RadianceLimits& limits,
                     Image* image, std::string* error) {
    *image = Image();
    Input in(data, size);
    std::string text;
    if (!in.line(&text) || (text != "#?RADIANCE" && text != "#?RGBE"))
        return fail(error, "not a Radiance .hdr image (no #?RADIANCE line)");
    bool rgbe = false;
    // Header lines other than FORMAT= are passed over without effect.
    while (true) {
        if (!in.line(&text)) return fail(error, "ends in its header");
        if (text.empty()) break;
        if (text.find('\0') != std::string::npos) return fail(error, "has a NUL byte in its header");
        if (text.compare(0, 7, "FORMAT=") == 0) {
            if (text != "FORMAT=32-bit_rle_rgbe")
                return fail(error, "has pixel format '" + text.substr(7, 40) +
                                       "', not 32-bit_rle_rgbe");
            rgbe = true;
        }
    }
    if (!rgbe) return fail(error, "has no FORMAT=32-bit_rle_rgbe line");

    if (!in.line(&text)) return fail(error, "ends before its resolution line");
    long long width = 0, height = 0;
    size_t at = 0;
    bool layout = expect(text, &at, "-Y ") && parse_size(text, &at, &height) &&
                  expect(text, &at, " +X ") && parse_size(text, &at, &width) && at == text.size();
    if (!layout) {
        // Other orientations are valid Radiance but not read here.
        return fail(error, "has resolution line '" + text.substr(0, 40) +
                               "', not '-Y height +X width'");
    }
    if (height < 0) return fail(error, "has height " + count_text(height) + ": it must be positive");
    if (width < 0) return fail(error, "has width " + count_text(width) + ": it must be positive");
    if (width == 0 || height == 0)
        return fail(error, "has no pixels (" + count_text(width) + " x " + count_text(height) + ")");

    // The least data the claimed size needs: flat pixels, or for encoded
    // scanlines their mark and the longest runs.
    uint64_t least = encodable_width(width)
                         ? static_cast<uint64_t>(height) * (4 + 4 * 2 * ((width + 126) / 127))
                         : static_cast<uint64_t>(height) * static_cast<uint64_t>(width) * 4;
    // At width 1024 a channel needs at least 9 runs of two bytes, so a row takes 4 + 4 * 2 * 9 =
    // 76 bytes. The bound also holds for flat data at encodable widths, which is larger: 4096
    // bytes here.
    if (in.left() < least) {
        return fail(error, "claims " + count_text(width) + " x " + count_text(height) +
                               " pixels, more than its " + count_text(static_cast<long long>(in.left())) +
                               " bytes of pixel data can hold");
    }
    // The product is evaluated only when both sides are within their own limits.
    if (width > limits.max_width || height > limits.max_height ||
        width * height > limits.max_pixels) {
        return fail(error, "is " + count_text(width) + " x " + count_text(height) +
                               " pixels, beyond the limit of " + count_text(limits.max_width) +
                               " wide, " + count_text(limits.max_height) + " high and " +
                               count_text(limits.max_pixels) + " pixels");
    }

    // Filled apart from *image, which is assigned only once everything has been read.
    Image decoded;
    decoded.width = static_cast<int>(width);
    decoded.height = static_cast<int>(height);
    decoded.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0f);
    Decoder decoder{in, decoded.width, decoded.height, decoded.rgb.data(), error};
    std::vector<unsigned char> line;
    bool ok;
    if (encodable_width(width)) {
        line.assign(4 * static_cast<size_t>(width), 0);
        ok = decoder.encoded(&line);
    } else {
        ok = decoder.flat(0);
    }
    if (!ok) return false;
    // The scanlines must use up the data exactly.
    if (decoder.in.left() != 0) {
        return fail(error, "has " + count_text(static_cast<long long>(decoder.in.left())) +
                               " bytes after its last scanline");
    }
    *image = std::move(decoded);
    return true;
}

}  // namespace preview

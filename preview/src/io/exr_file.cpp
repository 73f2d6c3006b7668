// OpenEXR through its own library (libopenexr-dev on Linux, Debian's source
// built by scripts/build-windows-deps for Windows), in memory both ways: the
// encoded bytes go to the output's temporary-and-rename path like the other
// formats, and a file is read whole, within a size limit, before OpenEXR
// parses it.
#include "io/exr_file.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <Iex.h>
#include <Imath/half.h>

#include "common/number_text.h"
#include "common/errors.h"
#include "common/preview_limits.h"
#include "platform/platform.h"

namespace preview {

namespace {

// An environment file is read whole: up to the largest environment in
// uncompressed float, and its header.
constexpr size_t max_exr_file_bytes = static_cast<size_t>(12 * limits::max_environment_pixels) + (1u << 20);
// Decoded float RGB allowed for any file, and, beyond that, per byte of the
// file: lossless compression of real images stays far below this ratio.
constexpr uint64_t small_image_bytes = 256u * 1024u * 1024u;
constexpr uint64_t max_expansion = 1024;
constexpr uint64_t max_image_bytes = 4ull * 1024u * 1024u * 1024u;

class MemoryOutput : public Imf::OStream {
public:
    explicit MemoryOutput(const std::string& name) : Imf::OStream(name.c_str()) {}
    void write(const char c[], int n) override {
        size_t end = position_ + static_cast<size_t>(n);
        if (end > bytes.size()) bytes.resize(end);
        std::copy(c, c + n, bytes.begin() + static_cast<ptrdiff_t>(position_));
        position_ = end;
    }
    uint64_t tellp() override { return position_; }
    void seekp(uint64_t position) override { position_ = static_cast<size_t>(position); }
    std::vector<unsigned char> bytes;

private:
    size_t position_ = 0;
};

class MemoryInput : public Imf::IStream {
public:
    MemoryInput(const std::string& name, const unsigned char* bytes, size_t size)
        : Imf::IStream(name.c_str()), bytes_(bytes), size_(size) {}
    bool read(char c[], int n) override {
        if (n < 0 || position_ > size_ || static_cast<size_t>(n) > size_ - position_)
            throw IEX_NAMESPACE::InputExc("the file ends early");
        std::copy(bytes_ + position_, bytes_ + position_ + n, c);
        position_ += static_cast<size_t>(n);
        return position_ < size_;
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override { position_ = static_cast<size_t>(std::min<uint64_t>(position, size_ + 1)); }

private:
    const unsigned char* bytes_;
    size_t size_;
    size_t position_ = 0;
};

std::string first_line(std::string text) {
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

bool drop_suffix(std::string* text, const char* suffix) {
    size_t n = strlen(suffix);
    if (text->size() < n || text->compare(text->size() - n, n, suffix) != 0) return false;
    text->resize(text->size() - n);
    return true;
}

// OpenEXR quotes the stream's name into its messages ("Error reading pixel
// data from image file "sky.exr". the file ends early"); the caller names
// the file before the reason, so the reason reads "error reading pixel
// data: the file ends early".
std::string without_name(std::string text, const std::string& name) {
    const std::string quoted = "\"" + name + "\"";
    for (size_t at; !name.empty() && (at = text.find(quoted)) != std::string::npos;) {
        std::string before = text.substr(0, at), after = text.substr(at + quoted.size());
        while (!before.empty() && before.back() == ' ') before.pop_back();
        if (!drop_suffix(&before, " image file")) drop_suffix(&before, " file");
        for (const char* joint : {" from", " of", " in", " to"})
            if (drop_suffix(&before, joint)) break;
        size_t rest = after.find_first_not_of(". ");
        after = rest == std::string::npos ? "" : after.substr(rest);
        text = before.empty() ? after : after.empty() ? before : before + ": " + after;
    }
    if (!text.empty()) text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// OpenEXR makes room for what a file's header claims before it reads it
// (an attribute's size, a preview image's pixels, the chunk offset table, a
// chunk's size), so the header is walked first and every such size held
// against the file's size: a 177-byte file must not ask for 2 GiB. A file
// merely cut short is left to OpenEXR, which says so. False with a reason.
class HeaderScan {
public:
    HeaderScan(const unsigned char* bytes, size_t size, const ExrLimits& bounds)
        : bytes_(bytes), size_(size), bounds_(bounds) {}
    bool fits(std::string* reason);

private:
    bool fail(std::string* reason, const std::string& what) {
        *reason = what;
        return false;
    }
    // A name as OpenEXR reads it: up to a zero byte, or `longest` + 1 bytes
    // without one. False at the end of the file.
    bool name(std::string* out, size_t longest) {
        out->clear();
        for (size_t n = 0; n <= longest; ++n) {
            if (at_ >= size_) return false;
            unsigned char c = bytes_[at_++];
            if (c == 0) break;
            *out += static_cast<char>(c);
        }
        return true;
    }
    bool room(uint64_t n) const { return n <= size_ - at_; }
    int32_t int32_at(size_t at) const {
        uint32_t v = static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
                     static_cast<uint32_t>(bytes_[at + 2]) << 16 | static_cast<uint32_t>(bytes_[at + 3]) << 24;
        int32_t out;
        memcpy(&out, &v, sizeof out);
        return out;
    }
    uint64_t uint64_at(size_t at) const {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | bytes_[at + static_cast<size_t>(i)];
        return v;
    }
    const unsigned char* bytes_;
    size_t size_, at_ = 0;
    ExrLimits bounds_;
};

// The reason for a data window beyond the limits, from the header scan and
// from OpenEXR's header alike.
std::string window_beyond(int64_t width, int64_t height, const ExrLimits& bounds) {
    return "its data window (" + count_text(width) + " x " + count_text(height) + ") is beyond the preview's limit of " +
           count_text(bounds.width) + " x " + count_text(bounds.height) + " and " + count_text(bounds.pixels) +
           " pixels";
}

// The bytes OpenEXR reads for a value of a type of fixed size; 0 for others.
size_t fixed_size(const std::string& type) {
    static const struct {
        const char* name;
        size_t size;
    } types[] = {{"box2i", 16},  {"box2f", 16},  {"compression", 1}, {"lineOrder", 1},       {"envmap", 1},
                 {"deepImageState", 1}, {"int", 4}, {"float", 4},   {"double", 8},          {"v2i", 8},
                 {"v2f", 8},     {"v2d", 16},    {"v3i", 12},       {"v3f", 12},            {"v3d", 24},
                 {"m33f", 36},   {"m33d", 72},   {"m44f", 64},      {"m44d", 128},          {"chromaticities", 32},
                 {"keycode", 28}, {"rational", 8}, {"timecode", 8}, {"tiledesc", 9}};
    for (const auto& t : types)
        if (type == t.name) return t.size;
    return 0;
}

bool HeaderScan::fits(std::string* reason) {
    if (size_ < 8) return true;
    uint32_t flags = static_cast<uint32_t>(int32_at(4)) >> 8;
    bool tiled = flags & 0x2, deep = flags & 0x8, multipart = flags & 0x10;
    // OpenEXR 3.1 reads names of up to 255 bytes whatever the long-names
    // flag says.
    const size_t longest = 255;
    at_ = 8;
    uint64_t chunks = 0;
    bool counted = true;
    // Every part's header (one unless the file has several), then the end
    // of the list of headers when it has several.
    for (int part = 0;; ++part) {
        if (at_ >= size_) return true;
        if (multipart && part > 0 && bytes_[at_] == 0) {
            ++at_;
            break;
        }
        int64_t window_lines = -1, window_columns = -1, tile_x = 0, tile_y = 0, chunk_count = -1;
        int compression = 0, tile_mode = 0;
        while (true) {
            if (at_ >= size_) return true;
            if (bytes_[at_] == 0) {
                ++at_;
                break;
            }
            std::string attribute, type;
            if (!name(&attribute, longest) || !name(&type, longest) || !room(4)) return true;
            int32_t length = int32_at(at_);
            at_ += 4;
            if (length < 0 || static_cast<uint64_t>(length) > size_) {
                return fail(reason, "cannot read: the file ends early: a header attribute claims " +
                                        count_text(length) + " bytes of its " + count_text(size_));
            }
            // OpenEXR reads a value of a known fixed-size type by its type,
            // whatever size the file states, and a channel list up to its
            // end; only other values take the stated size.
            size_t value = at_;
            uint64_t used = static_cast<uint64_t>(length);
            size_t fixed = fixed_size(type);
            if (fixed > 0) {
                used = fixed;
            } else if (type == "chlist") {
                while (true) {
                    std::string channel;
                    if (!name(&channel, longest)) return true;
                    if (channel.empty()) break;
                    if (!room(16)) return true;
                    at_ += 16;
                }
                used = 0;  // read in place
            } else if (type == "preview") {
                if (!room(8)) return true;
                uint64_t pixels = static_cast<uint64_t>(static_cast<uint32_t>(int32_at(value))) *
                                  static_cast<uint32_t>(int32_at(value + 4));
                if (pixels > size_ / 4)
                    return fail(reason, "its preview image claims more pixels than the file holds");
                used = 8 + 4 * pixels;
            } else if (type == "stringvector") {
                if (!room(used)) return true;
                for (size_t at = value; at + 4 <= value + static_cast<size_t>(length);) {
                    int32_t n = int32_at(at);
                    at += 4;
                    if (n < 0 || static_cast<uint64_t>(n) > size_)
                        return fail(reason, "a string in its header claims more bytes than the file holds");
                    at += static_cast<size_t>(n);
                }
            }
            if (!room(used)) return true;
            at_ += static_cast<size_t>(used);
            if (type == "box2i" && attribute == "dataWindow") {
                window_columns = static_cast<int64_t>(int32_at(value + 8)) - int32_at(value) + 1;
                window_lines = static_cast<int64_t>(int32_at(value + 12)) - int32_at(value + 4) + 1;
            } else if (type == "compression") {
                compression = bytes_[value];
            } else if (type == "tiledesc") {
                tile_x = static_cast<uint32_t>(int32_at(value));
                tile_y = static_cast<uint32_t>(int32_at(value + 4));
                tile_mode = bytes_[value + 8] & 0x0f;
            } else if (attribute == "chunkCount" && type == "int") {
                chunk_count = int32_at(value);
            }
        }
        // OpenEXR sizes its line buffers by the window before it reads a
        // pixel.
        if (window_lines > 0 && window_columns > 0 &&
            (window_columns > bounds_.width || window_lines > bounds_.height ||
             window_columns * window_lines > bounds_.pixels))
            return fail(reason, window_beyond(window_columns, window_lines, bounds_));
        // The chunks this part has, where it can be told without the levels.
        static const int lines_per_chunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
        if (chunk_count >= 0) {
            chunks += static_cast<uint64_t>(chunk_count);
        } else if (!tiled && !deep && window_lines > 0 && compression >= 0 && compression < 10) {
            chunks += static_cast<uint64_t>((window_lines + lines_per_chunk[compression] - 1) / lines_per_chunk[compression]);
        } else if (tiled && tile_mode == 0 && tile_x > 0 && tile_y > 0 && window_lines > 0 && window_columns > 0) {
            chunks += static_cast<uint64_t>(((window_columns + tile_x - 1) / tile_x) * ((window_lines + tile_y - 1) / tile_y));
        } else {
            counted = false;
        }
        if (!multipart) break;
    }
    if (!counted) return true;  // OpenEXR's own checks from here
    if (chunks > size_ / 8) {
        return fail(reason, "its header claims " + count_text(chunks) + " chunks, more than the file holds");
    }
    // The size each chunk states (single-part scanline files, whose chunks
    // start alike), where the offset table points inside the file.
    if (multipart || tiled || deep) return true;
    for (uint64_t c = 0; c < chunks && at_ + static_cast<size_t>(c) * 8 + 8 <= size_; ++c) {
        uint64_t offset = uint64_at(at_ + static_cast<size_t>(c) * 8);
        if (offset > size_ || size_ - offset < 8) continue;
        int32_t length = int32_at(static_cast<size_t>(offset) + 4);
        if (length < 0 || static_cast<uint64_t>(length) > size_) {
            return fail(reason, "a chunk claims " + count_text(length) + " bytes, more than the file holds");
        }
    }
    return true;
}

void limit_header_sizes() {
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(65536, 65536);
        Imf::Header::setMaxTileSize(8192, 8192);
    });
}

}  // namespace

std::vector<unsigned char> encode_exr(const Image& image, bool full_float,
                                      const std::vector<ExrAttribute>& attributes, const std::string& name) {
    Imf::Header header(image.width, image.height);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::PixelType type = full_float ? Imf::FLOAT : Imf::HALF;
    const char* names[3] = {"R", "G", "B"};
    for (const char* name : names) header.channels().insert(name, Imf::Channel(type));
    for (const ExrAttribute& a : attributes) {
        switch (a.kind) {
            case ExrAttribute::number: header.insert(a.name, Imf::FloatAttribute(a.values[0])); break;
            case ExrAttribute::integer: header.insert(a.name, Imf::IntAttribute(a.integer_value)); break;
            case ExrAttribute::text: header.insert(a.name, Imf::StringAttribute(a.text_value)); break;
            case ExrAttribute::colour:
                header.insert(a.name, Imf::V3fAttribute(Imath::V3f(a.values[0], a.values[1], a.values[2])));
                break;
        }
    }

    size_t count = image.rgb.size();
    std::vector<float> clean(image.rgb);
    for (float& v : clean)
        if (!isfinite(v)) v = 0.0f;
    std::vector<Imath::half> halves;
    if (!full_float) {
        halves.resize(count);
        // Light beyond the largest half stays the brightest one, not infinity.
        const float largest = static_cast<float>(HALF_MAX);
        for (size_t i = 0; i < count; ++i) halves[i] = Imath::half(std::max(-largest, std::min(clean[i], largest)));
    }
    Imf::FrameBuffer frame;
    for (int c = 0; c < 3; ++c) {
        char* base = full_float ? reinterpret_cast<char*>(clean.data() + c) : reinterpret_cast<char*>(halves.data() + c);
        size_t element = full_float ? sizeof(float) : sizeof(Imath::half);
        frame.insert(names[c], Imf::Slice(type, base, 3 * element, 3 * element * static_cast<size_t>(image.width)));
    }
    MemoryOutput output(name);
    {
        Imf::OutputFile file(output, header);
        file.setFrameBuffer(frame);
        file.writePixels(image.height);
    }
    return output.bytes;
}

bool decode_exr(const unsigned char* bytes, size_t size, Image* image, std::string* reason,
                const ExrLimits& bounds, const std::string& name) {
    if (!has_exr_signature(bytes, size)) {
        *reason = "not an OpenEXR image";
        return false;
    }
    if (!HeaderScan(bytes, size, bounds).fits(reason)) return false;
    limit_header_sizes();
    try {
        MemoryInput input(name, bytes, size);
        Imf::InputFile file(input);
        const Imf::Header& header = file.header();
        Imath::Box2i window = header.dataWindow();
        int64_t width = static_cast<int64_t>(window.max.x) - window.min.x + 1;
        int64_t height = static_cast<int64_t>(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0) {
            *reason = "empty data window";
            return false;
        }
        if (width > bounds.width || height > bounds.height || width * height > bounds.pixels) {
            *reason = window_beyond(width, height, bounds);
            return false;
        }
        const Imf::ChannelList& channels = header.channels();
        const char* names[3] = {"R", "G", "B"};
        uint64_t stored = 0;
        for (const char* name : names) {
            const Imf::Channel* channel = channels.findChannel(name);
            if (channel == nullptr) {
                *reason = std::string("no ") + name + " channel (an RGB image is needed)";
                return false;
            }
            if (channel->xSampling != 1 || channel->ySampling != 1) {
                *reason = "subsampled channels are not read";
                return false;
            }
            stored += channel->type == Imf::HALF ? 2 : 4;
        }
        uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        uint64_t decoded = pixels * 3 * sizeof(float);
        bool too_large = header.compression() == Imf::NO_COMPRESSION
                             ? pixels * stored > size
                             : decoded > small_image_bytes && decoded / max_expansion > size;
        if (too_large || decoded > max_image_bytes) {
            *reason = "its data window (" + count_text(width) + "x" + count_text(height) +
                      ") claims more pixels than the file can hold";
            return false;
        }
        if (!file.isComplete()) {
            *reason = "the file ends early";
            return false;
        }
        image->width = static_cast<int>(width);
        image->height = static_cast<int>(height);
        image->rgb.assign(static_cast<size_t>(pixels) * 3, 0.0f);
        Imf::FrameBuffer frame;
        for (int c = 0; c < 3; ++c)
            frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, image->rgb.data() + c, window,
                                                    3 * sizeof(float), 3 * sizeof(float) * static_cast<size_t>(width)));
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
    } catch (const std::exception& e) {
        image->rgb.clear();
        image->rgb.shrink_to_fit();
        *reason = without_name(first_line(e.what()), name);
        if (reason->empty()) *reason = "malformed OpenEXR image";
        return false;
    }
    return true;
}

bool load_exr_environment(const std::string& path, EnvironmentMap* map, std::string* reason) {
    platform::InputFile file;
    std::vector<unsigned char> bytes;
    if (!file.open(path, reason) || !file.read_all(max_exr_file_bytes, &bytes, reason)) return false;
    Image image;
    ExrLimits bounds;
    bounds.width = limits::max_environment_width;
    bounds.height = limits::max_environment_height;
    bounds.pixels = limits::max_environment_pixels;
    if (!decode_exr(bytes.data(), bytes.size(), &image, reason, bounds, path)) return false;
    map->width = image.width;
    map->height = image.height;
    map->rgb = std::move(image.rgb);
    return true;
}

}  // namespace preview

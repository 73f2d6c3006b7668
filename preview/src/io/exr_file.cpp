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

bool decode_exr(const unsigned char* bytes, size_t size, ExrImage* image, std::string* reason,
                const ExrLimits& bounds, const std::string& name) {
    if (!has_exr_signature(bytes, size)) {
        *reason = "not an OpenEXR image";
        return false;
    }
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
            *reason = "its data window (" + std::to_string(width) + " x " + std::to_string(height) +
                      ") is beyond the preview's limit of " + std::to_string(bounds.width) + " x " +
                      std::to_string(bounds.height) + " and " + std::to_string(bounds.pixels) + " pixels";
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
            *reason = "its data window (" + std::to_string(width) + "x" + std::to_string(height) +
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
    ExrImage image;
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

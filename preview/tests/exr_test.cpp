// OpenEXR: what is written reads back, with its header attributes; damaged
// files are refused before their claims are believed.
#include <math.h>
#include <string.h>

#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <Imath/half.h>

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "exr_fixtures.h"
#include "io/exr_file.h"

namespace preview {
namespace {

using fixtures::exr_test_image;

uint32_t bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

TEST(Exr, FloatReadsBackBitForBit) {
    Image im = exr_test_image();
    std::vector<unsigned char> bytes = encode_exr(im, true, {});
    Image back;
    std::string reason;
    ASSERT_TRUE(decode_exr(bytes.data(), bytes.size(), &back, &reason)) << reason;
    ASSERT_EQ(back.width, im.width);
    ASSERT_EQ(back.height, im.height);
    for (size_t i = 0; i < im.rgb.size(); ++i) EXPECT_EQ(bits(back.rgb[i]), bits(im.rgb[i])) << i;
}

TEST(Exr, HalfReadsBackWithinHalfPrecision) {
    Image im = exr_test_image();
    std::vector<unsigned char> bytes = encode_exr(im, false, {});
    Image back;
    std::string reason;
    ASSERT_TRUE(decode_exr(bytes.data(), bytes.size(), &back, &reason)) << reason;
    for (size_t i = 0; i < im.rgb.size(); ++i) {
        float v = im.rgb[i], r = back.rgb[i];
        // Beyond half's range the brightest half, not infinity.
        const float largest = static_cast<float>(HALF_MAX);
        float held = std::max(-largest, std::min(v, largest));
        EXPECT_EQ(bits(r), bits(static_cast<float>(Imath::half(held)))) << i;
        if (fabsf(v) > 65504.0f) {
            EXPECT_EQ(fabsf(r), 65504.0f) << v;
        }
        if (fabsf(v) >= 6.2e-5f && fabsf(v) <= 65504.0f) {
            EXPECT_LE(fabsf(r - v), fabsf(v) * (1.0f / 2048.0f)) << v;  // half's rounding
        } else if (fabsf(v) < 6.2e-5f) {
            EXPECT_LE(fabsf(r - v), 3e-8f) << v;  // half's subnormal step
        }
    }
}

TEST(Exr, HeaderCarriesTheAttributes) {
    std::vector<unsigned char> bytes = encode_exr(exr_test_image(), false, fixtures::exr_test_attributes());
    std::string text(bytes.begin(), bytes.end());
    Imf::StdISStream input;
    input.str(text);
    Imf::InputFile file(input);
    const Imf::Header& h = file.header();
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("glintwork.spread").value(), 12.5f);
    EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("glintwork.samples").value(), 48);
    EXPECT_EQ(h.typedAttribute<Imf::V3fAttribute>("glintwork.tint").value(), Imath::V3f(1.0f, 0.5f, 0.25f));
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("glintwork.environment").value(), "studio");
}

// The bytes of the data window's box in a header: after its name and type.
size_t data_window_offset(const std::vector<unsigned char>& bytes) {
    static const char key[] = "dataWindow\0box2i";
    auto at = std::search(bytes.begin(), bytes.end(), key, key + sizeof key);
    return static_cast<size_t>(at - bytes.begin()) + sizeof key + 4;  // past the size
}

TEST(Exr, DamagedFilesAreRefusedWithAReason) {
    Image im = exr_test_image();
    std::vector<unsigned char> good = encode_exr(im, true, {});
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason;
    };
    std::vector<unsigned char> truncated(good.begin(), good.end() - 40);
    std::vector<unsigned char> header_only(good.begin(), good.begin() + 40);
    std::vector<unsigned char> not_exr = {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E'};
    // A window of 60000 x 60000 pixels in a file of a few kilobytes: its
    // table of chunk offsets alone is longer than the file.
    std::vector<unsigned char> huge = good;
    int32_t window[4] = {0, 0, 59999, 59999};
    memcpy(&huge[data_window_offset(huge)], window, sizeof window);
    // Header attributes claiming 2 GiB in a few dozen bytes, which OpenEXR
    // would allocate before it reads them: one of a type of its own, and one
    // behind a compression attribute stated as 17 bytes, of which OpenEXR
    // reads only its one (the rest then reads as the next attribute).
    auto header_of = [](const std::string& attributes) {
        std::string text = std::string("\x76\x2f\x31\x01\x02\0\0\0", 8) + attributes;
        return std::vector<unsigned char>(text.begin(), text.end());
    };
    std::vector<unsigned char> claims_2gib =
        header_of(std::string("note\0blob\0\xff\xff\xff\x7f", 14) + std::string(20, 'x'));
    std::vector<unsigned char> read_by_type = header_of(
        std::string("compression\0compression\0\x11\0\0\0\x03", 29) + std::string("a\0b\0\xff\xff\xff\x7f", 8) +
        std::string(9, 'x'));
    // A name of 33 bytes in a file without the long-names flag, which
    // OpenEXR reads whole: a scan that stopped at 31 would read the rest
    // of it as the type, and the type as a size of 8 bytes.
    std::vector<unsigned char> long_name = header_of(std::string(33, 'n') + std::string("\0\x08\0\0\0\xff\x7f", 8) +
                                                     std::string(8, 'x') + std::string(1, '\0'));
    // A chunk count of 2,000,000,000 stated in a 32-byte file.
    std::vector<unsigned char> chunks_2e9 =
        header_of(std::string("chunkCount\0int\0\x04\0\0\0\x00\x94\x35\x77", 23) + std::string(1, '\0'));
    const Case cases[] = {{"truncated", truncated, "error reading pixel data: the file ends early"},
                          {"a long name without the flag", long_name,
                           "cannot read: the file ends early: a header attribute claims 2147418112 bytes of its 58"},
                          {"claims 2 GiB", claims_2gib,
                           "cannot read: the file ends early: a header attribute claims 2147483647 bytes of its 42"},
                          {"read by its type", read_by_type,
                           "cannot read: the file ends early: a header attribute claims 2147483647 bytes of its 54"},
                          // Counts print whole, as the file states them.
                          {"claims 2e9 chunks", chunks_2e9,
                           "its header claims 2000000000 chunks, more than the file holds"},
                          {"header only", header_only, "cannot read: the file ends early"},
                          {"not exr", not_exr, "not an OpenEXR image"},
                          {"huge window", huge, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image back;
        std::string reason;
        EXPECT_FALSE(decode_exr(c.bytes.data(), c.bytes.size(), &back, &reason, ExrLimits(), "sky.exr"));
        EXPECT_FALSE(reason.empty());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The caller names the file; OpenEXR's quoting of it is left out.
        EXPECT_EQ(reason.find("sky.exr"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("memory"), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos);
        EXPECT_TRUE(back.rgb.empty());  // nothing allocated for the claim
    }
}

TEST(Exr, ADataWindowBeyondTheLimitsIsRefusedBeforeReading) {
    std::vector<unsigned char> bytes = encode_exr(exr_test_image(), false, {});  // 7 x 5
    ExrLimits limits;
    limits.width = 6;
    Image back;
    std::string reason;
    EXPECT_FALSE(decode_exr(bytes.data(), bytes.size(), &back, &reason, limits));
    EXPECT_NE(reason.find("(7 x 5) is beyond the preview's limit"), std::string::npos) << reason;
    limits = ExrLimits();
    limits.pixels = 34;
    EXPECT_FALSE(decode_exr(bytes.data(), bytes.size(), &back, &reason, limits));
    EXPECT_TRUE(back.rgb.empty());
    limits.pixels = 35;
    EXPECT_TRUE(decode_exr(bytes.data(), bytes.size(), &back, &reason, limits)) << reason;
}

}  // namespace
}  // namespace preview

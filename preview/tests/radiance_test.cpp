// The .hdr reader: every valid file reads exactly as stb_image reads it,
// and every malformed one is refused with what is wrong, in bounded work.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hdr_fixtures.h"
#include "scene/radiance.h"
#include "stb_image.h"

namespace preview {
namespace {

// The largest width, height and pixel count. The 13000 x 13000 file below breaks the last two, yet
// its test expects the complaint about its 60 bytes, so that check has to come first.
const RadianceLimits roomy = {16384, 8192, 8192LL * 4096};

using fixtures::dumped_scanline;
using fixtures::hdr_header;

// RGBE pixels with stretches of repeated bytes, so that an encoder makes
// both runs and dumps; every exponent byte from 0 to 255 turns up.
std::vector<unsigned char> pixels(int count, uint32_t seed) {
    std::vector<unsigned char> p(4 * static_cast<size_t>(count));
    uint32_t x = seed;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps, so a seed gives the same pixels on every platform.
        x = x * 1664525u + 1013904223u;
        // The top four bits are 0 to 5 for about 6 pixels in 16. Such a pixel copies the whole one
        // before it, so all four channels repeat together; the first has none to copy.
        bool repeat = i > 0 && (x >> 28) < 6;
        for (int c = 0; c < 4; ++c) {
            unsigned char fresh = static_cast<unsigned char>((x >> (8 * c)) ^ (i * 37));
            p[4 * i + c] = repeat ? p[4 * (i - 1) + c] : fresh;
        }
    }
    // Never the mark of an encoded scanline, which a flat file cannot hold.
    if (p[0] == 2) p[0] = 3;
    return p;
}

std::string flat(const std::vector<unsigned char>& p) { return std::string(p.begin(), p.end()); }

// New-style run-length encoding, one channel after another: runs of three
// or more equal bytes (at most 127), the rest in dumps (at most 128).
std::string encode_scanline(const unsigned char* p, int width) {
    // The mark 2, 2, then the width with its high byte first: 40 is 0, 40 and 300 is 1, 44.
    std::string out = {2, 2, static_cast<char>(width >> 8), static_cast<char>(width & 255)};
    for (int c = 0; c < 4; ++c) {
        int x = 0;
        while (x < width) {
            int run = 1;
            while (x + run < width && run < 127 && p[4 * (x + run) + c] == p[4 * x + c]) ++run;
            // A count byte above 128 means a run, so 127 is the longest, written as 255. A channel
            // of 260 equal bytes becomes runs of 127, 127 and 6.
            if (run >= 3) {
                out += static_cast<char>(128 + run);
                out += static_cast<char>(p[4 * x + c]);
                x += run;
                continue;
            }
            // The dump grows until three equal bytes lie ahead, which the outer loop then writes
            // as a run. For 5 5 9 9 9 it takes the two 5s, and the output is 2, 5, 5, 131, 9. It
            // is never empty: a run of three at x was handled above, so at least one byte is taken
            // and x moves on.
            int dump = 0;
            while (x + dump < width && dump < 128) {
                int ahead = 1;
                while (x + dump + ahead < width && ahead < 3 &&
                       p[4 * (x + dump + ahead) + c] == p[4 * (x + dump) + c])
                    ++ahead;
                if (ahead >= 3) break;
                ++dump;
            }
            out += static_cast<char>(dump);
            for (int i = 0; i < dump; ++i) out += static_cast<char>(p[4 * (x + i) + c]);
            x += dump;
        }
    }
    return out;
}

// Each row is encoded by itself, so no run crosses from one scanline into the next.
std::string encoded(const std::vector<unsigned char>& p, int width, int rows) {
    std::string out;
    for (int y = 0; y < rows; ++y) out += encode_scanline(p.data() + 4 * static_cast<size_t>(y) * width, width);
    return out;
}

struct ValidFile {
    const char* name;
    std::string bytes;
};

// GoogleTest finds this by the argument's type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const ValidFile& c, std::ostream* os) { *os << c.name; }

std::vector<ValidFile> valid_files() {
    std::vector<unsigned char> p40 = pixels(40 * 5, 1), p300 = pixels(300 * 3, 2);
    std::vector<unsigned char> p5 = pixels(5 * 3, 3), p12 = pixels(12 * 2, 4), p1 = pixels(1, 5);
    // Eight pixels, the fourth byte of each being its exponent: 0, 255, 1, 136, 9, 200, 128 and 0.
    std::vector<unsigned char> extremes = {10, 20, 30, 0, 255, 255, 255, 255, 1, 2, 3, 1, 128, 0, 7, 136,
                                           255, 0, 0, 9, 0, 0, 255, 200, 5, 6, 7, 128, 0, 0, 0, 0};
    // Every pixel is 60, 60, 60, 130, so each channel is one stretch of 260 equal bytes, longer
    // than two full runs.
    std::vector<unsigned char> runs(4 * 260);
    for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<unsigned char>(i % 4 == 3 ? 130 : 60);
    // Width 300 needs the high byte of the scanline's length. Width 5 is too narrow for run-length
    // encoding, while 12 could be encoded but is stored flat, so a reader must tell the two apart
    // by the first bytes.
    return {
        {"runs_and_dumps", hdr_header(40, 5) + encoded(p40, 40, 5)},
        {"long_runs_and_dumps", hdr_header(300, 3) + encoded(p300, 300, 3)},
        {"runs_of_127", hdr_header(260, 1) + encoded(runs, 260, 1)},
        {"narrow_is_flat", hdr_header(5, 3) + flat(p5)},
        {"flat_at_an_encodable_width", hdr_header(12, 2) + flat(p12)},
        {"one_pixel", hdr_header(1, 1) + flat(p1)},
        {"exponent_extremes", hdr_header(8, 1) + encoded(extremes, 8, 1)},
        {"rgbe_magic", hdr_header(12, 2, "#?RGBE") + flat(p12)},
        {"other_header_lines",
         "#?RADIANCE\n# made by hand\nEXPOSURE=2.0\nFORMAT=32-bit_rle_rgbe\nSOFTWARE=x\n\n-Y 5 +X 40\n" +
             encoded(p40, 40, 5)},
    };
}

class RadianceValid : public ::testing::TestWithParam<ValidFile> {};

// Decodes the same bytes with both readers and compares size and floats. The limits are roomy, so
// a refusal here is a fault found in the file itself.
TEST_P(RadianceValid, ReadsEveryBitAsStbImageDoes) {
    const std::string& bytes = GetParam().bytes;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    Image image;
    std::string error;
    ASSERT_TRUE(decode_radiance(data, bytes.size(), roomy, &image, &error)) << error;
    int w = 0, h = 0, channels = 0;
    // Asking for 3 channels makes stb_image return width x height x 3 floats, the layout of
    // image.rgb.
    float* expected = stbi_loadf_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 3);
    ASSERT_NE(expected, nullptr) << stbi_failure_reason();
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    // This must hold before the memcmp, which would otherwise read past the end of stb_image's
    // buffer if the sizes differed.
    ASSERT_EQ(image.rgb.size(), static_cast<size_t>(w) * h * 3);
    // Comparing bytes allows no rounding difference, and even 0 and -0 would count as unequal.
    EXPECT_EQ(memcmp(image.rgb.data(), expected, image.rgb.size() * sizeof(float)), 0);
    stbi_image_free(expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RadianceValid, ::testing::ValuesIn(valid_files()),
                         [](const ::testing::TestParamInfo<ValidFile>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name in a table must be unique.
                             return std::string(info.param.name);
                         });

struct BadFile {
    const char* name;
    std::string bytes;
    std::string says;  // part of the reason
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// Each file is meant to have one fault, and the text beside it must appear in the error. Offsets
// and counts are chosen so that the scanline number in the message can be worked out by hand.
std::vector<BadFile> bad_files() {
    std::vector<unsigned char> p40 = pixels(40 * 8, 6), p5 = pixels(5 * 6, 7);
    std::string rows = encoded(p40, 40, 8);
    std::string four_rows = encoded(p40, 40, 4);
    std::string dumped;
    for (int y = 0; y < 8; ++y) dumped += dumped_scanline(40);
    // A sound first scanline, so that the faulty one put after it is number 2.
    std::string second = encode_scanline(p40.data(), 40);
    // A count of 0 would advance no pixel, so a reader that accepted it would make no progress on
    // the scanline.
    std::string zero_dump = second + std::string{2, 2, 0, 40, 0} + std::string(600, 'x');
    // The count byte is 169, a run of 41 in a scanline of 40: one pixel too many.
    std::string long_run = std::string{2, 2, 0, 40, static_cast<char>(128 + 41), 7} + std::string(600, 'x');
    // 41 is not above 128, so it is a dump; the filler supplies all its bytes, leaving the width
    // as the only thing it overruns.
    std::string long_dump = std::string{2, 2, 0, 40, 41} + std::string(600, 'x');
    std::string wrong_length = std::string{2, 2, 0, 39} + std::string(600, 'x');
    // pixels() never starts with 2, so this second scanline cannot be taken for an encoded one.
    std::string unencoded_second = second + flat(pixels(40, 8)) + std::string(600, 'x');
    // The NUL is added as a std::string of length 1, since a literal converted to a string would
    // stop there. Flat files are judged by size: half of 5 x 6 pixels is 60 bytes of the 120
    // needed. Encoded ones are judged by scanline: four good rows of eight end in scanline 5, and
    // seven rows plus a 4-byte mark end in scanline 8.
    return {
        {"not_radiance", "\x89PNG\r\n\x1a\nrest of a png", "not a Radiance .hdr image"},
        {"empty", "", "not a Radiance .hdr image"},
        {"ends_in_header", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", "ends in its header"},
        {"no_format", "#?RADIANCE\nEXPOSURE=1\n\n-Y 1 +X 1\n\x01\x02\x03\x80", "no FORMAT"},
        {"other_format", "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n\x01\x02\x03\x80",
         "32-bit_rle_xyze"},
        {"nul_in_header",
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + std::string(1, '\0') + "\n\n-Y 1 +X 1\n\x01\x02\x03\x80", "NUL"},
        {"no_resolution", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", "ends before its resolution line"},
        {"other_orientation", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 1 +X 1\n\x01\x02\x03\x80",
         "not '-Y height +X width'"},
        {"zero_by_zero", hdr_header(0, 0), "has no pixels (0 x 0)"},
        {"negative_height", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y -5 +X 5\n", "height -5: it must be positive"},
        {"negative_width", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 5 +X -5\n", "width -5: it must be positive"},
        {"claims_13000_squared", hdr_header(13000, 13000) + std::string(60, '\x02'),
         "claims 13000 x 13000 pixels, more than its 60 bytes"},
        {"claims_beyond_any_int", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 5 +X 99999999999999999999\n",
         "more than its 0 bytes"},
        {"half_the_encoded_scanlines", hdr_header(40, 8) + four_rows, "ends in scanline 5 of 8"},
        {"half_the_flat_scanlines", hdr_header(5, 6) + flat(p5).substr(0, 4 * 5 * 3), "claims 5 x 6 pixels"},
        {"ends_in_a_scanline", hdr_header(40, 8) + dumped.substr(0, dumped.size() - 100), "ends in scanline 8 of 8"},
        {"ends_after_a_mark", hdr_header(40, 8) + dumped.substr(0, 7 * (dumped.size() / 8) + 4),
         "ends in scanline 8 of 8"},
        {"dump_of_length_zero", hdr_header(40, 8) + zero_dump, "scanline 2 of 8 has a dump of length 0"},
        {"run_past_the_end", hdr_header(40, 8) + long_run, "scanline 1 of 8 has a run of 41 past its end"},
        {"dump_past_the_end", hdr_header(40, 8) + long_dump, "scanline 1 of 8 has a dump of 41 past its end"},
        {"scanline_of_another_length", hdr_header(40, 8) + wrong_length, "is 39 pixels long, the image 40"},
        {"later_scanline_not_encoded", hdr_header(40, 8) + unencoded_second, "scanline 2 of 8 is not run-length encoded"},
        {"bytes_after_the_last_scanline", hdr_header(40, 8) + rows + "xyz", "has 3 bytes after its last scanline"},
        {"flat_with_bytes_after", hdr_header(5, 6) + flat(p5) + "x", "has 1 bytes after its last scanline"},
    };
}

class RadianceMalformed : public ::testing::TestWithParam<BadFile> {};

TEST_P(RadianceMalformed, IsRefusedWithWhatIsWrong) {
    const std::string& bytes = GetParam().bytes;
    Image image;
    // A width that is not 0 beforehand, so that the check for 0 below shows the decoder resets the
    // image when it refuses a file.
    image.width = 3;
    std::string error;
    EXPECT_FALSE(decode_radiance(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), roomy,
                                 &image, &error));
    // Only part of the message is matched, so its other wording may change without breaking the
    // table.
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.rgb.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, RadianceMalformed, ::testing::ValuesIn(bad_files()),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             return std::string(info.param.name);
                         });

TEST(Radiance, RefusesAValidFileBeyondItsLimitsBeforeDecodingIt) {
    std::vector<unsigned char> p = pixels(40 * 8, 9);
    std::string bytes = hdr_header(40, 8) + encoded(p, 40, 8);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    Image image;
    std::string error;
    // Limits equal to the image's own size, 40 x 8 = 320 pixels, are accepted: each limit is
    // inclusive.
    ASSERT_TRUE(decode_radiance(data, bytes.size(), {40, 8, 320}, &image, &error)) << error;
    // Each of these lowers one limit by one and leaves the other two exact, so every limit is
    // shown to refuse the file by itself.
    for (RadianceLimits tight : {RadianceLimits{39, 8, 320}, RadianceLimits{40, 7, 320}, RadianceLimits{40, 8, 319}}) {
        EXPECT_FALSE(decode_radiance(data, bytes.size(), tight, &image, &error));
        EXPECT_NE(error.find("is 40 x 8 pixels, beyond the limit"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace preview

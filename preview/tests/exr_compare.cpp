// The cross-build check's reader and writer of .exr files, through the
// build's own OpenEXR code (under Wine in a Windows build):
//   exr_compare write FILE   the .exr tests' image, float, with an
//                            attribute of every kind the preview writes
//   exr_compare diff A B     reads both; prints how many values differ, by
//                            how many float steps and how much of the value
//                            at most; exit status 1
//                            when either cannot be read, their sizes
//                            differ, or their glintwork.* attributes do
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include "exr_fixtures.h"
#include "io/exr_file.h"

namespace {

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex(float f) {
    char text[32];
    snprintf(text, sizeof text, "%a", static_cast<double>(f));
    return text;
}

// Each glintwork.* attribute as "type value".
std::map<std::string, std::string> attributes_of(const char* path) {
    Imf::InputFile file(path);
    std::map<std::string, std::string> found;
    for (Imf::Header::ConstIterator it = file.header().begin(); it != file.header().end(); ++it) {
        if (strncmp(it.name(), "glintwork.", 10) != 0) continue;
        const Imf::Attribute& a = it.attribute();
        std::string value = a.typeName();
        if (auto* f = dynamic_cast<const Imf::FloatAttribute*>(&a)) value += " " + hex(f->value());
        else if (auto* i = dynamic_cast<const Imf::IntAttribute*>(&a)) value += " " + std::to_string(i->value());
        else if (auto* s = dynamic_cast<const Imf::StringAttribute*>(&a)) value += " " + s->value();
        else if (auto* v = dynamic_cast<const Imf::V3fAttribute*>(&a))
            value += " " + hex(v->value().x) + "," + hex(v->value().y) + "," + hex(v->value().z);
        found[it.name()] = value;
    }
    return found;
}

bool read(const char* path, preview::Image* image) {
    std::string bytes = read_file(path), reason;
    if (preview::decode_exr(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), image, &reason)) return true;
    fprintf(stderr, "%s: %s\n", path, reason.c_str());
    return false;
}

// How many floats lie between a and b (as ordered bit patterns).
uint64_t steps_between(float a, float b) {
    auto ordered = [](float f) {
        int32_t bits;
        memcpy(&bits, &f, sizeof bits);
        return bits < 0 ? -static_cast<int64_t>(bits & 0x7fffffff) : static_cast<int64_t>(bits);
    };
    int64_t d = ordered(a) - ordered(b);
    return static_cast<uint64_t>(d < 0 ? -d : d);
}

int diff(const char* a_path, const char* b_path) {
    preview::Image a, b;
    if (!read(a_path, &a) || !read(b_path, &b)) return 1;
    if (a.width != b.width || a.height != b.height) {
        printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    size_t differing = 0;
    uint64_t most = 0;
    double relative = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        uint64_t steps = steps_between(a.rgb[i], b.rgb[i]);
        if (steps == 0) continue;
        ++differing;
        most = std::max(most, steps);
        double x = a.rgb[i], y = b.rgb[i];
        relative = std::max(relative, fabs(x - y) / std::max(fabs(x), fabs(y)));
    }
    std::map<std::string, std::string> a_attributes = attributes_of(a_path), b_attributes = attributes_of(b_path);
    printf("%zu of %zu values differ, by at most %llu float steps and %.0e of the value\n", differing,
           a.rgb.size(), static_cast<unsigned long long>(most), relative);
    if (a_attributes != b_attributes || a_attributes.empty()) {
        printf("the glintwork.* attributes differ (or there are none)\n");
        for (const auto& [name, value] : a_attributes)
            if (b_attributes[name] != value) printf("  %s: %s and %s\n", name.c_str(), value.c_str(), b_attributes[name].c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && strcmp(argv[1], "write") == 0) {
            std::vector<unsigned char> bytes =
                preview::encode_exr(fixtures::exr_test_image(), true, fixtures::exr_test_attributes(), argv[2]);
            std::ofstream out(argv[2], std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            return out ? 0 : 1;
        }
        if (argc == 4 && strcmp(argv[1], "diff") == 0) return diff(argv[2], argv[3]);
    } catch (const std::exception& e) {
        fprintf(stderr, "exr_compare: %s\n", e.what());
        return 1;
    }
    fprintf(stderr, "usage: exr_compare write FILE | exr_compare diff A B\n");
    return 2;
}

// An image and header attributes for the .exr tests: the reader's and
// writer's own, and the cross-build check, which writes them on every build.
#ifndef GLINTWORK_PREVIEW_TESTS_EXR_FIXTURES_H
#define GLINTWORK_PREVIEW_TESTS_EXR_FIXTURES_H

#include <vector>

#include "io/exr_file.h"

namespace fixtures {

// Values across the float range: tiny, negative, beyond half's range.
inline preview::Image exr_test_image() {
    preview::Image im;
    im.width = 7;
    im.height = 5;
    const float values[] = {0.0f, 1.0f, 0.1f, 3.14159f, 1e-6f, 1e-9f, 65504.0f, 0.5f, 123.456f, 1e5f, 2e-3f, 7.0f};
    for (int i = 0; i < im.width * im.height * 3; ++i)
        im.rgb.push_back(values[i % 12] * (i % 5 == 0 ? -1.0f : 1.0f) + 0.001f * static_cast<float>(i));
    return im;
}

// One attribute of each kind the preview writes.
inline std::vector<preview::ExrAttribute> exr_test_attributes() {
    std::vector<preview::ExrAttribute> attributes(4);
    attributes[0].name = "glintwork.spread";
    attributes[0].values[0] = 12.5f;
    attributes[1].name = "glintwork.samples";
    attributes[1].kind = preview::ExrAttribute::integer;
    attributes[1].integer_value = 48;
    attributes[2].name = "glintwork.tint";
    attributes[2].kind = preview::ExrAttribute::colour;
    attributes[2].values[0] = 1.0f;
    attributes[2].values[1] = 0.5f;
    attributes[2].values[2] = 0.25f;
    attributes[3].name = "glintwork.environment";
    attributes[3].kind = preview::ExrAttribute::text;
    attributes[3].text_value = "studio";
    return attributes;
}

}  // namespace fixtures

#endif

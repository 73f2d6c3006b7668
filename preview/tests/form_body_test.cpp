// The form body of a render request, decoded as the page's fetch encodes it.
#include "http/form_body.h"

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Compares the whole list of pairs parse_form returns, so order, repeated names and empty values
// all count.
TEST(FormBody, DecodesPairsInOrder) {
    struct Case {
        const char* body;
        Pairs pairs;
    };
    // A % without two hex digits after it stays as written, and the empty pieces in
    // use_fresnel&&=x& give no pair, while =x gives one with an empty name.
    const Case cases[] = {
        {"spread=10&spread=20", {{"spread", "10"}, {"spread", "20"}}},
        {"sweep=spread%3D0%2C20", {{"sweep", "spread=0,20"}}},
        {"env=my+studio.hdr", {{"env", "my studio.hdr"}}},
        {"a%2Bb=%41%62", {{"a+b", "Ab"}}},
        {"bad=%4&worse=%zz&end=%", {{"bad", "%4"}, {"worse", "%zz"}, {"end", "%"}}},
        {"use_fresnel&&=x&", {{"use_fresnel", ""}, {"", "x"}}},
        {"zero=%00", {{"zero", std::string(1, '\0')}}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(preview::parse_form(c.body), c.pairs) << c.body;
}

}  // namespace

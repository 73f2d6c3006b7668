// The one number formatter against its table of cases (numbers/cases.txt),
// which the page's formatter is held to as well.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "numbers/number_text.h"

namespace {

// Each table row becomes a value of its own type, is formatted by value_text, compared with the
// row's expected text, then parsed back and compared with the starting value. The table test reads
// and checks the rows and passes them to this helper with their line number for failure messages.
// A separate test holds count_text to fixed strings, including both ends of the 64-bit integer
// range.
template <typename Value>
void expect_case(const std::string& input, const std::string& expected, int line) {
    Value value = static_cast<Value>(strtod(input.c_str(), nullptr));
    std::string text = numbers::value_text(value);
    EXPECT_EQ(text, expected) << "cases.txt:" << line << ": " << input;
    // It reads back as the very value, sign and all (nan as a nan).
    Value back = static_cast<Value>(strtod(text.c_str(), nullptr));
    if (value != value) {
        EXPECT_NE(back, back) << text;
    } else {
        // Compares bytes because == would let 0 pass for -0.
        EXPECT_EQ(memcmp(&back, &value, sizeof back), 0) << "cases.txt:" << line << ": " << text;
    }
}

TEST(NumberText, ValuesAsTheTableWritesThem) {
    std::ifstream file(GLINTWORK_NUMBER_CASES);
    ASSERT_TRUE(file) << GLINTWORK_NUMBER_CASES;
    std::string line;
    int number = 0, doubles = 0, floats = 0;
    while (std::getline(file, line)) {
        // Counts before the skip, so blank and # lines keep the reported number equal to the
        // file's.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string type, input, expected, extra;
        ASSERT_TRUE(words >> type >> input >> expected) << "cases.txt:" << number;
        ASSERT_FALSE(words >> extra) << "cases.txt:" << number;
        if (type == "double") {
            expect_case<double>(input, expected, number);
            ++doubles;
        } else {
            ASSERT_EQ(type, "float") << "cases.txt:" << number;
            expect_case<float>(input, expected, number);
            ++floats;
        }
    }
    // Without these, a table holding only comments, or only one type, would pass.
    EXPECT_GT(doubles, 0);
    EXPECT_GT(floats, 0);
}

TEST(NumberText, CountsWholeWithoutGrouping) {
    EXPECT_EQ(numbers::count_text(0), "0");
    EXPECT_EQ(numbers::count_text(-5), "-5");
    EXPECT_EQ(numbers::count_text(static_cast<size_t>(1234567)), "1234567");
    EXPECT_EQ(numbers::count_text(ULLONG_MAX), "18446744073709551615");
    EXPECT_EQ(numbers::count_text(LLONG_MIN), "-9223372036854775808");
}

}  // namespace

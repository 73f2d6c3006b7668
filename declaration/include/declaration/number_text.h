// Numbers written for a reader (the declaration, the page's JSON, the
// command line the page copies): the shortest decimal that reads back as the
// same double, a whole number without a point.
#ifndef GLINTWORK_DECLARATION_NUMBER_TEXT_H
#define GLINTWORK_DECLARATION_NUMBER_TEXT_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace declaration {

inline std::string number_text(double value) {
    char text[32];
    // Whole numbers as integers, negative ones too; -0 (which "%lld" would
    // write as 0) and what is too large for that below.
    if (fabs(value) < 1e15 && value == trunc(value) && (value != 0 || !signbit(value))) {
        snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtod(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace declaration

#endif

// JSON text for the page's answers: strings escaped, numbers as every
// number for a reader is written (declaration/number_text.h).
#ifndef GLINTWORK_PREVIEW_JSON_TEXT_H
#define GLINTWORK_PREVIEW_JSON_TEXT_H

#include <string>
#include <vector>

#include "glintwork/parameters.h"

namespace preview {

std::string json_string(const std::string& text);
std::string json_number(double value);
// A bound's value, or null where there is none.
std::string json_bound(const glintwork::Bound& bound);
std::string json_list(const std::vector<std::string>& names);

}  // namespace preview

#endif

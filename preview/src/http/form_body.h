// A form body (application/x-www-form-urlencoded) as the page's fetch
// sends it: its name=value pairs in order, decoded.
#ifndef GLINTWORK_PREVIEW_FORM_BODY_H
#define GLINTWORK_PREVIEW_FORM_BODY_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace preview {

// '+' is a space and %XX a byte; a '%' without two hex digits stays as it
// is. A pair without '=' has an empty value; empty pairs are skipped.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view body);

}  // namespace preview

#endif

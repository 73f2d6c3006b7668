/*
 * Gathers the codings of every Transfer-Encoding field into one list, in the order sent, then
 * judges that list by its last entry and its length.
 */
#include "http/transfer_coding.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/beast/core/string.hpp>

namespace preview {

std::optional<std::pair<http::status, const char*>> transfer_coding_refused(const HttpRequest& request) {
    std::vector<std::string> codings;
    auto fields = request.equal_range(http::field::transfer_encoding);
    for (auto field = fields.first; field != fields.second; ++field) {
        std::string value(field->value());
        for (size_t at = 0; at <= value.size();) {
            size_t end = std::min(value.find(',', at), value.size());
            std::string coding = value.substr(at, end - at);
            // A blank piece is emptied here, and the next line's npos + 1 wraps to 0, so "chunked,
            // ," still gives one coding.
            coding.erase(0, coding.find_first_not_of(" \t"));
            coding.erase(coding.find_last_not_of(" \t") + 1);
            if (!coding.empty()) codings.push_back(coding);
            at = end + 1;
        }
    }
    if (codings.empty()) return std::nullopt;
    if (request.version() < 11)
        return std::make_pair(http::status::bad_request, "HTTP/1.0 has no Transfer-Encoding\n");
    if (!boost::beast::iequals(codings.back(), "chunked"))
        return std::make_pair(http::status::bad_request, "the request's body does not end in chunked coding\n");
    // The last coding is chunked by now: "gzip, chunked" and "chunked, chunked" both get 501,
    // while "gzip" alone was a 400 above.
    if (codings.size() > 1)
        return std::make_pair(http::status::not_implemented,
                              "the request's body is in a coding this server does not read\n");
    return std::nullopt;
}

}  // namespace preview

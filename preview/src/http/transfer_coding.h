// A request's Transfer-Encoding as RFC 9112 takes it: one final chunked,
// or none; a coding this server does not read is 501, chunked not last
// (or in HTTP/1.0, which has none) 400. Else "gzip, chunked" would be read
// as a form.
#ifndef GLINTWORK_PREVIEW_TRANSFER_CODING_H
#define GLINTWORK_PREVIEW_TRANSFER_CODING_H

#include <optional>
#include <utility>

#include "http/http_server.h"

namespace preview {

// The refusal's status and text, or none for a body this server reads.
std::optional<std::pair<http::status, const char*>> transfer_coding_refused(const HttpRequest& request);

}  // namespace preview

#endif

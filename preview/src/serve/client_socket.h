// The connection a request came on, so that a render stops when its client
// goes away: the HTTP library does not hand the socket to the handler.
#ifndef GLINTWORK_PREVIEW_CLIENT_SOCKET_H
#define GLINTWORK_PREVIEW_CLIENT_SOCKET_H

#include "httplib.h"

namespace preview {

// -1 when it cannot be found.
int find_socket(const httplib::Request& req);
// The client has closed its end (or the socket is gone); false for -1.
bool peer_closed(int fd);

}  // namespace preview

#endif

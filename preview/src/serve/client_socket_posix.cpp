/*
 * Recovers a request's descriptor by comparing the peer address and both ports with those of the
 * process's open sockets, then polls it for the client's departure without blocking or consuming
 * bytes. The descriptor is only borrowed and is never closed here.
 */
#include "serve/client_socket.h"

#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>

namespace preview {

// Found by its two addresses among this process's open sockets.
int find_socket(const httplib::Request& req) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int found = -1;
    while (dirent* entry = readdir(fds)) {
        int fd = atoi(entry->d_name);
        struct stat st;
        // Descriptors 0 to 2 are the standard streams; atoi also turns "." and ".." into 0, so
        // this skips them too.
        if (fd <= 2 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage peer, local;
        socklen_t peer_size = sizeof peer, local_size = sizeof local;
        // A listening socket has no peer and drops out here.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
        char peer_host[NI_MAXHOST], peer_port[NI_MAXSERV], local_port[NI_MAXSERV];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), peer_size, peer_host, sizeof peer_host,
                        peer_port, sizeof peer_port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            continue;
        if (getnameinfo(reinterpret_cast<sockaddr*>(&local), local_size, nullptr, 0, local_port,
                        sizeof local_port, NI_NUMERICSERV) != 0)
            continue;
        if (req.remote_addr == peer_host && std::to_string(req.remote_port) == peer_port &&
            std::to_string(req.local_port) == local_port) {
            found = fd;
            break;
        }
    }
    closedir(fds);
    return found;
}

bool peer_closed(int fd) {
    if (fd < 0) return false;
    pollfd p = {fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    // POLLRDHUP reports the client's shutdown even while unread bytes remain, which the peek below
    // would not show.
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) return true;
    char c;
    // Peeking leaves the byte for the HTTP library; 0 is the end of the stream.
    return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace preview

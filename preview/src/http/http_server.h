// The HTTP layer under the page, over Boost.Beast and Boost.Asio:
// connections, requests and their limits. Every resource a client can hold
// is bounded: a whole request's time, its header block's size and line
// count, its body, the connections open at once, the answers being sent.
// The I/O threads only read, route and write; a handler with slow work
// answers later, from any thread.
#ifndef GLINTWORK_PREVIEW_HTTP_SERVER_H
#define GLINTWORK_PREVIEW_HTTP_SERVER_H

#include <stddef.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace preview {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

struct HttpLimits {
    std::chrono::milliseconds idle_time{10000};     // a connection waiting for a request's first byte
    std::chrono::milliseconds request_time{10000};  // from a request's first byte to its last
    std::chrono::milliseconds write_time{60000};    // an answer's sending
    size_t header_bytes = 16 * 1024;                // request line and header lines together: 431 beyond
    size_t header_lines = 100;                      // 431 beyond
    size_t target_bytes = 8 * 1024;                 // the request line's target: 414 beyond
    size_t body_bytes = 64 * 1024;                  // 413 beyond
    // Open at once. When all are taken, the connection longest idle
    // between requests (or since it opened) is closed to admit a new one;
    // with none idle, the new one is answered 503 and closed.
    size_t connections = 256;
    // From one address, other than loopback (where every client is the
    // same address and idle closing keeps the page reachable): its own
    // longest idle is closed for one more, or the one more is 503. Room for
    // a user's browser tabs, not for the table. 0: no share.
    size_t connections_per_peer = 64;
    bool share_on_loopback = false;  // loopback counted as one peer too
    // The bodies of the answers being sent, together (clients that do not
    // read hold theirs till the write's time): an answer beyond it is
    // replaced by a 503, unless it is the only one.
    size_t sending_bytes = 256u << 20;
    int io_threads = 2;
};

// One request as a handler sees it.
struct HttpExchange {
    HttpRequest request;
    std::string local_address;  // the address the request came to
    // Set when the client goes away before its answer (or the server
    // stops reading it): whatever works for the answer may stop.
    std::shared_ptr<std::atomic<bool>> client_gone;
    // Sends the answer; once, from any thread. Only for a deferred answer.
    std::function<void(HttpResponse)> reply;
};

// An answer now, or none: the handler calls exchange.reply later.
using HttpHandler = std::function<std::optional<HttpResponse>(HttpExchange& exchange)>;

// A plain-text answer with its status.
HttpResponse text_response(http::status status, const std::string& text);

struct HttpState;

class HttpServer {
public:
    // `decorate` adds what every answer carries (the error answers of the
    // layer itself too).
    HttpServer(HttpLimits limits, HttpHandler handler, std::function<void(HttpResponse&)> decorate);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on address:port (0: any free port); returns the port, or -1
    // when it cannot.
    int listen(const std::string& address, int port);
    // Serves until stop(), on the I/O threads and the caller's.
    void run();
    // Closes the listening socket and every connection not waiting for an
    // answer; those waiting close once answered. Any thread.
    void stop();

private:
    std::shared_ptr<HttpState> state_;
};

}  // namespace preview

#endif

// A small HTTP client over Boost.Beast for the server's tests and
// benchmark: one request at a time, each step within a time limit, on a
// connection of its own unless kept alive; and raw bytes to a port, for
// what no well-formed client sends.
#ifndef GLINTWORK_PREVIEW_TESTS_HTTP_CLIENT_H
#define GLINTWORK_PREVIEW_TESTS_HTTP_CLIENT_H

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace test_http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

using Headers = std::multimap<std::string, std::string>;

// Header names are looked up without regard to case. A missing header and an empty one both read
// as an empty string from get_header_value; has_header tells them apart.
struct Reply {
    int status = 0;
    std::string body;
    http::fields fields;
    std::string get_header_value(const std::string& name) const {
        auto found = fields.find(name);
        return found == fields.end() ? std::string() : std::string(found->value());
    }
    bool has_header(const std::string& name) const { return fields.find(name) != fields.end(); }
};

// A reply, or why there is none.
class Result {
public:
    // Both constructors are implicit so that Client::send can return either a Reply or an
    // error_code directly.
    Result(Reply reply) : reply_(std::move(reply)) {}
    Result(error_code error) : error_(error) {}
    explicit operator bool() const { return reply_.has_value(); }
    // Valid only when the bool conversion is true; after a failure there is no Reply to point at.
    const Reply* operator->() const { return &*reply_; }
    const Reply& operator*() const { return *reply_; }
    std::string error() const { return error_.message(); }

private:
    std::optional<Reply> reply_;
    error_code error_;
};

// Each call blocks, running the client's own io_context on the calling thread until the step is
// done, so one client must not be used by two threads at once.
class Client {
public:
    Client(std::string host, int port) : host_(std::move(host)), port_(port) {}

    // The limit applies to the write and to the read separately, so one request may take up to
    // twice as long.
    void set_read_timeout(long seconds, long microseconds = 0) {
        timeout_ = std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
    }
    void set_connection_timeout(long seconds, long microseconds = 0) {
        connect_timeout_ = std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
    }
    void set_keep_alive(bool keep) { keep_alive_ = keep; }
    // Closes the connection, if there is one; the next request opens another.
    void stop() { stream_.reset(); }

    Result Get(const std::string& path, const Headers& headers = Headers()) {
        return send(http::verb::get, path, headers, "", "");
    }
    Result Post(const std::string& path, const std::string& body, const std::string& type) {
        return send(http::verb::post, path, Headers(), body, type);
    }
    Result Post(const std::string& path, const Headers& headers, const std::string& body, const std::string& type) {
        return send(http::verb::post, path, headers, body, type);
    }

private:
    // Runs what `start` begins until it completes.
    template <class Start>
    error_code wait(Start start) {
        // A placeholder that the completion handler overwrites. The handler holds a reference to
        // this local, which is sound because run returns only after the handler has been called.
        error_code result = net::error::would_block;
        // The extra parameters absorb what differs between operations: an endpoint after a
        // connect, a byte count after a read or write.
        start([&](error_code ec, auto&&...) { result = ec; });
        // An io_context that has run out of work stays stopped, and without the restart every run
        // after the first would return at once.
        io_->restart();
        io_->run();
        return result;
    }

    Result send(http::verb verb, const std::string& path, const Headers& headers, const std::string& body,
                const std::string& type) {
        error_code ec;
        // A stream left from an earlier request is reused only while keep-alive is on.
        if (!stream_ || !keep_alive_) {
            stream_.emplace(*io_);
            // Bytes left over from the old connection would otherwise be parsed as the start of
            // the new reply.
            buffer_.clear();
            tcp::resolver resolver(*io_);
            // Resolving is synchronous and not covered by the connection time limit, which starts
            // below.
            auto found = resolver.resolve(host_, std::to_string(port_), ec);
            if (ec) return fail(ec);
            stream_->expires_after(connect_timeout_);
            ec = wait([&](auto done) { stream_->async_connect(found, done); });
            if (ec) return fail(ec);
        }
        http::request<http::string_body> req{verb, path, 11};
        req.set(http::field::host, host_ + ":" + std::to_string(port_));
        // A header replaces an earlier one of the same name, so a test can send its own Host, and
        // a repeated name keeps only its last value.
        for (const auto& [name, value] : headers) req.set(name, value);
        if (verb == http::verb::post) {
            req.set(http::field::content_type, type);
            req.body() = body;
            // Sets Content-Length from the body, so it has to follow the body's assignment.
            req.prepare_payload();
        }
        req.keep_alive(keep_alive_);
        // The expiry is a point in time, so it is set afresh before each step.
        stream_->expires_after(timeout_);
        ec = wait([&](auto done) { http::async_write(*stream_, req, done); });
        if (ec) return fail(ec);
        http::response_parser<http::string_body> parser;
        // Raised to 1 GiB, as Beast's default limit would refuse large replies.
        parser.body_limit(std::uint64_t(1) << 30);
        stream_->expires_after(timeout_);
        ec = wait([&](auto done) { http::async_read(*stream_, buffer_, parser, done); });
        if (ec) return fail(ec);
        http::response<http::string_body> res = parser.release();
        Reply reply;
        reply.status = static_cast<int>(res.result_int());
        reply.body = std::move(res.body());
        reply.fields = res.base();
        // The server may close even when asked to keep alive; dropping the stream makes the next
        // request reconnect.
        if (!keep_alive_ || !res.keep_alive()) stream_.reset();
        return reply;
    }

    Result fail(error_code ec) {
        // After an error or timeout the stream may be halfway through a message, so it is never
        // reused.
        stream_.reset();
        return ec;
    }

    std::string host_;
    int port_;
    std::chrono::microseconds timeout_ = std::chrono::seconds(120);
    std::chrono::microseconds connect_timeout_ = std::chrono::seconds(10);
    bool keep_alive_ = false;
    // An io_context cannot be moved; behind a pointer it also keeps its address for the stream
    // that refers to it. It is declared before the stream so that it outlives it.
    std::unique_ptr<net::io_context> io_ = std::make_unique<net::io_context>();  // movable clients
    std::optional<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
};

// Sends `bytes` to 127.0.0.1:port and returns the first line of what comes
// back ("" when the server closes without a word), within `timeout`.
inline std::string raw_exchange(int port, const std::string& bytes,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    net::io_context io;
    beast::tcp_stream stream(io);
    std::string reply;
    // Set once, so the limit covers connecting, writing and reading together.
    stream.expires_after(timeout);
    stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                         [&](error_code ec) {
                             if (ec) return;
                             // Not half-closed: the server would drop the request unanswered.
                             net::async_write(stream, net::buffer(bytes), [&](error_code, size_t) {});
                             // Started alongside the write, so an answer sent before all the bytes
                             // are taken is still read.
                             net::async_read_until(stream, net::dynamic_buffer(reply), "\r\n",
                                                   [&](error_code, size_t) { stream.close(); });
                         });
    io.run();
    // Without a line end find gives npos, and substr keeps whatever arrived.
    return reply.substr(0, reply.find("\r\n"));
}

// Waits (a bounded while) until the preview's server at 127.0.0.1:port
// runs `count` renders.
inline bool renders_become(int port, int count) {
    // The trailing comma keeps a count of 1 from matching 10.
    std::string want = "{\"renders\":" + std::to_string(count) + ",";
    // A thousand tries 10 ms apart, so about ten seconds plus the requests' own time.
    for (int i = 0; i < 1000; ++i) {
        auto r = Client("127.0.0.1", port).Get("/api/status");
        if (r && r->body.rfind(want, 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace test_http

#endif

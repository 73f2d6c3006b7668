// The HTTP layer on its own (http_server.h): handlers that misbehave, a
// table of connections that is full.
#include "http/http_server.h"

#include <new>
#include <thread>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "http_client.h"

namespace {

using preview::HttpResponse;
namespace http = preview::http;

// What a handler or the layer's own work throws ends that request's
// connection at worst, never the server: a handler throwing what is not a
// std::exception is answered 500, an answer whose decoration runs out of
// memory is closed unanswered, and the server goes on answering.
TEST(HttpServer, WhatAHandlerThrowsEndsAtMostItsConnection) {
    preview::HttpServer server(
        preview::HttpLimits(),
        [](preview::HttpExchange& exchange) -> std::optional<HttpResponse> {
            if (exchange.request.target() == "/throws") throw 7;
            HttpResponse res = preview::text_response(http::status::ok, "ok\n");
            if (exchange.request.target() == "/undecorated") res.set("X-Fails", "1");
            return res;
        },
        [](HttpResponse& res) {
            if (res.find("X-Fails") != res.end()) throw std::bad_alloc();
        });
    int port = server.listen("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.run(); });
    std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    EXPECT_EQ(test_http::raw_exchange(port, "GET /throws HTTP/1.1\r\n" + host), "HTTP/1.1 500 Internal Server Error");
    // Once for each I/O thread and more.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test_http::raw_exchange(port, "GET /undecorated HTTP/1.1\r\n" + host), "");
    for (int i = 0; i < 4; ++i) {
        auto r = test_http::Client("127.0.0.1", port).Get("/");
        EXPECT_TRUE(r) << r.error();
        if (!r) continue;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, "ok\n");
    }
    server.stop();
    serving.join();
}

// A client that never reads holds its answer till the write's deadline:
// beyond the bound on the answers being sent, a large answer is 503 (a
// small one still goes), and sent again once that client is gone.
TEST(HttpServer, AnswersHeldByClientsThatDoNotReadAreBounded) {
    const std::string big(16u << 20, 'x');
    preview::HttpLimits limits;
    limits.sending_bytes = 24u << 20;
    preview::HttpServer server(
        limits,
        [&](preview::HttpExchange& exchange) -> std::optional<HttpResponse> {
            HttpResponse res = preview::text_response(http::status::ok, "ok\n");
            if (exchange.request.target() == "/big") res.body() = big;
            return res;
        },
        [](HttpResponse&) {});
    int port = server.listen("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.run(); });
    namespace net = boost::asio;
    net::io_context io;
    net::ip::tcp::socket holder(io);
    holder.open(net::ip::tcp::v4());
    holder.set_option(net::socket_base::receive_buffer_size(4096));
    holder.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    net::write(holder, net::buffer(std::string("GET /big HTTP/1.1\r\nHost: x\r\n\r\n")));
    // Its answer is being sent (and it reads no further).
    std::string head;
    net::read_until(holder, net::dynamic_buffer(head), "\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head.substr(0, 100);
    auto status_of = [&](const std::string& path) {
        auto r = test_http::Client("127.0.0.1", port).Get(path);
        return r ? r->status : 0;
    };
    int status = 0;
    for (int i = 0; i < 200 && status != 503; ++i) {
        status = status_of("/big");
        if (status != 503) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 503);
    EXPECT_EQ(status_of("/"), 200);
    holder.close();
    for (int i = 0; i < 200 && status != 200; ++i) {
        status = status_of("/big");
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 200);
    server.stop();
    serving.join();
}

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A connection from a loopback address of its own choosing.
// A server answering "ok" to every request, on its own thread while it lives.
struct OkServer {
    explicit OkServer(const preview::HttpLimits& limits)
        : server(
              limits,
              [](preview::HttpExchange&) -> std::optional<HttpResponse> {
                  return preview::text_response(http::status::ok, "ok\n");
              },
              [](HttpResponse&) {}),
          port(server.listen("127.0.0.1", 0)),
          serving([this] { server.run(); }) {}
    ~OkServer() {
        server.stop();
        serving.join();
    }
    preview::HttpServer server;
    int port;
    std::thread serving;
};

struct Held {
    Held(net::io_context& io, const char* from, int port) : socket(io) {
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(net::ip::make_address(from), 0));
        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    }
    // A whole request and its answer's first line, the connection kept.
    std::string exchange(int port) {
        net::write(socket, net::buffer("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
        std::string line;
        net::read_until(socket, net::dynamic_buffer(in), "ok\n");
        line = in.substr(0, in.find("\r\n"));
        in.clear();
        return line;
    }
    // A request begun that the server has read as far as its body: it is
    // told to go on (100 Continue), so it is in the middle of a request,
    // whatever the scheduler has done with the server's threads since.
    void begin_request(int port) {
        net::write(socket, net::buffer("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                       "\r\nContent-Length: 8\r\nExpect: 100-continue\r\n\r\n"));
        net::read_until(socket, net::dynamic_buffer(in), "\r\n\r\n");
        in.clear();
    }
    // Whether the server closes it within a while.
    bool closed_by_server(std::chrono::milliseconds within) {
        socket.non_blocking(true);
        auto until = std::chrono::steady_clock::now() + within;
        char byte;
        do {
            boost::system::error_code ec;
            socket.read_some(net::buffer(&byte, 1), ec);
            if (ec && ec != net::error::would_block && ec != net::error::try_again) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    tcp::socket socket;
    std::string in;
};

// A full table: a newcomer is admitted by closing the connection longest
// idle between requests, never one in the middle of a request; one peer
// holds at most its share, and at its share only its own idle connections
// make room for it. Loopback counts as a peer here (share_on_loopback), as
// another machine's address does in use.
TEST(HttpServer, AFullTableClosesTheLongestIdleAndAPeerHoldsItsShare) {
    struct Case {
        const char* name;
        size_t table, share;
        const char* holder;  // the address holding `held` connections
        int held;
        bool idle;              // they have had an answer and wait for the next request
        const char* newcomer;  // the address of one more
        const char* answer;    // the newcomer's first line
        bool evicts;           // the oldest holder is closed
    };
    const Case cases[] = {
        {"idle table", 8, 0, "127.0.0.2", 8, true, "127.0.0.3", "HTTP/1.1 200 OK", true},
        {"busy table", 8, 0, "127.0.0.2", 8, false, "127.0.0.3", "HTTP/1.1 503 Service Unavailable", false},
        {"busy share", 16, 4, "127.0.0.2", 4, false, "127.0.0.2", "HTTP/1.1 503 Service Unavailable", false},
        {"busy share, another peer", 16, 4, "127.0.0.2", 4, false, "127.0.0.3", "HTTP/1.1 200 OK", false},
        {"idle share", 16, 4, "127.0.0.2", 4, true, "127.0.0.2", "HTTP/1.1 200 OK", true},
        {"idle share, another peer", 16, 4, "127.0.0.2", 4, true, "127.0.0.3", "HTTP/1.1 200 OK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview::HttpLimits limits;
        limits.connections = c.table;
        limits.connections_per_peer = c.share;
        limits.share_on_loopback = true;
        OkServer ok(limits);
        int port = ok.port;
        ASSERT_GT(port, 0);
        net::io_context io;
        std::vector<std::unique_ptr<Held>> held;
        for (int i = 0; i < c.held; ++i) {
            held.push_back(std::make_unique<Held>(io, c.holder, port));
            if (c.idle) {
                EXPECT_EQ(held.back()->exchange(port), "HTTP/1.1 200 OK");
            } else {
                held.back()->begin_request(port);
            }
            // The longest idle is the first.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Held newcomer(io, c.newcomer, port);
        net::write(newcomer.socket, net::buffer("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
        net::read_until(newcomer.socket, net::dynamic_buffer(newcomer.in), "\r\n");
        EXPECT_EQ(newcomer.in.substr(0, newcomer.in.find("\r\n")), c.answer);
        EXPECT_EQ(held.front()->closed_by_server(std::chrono::milliseconds(c.evicts ? 2000 : 100)), c.evicts);
        if (c.held > 1) {
            EXPECT_FALSE(held[1]->closed_by_server(std::chrono::milliseconds(50)));
        }
        held.clear();
        newcomer.socket.close();
    }
}

// A request still arriving at its deadline is told 408 before the close,
// not closed without a word.
TEST(HttpServer, ARequestStillArrivingAtItsDeadlineIs408) {
    preview::HttpLimits limits;
    limits.request_time = std::chrono::milliseconds(300);
    OkServer ok(limits);
    int port = ok.port;
    ASSERT_GT(port, 0);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(test_http::raw_exchange(port, "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: a"), "HTTP/1.1 408 Request Timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    // A request within it is answered.
    EXPECT_EQ(test_http::raw_exchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), "HTTP/1.1 200 OK");
}

}  // namespace

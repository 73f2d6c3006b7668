// The HTTP layer on its own (http_server.h), with handlers that misbehave.
#include "serve/http_server.h"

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

}  // namespace

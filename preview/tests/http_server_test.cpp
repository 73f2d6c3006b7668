// The HTTP layer on its own (http_server.h), with handlers that misbehave.
#include "serve/http_server.h"

#include <new>
#include <thread>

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
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, "ok\n");
    }
    server.stop();
    serving.join();
}

}  // namespace

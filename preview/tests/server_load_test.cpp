// The --serve server under load and at its limits: cancelled, abandoned and
// overlong renders, the render limit, malformed and oversized requests, a
// burst of clients, clients sending a byte a second, floods of header lines,
// too many connections, a full render queue, stopping among slow clients.
#include "server_fixture.h"

#include <array>
#include <functional>

#include <boost/asio/steady_timer.hpp>

#include "process_memory.h"
#include "serve/page_limits.h"

namespace server_tests {
namespace {

TEST_F(Server, ANewerRequestFromThePageCancelsItsRender) {
    preview::ServerConfig config;
    config.threads = 1;
    start(config);
    auto older = std::async(std::launch::async, [&] { return render(std::string(endless) + "&session=page1"); });
    ASSERT_TRUE(renders_become(1));
    auto newer = render("width=16&height=12&spp=1&session=page1");
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->status, 200);
    auto old = older.get();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 409);
    EXPECT_TRUE(renders_become(0));
}

TEST_F(Server, AtMostTheRenderLimitRunAtOnce) {
    preview::ServerConfig config;
    config.threads = 1;
    config.max_renders = 2;
    start(config);
    auto a = std::async(std::launch::async, [&] { return render(std::string(endless) + "&session=a"); });
    auto b = std::async(std::launch::async, [&] { return render(std::string(endless) + "&session=b"); });
    ASSERT_TRUE(renders_become(2));
    auto c = render("width=16&height=12&spp=1&session=c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->status, 503);
    EXPECT_EQ(c->body.rfind("busy", 0), 0u);
    // Each page's next change takes its own render's place.
    for (const char* session : {"a", "b"}) {
        auto r = render(std::string("width=16&height=12&spp=1&session=") + session);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << session;
    }
    EXPECT_EQ(a.get()->status, 409);
    EXPECT_EQ(b.get()->status, 409);
}

TEST_F(Server, AClientThatGoesAwayStopsItsRender) {
    preview::ServerConfig config;
    config.threads = 1;
    start(config);
    test_http::Client impatient("127.0.0.1", port_);
    impatient.set_read_timeout(0, 300 * 1000);
    auto r = impatient.Post("/api/render", endless, form);
    EXPECT_FALSE(r);
    impatient.stop();
    EXPECT_TRUE(renders_become(0));
    auto next = render("width=16&height=12&spp=1");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

TEST_F(Server, ARenderBeyondTheTimeLimitStops) {
    preview::ServerConfig config;
    config.threads = 1;
    config.time_limit_seconds = 1;
    start(config);
    auto r = render(endless);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_NE(r->body.find("limit of 1 s"), std::string::npos) << r->body;
}

// One tile of minutes' work (16 x 16 pixels, each 512 camera rays of 1024
// glossy rays): the limit stops it inside the tile, not after it. The bound
// is generous; the tile alone takes minutes.
TEST_F(Server, ARenderStopsInsideItsTileAtTheTimeLimit) {
    preview::ServerConfig config;
    config.threads = 1;
    config.time_limit_seconds = 1;
    start(config);
    auto begin = std::chrono::steady_clock::now();
    auto r = render("width=16&height=16&spp=512&spread=30&samples=1024");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_NE(r->body.find("limit of 1 s"), std::string::npos) << r->body;
    EXPECT_LT(seconds, 20.0);
}

// Stopping the server answers a render in flight as such, not as one
// replaced by a newer.
TEST_F(Server, ARenderInFlightWhenTheServerStopsIsToldSo) {
    preview::ServerConfig config;
    config.threads = 1;
    start(config);
    auto r = std::async(std::launch::async, [&] { return render(endless); });
    ASSERT_TRUE(renders_become(1));
    server_->stop();
    auto answer = r.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->body, "the server is stopping\n");
}

std::string many_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": a\r\n";
    return lines;
}

TEST_F(Server, SurvivesMalformedAndOversizedRequests) {
    start();
    std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    struct Case {
        std::string request;
        const char* status_line;  // "" when the server just closes
    };
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 414 URI Too Long"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nContent-Length: 200000\r\n\r\n" +
             std::string(200000, 'a'),
         "HTTP/1.1 413 Payload Too Large"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n", ""},
        // The manual's 64 KiB (docs/page.md): a body of that size is read (and refused for
        // what it says), one byte more is not.
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nContent-Length: 65536\r\n\r\n" +
             std::string(65536, 'a'),
         "HTTP/1.1 400 Bad Request"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nContent-Length: 65537\r\n\r\n" +
             std::string(65537, 'a'),
         "HTTP/1.1 413 Payload Too Large"},
        // Chunked, the same bound; in another coding, no body that can be told.
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nTransfer-Encoding: gzip\r\n\r\n" +
             "GET /api/status HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 400 Bad Request"},
        // RFC 9112's framing: one final chunked or nothing; a coding not read
        // here, before chunked or on a line of its own, is 501, not a form.
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
             "5\r\nspp=1\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form +
             "\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nspp=1\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"POST /api/render HTTP/1.0\r\n" + host + "Content-Type: " + form + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
             "5\r\nspp=1\r\n0\r\n\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nTransfer-Encoding: Chunked\r\n\r\n" +
             "16\r\nwidth=8&height=6&spp=1\r\n0\r\n\r\n",
         "HTTP/1.1 200 OK"},
        // Host: exactly one, its name in any case.
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"GET / HTTP/1.1\r\n" + host + host + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / HTTP/1.1\r\nHost: LOCALHOST:" + std::to_string(port_) + "\r\n\r\n", "HTTP/1.1 200 OK"},
        // Another method: 405, and (below) what is allowed.
        {"PUT / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE /api/render HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
        // Many short header lines within the header's bytes.
        {"GET / HTTP/1.1\r\n" + host + many_lines(200) + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET / HTTP/1.1\r\n" + host + many_lines(90) + "\r\n", "HTTP/1.1 200 OK"},
        {std::string("\0\x01\x02\xff", 4), ""},
    };
    for (const Case& c : cases) {
        std::string reply = test_http::raw_exchange(port_, c.request);
        if (*c.status_line) EXPECT_EQ(reply, c.status_line) << c.request.substr(0, 40);
        else EXPECT_EQ(reply.find("HTTP/1.1 200"), std::string::npos) << c.request.substr(0, 40);
    }
    auto r = client().Get("/api/status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(Server, ABurstOfAHundredClientsIsServed) {
    start();
    const int clients = 100;
    std::atomic<int> answered(0), rendered(0), busy(0);
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            test_http::Client c("127.0.0.1", port_);
            c.set_read_timeout(60, 0);
            c.set_connection_timeout(10, 0);
            auto page = c.Get("/api/parameters");
            if (page && page->status == 200) answered++;
            test_http::Client d("127.0.0.1", port_);
            d.set_read_timeout(60, 0);
            auto r = d.Post("/api/render", "width=16&height=12&spp=1&session=p" + std::to_string(i), form);
            if (r && r->status == 200) rendered++;
            if (r && r->status == 503) busy++;
            if (!r || (r->status != 200 && r->status != 503)) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(r ? std::to_string(r->status) + " " + r->body : r.error());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(answered.load(), clients);
    EXPECT_EQ(rendered.load() + busy.load(), clients) << ::testing::PrintToString(failures);
    EXPECT_GT(rendered.load(), 0);
    EXPECT_TRUE(renders_become(0));
}

namespace net = boost::asio;
using tcp = net::ip::tcp;
using test_http::error_code;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Connections that each send one more byte of a request that never ends
// every `interval`, noting when the server closes them.
class SlowClients {
public:
    SlowClients(int port, int count, std::chrono::milliseconds interval) : interval_(interval) {
        head_ = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
        tcp::endpoint server(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<Slow>(io_));
            Slow& c = *clients_.back();
            error_code ec;
            c.socket.connect(server, ec);
            if (ec) continue;
            connected_++;
            drip(c);
            watch(c);
        }
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SlowClients() {
        io_.stop();
        thread_.join();
    }
    int connected() const { return connected_; }
    int closed() const { return closed_; }

private:
    struct Slow {
        explicit Slow(net::io_context& io) : socket(io), timer(io) {}
        tcp::socket socket;
        net::steady_timer timer;
        size_t sent = 0;
        char byte = 0;
        std::array<char, 512> in;
        bool gone = false;
    };
    void drip(Slow& c) {
        c.timer.expires_after(interval_);
        c.timer.async_wait([this, &c](error_code ec) {
            if (ec || c.gone) return;
            c.byte = c.sent < head_.size() ? head_[c.sent] : 'a';
            c.sent++;
            net::async_write(c.socket, net::buffer(&c.byte, 1), [](error_code, size_t) {});
            drip(c);
        });
    }
    // Whatever comes back, the connection ends: count it when it does.
    void watch(Slow& c) {
        c.socket.async_read_some(net::buffer(c.in), [this, &c](error_code ec, size_t) {
            if (!ec) return watch(c);
            c.gone = true;
            closed_++;
        });
    }

    std::chrono::milliseconds interval_;
    std::string head_;
    net::io_context io_;
    std::vector<std::unique_ptr<Slow>> clients_;
    std::atomic<int> connected_{0}, closed_{0};
    std::thread thread_;
};

// Clients that send a byte a second hold no thread: the page's requests
// are answered among 200 of them, and the whole request's deadline (10 s
// from its first byte) ends each, however long it keeps sending.
TEST_F(Server, ClientsSendingAByteASecondHoldNothing) {
    start();
    auto begin = std::chrono::steady_clock::now();
    SlowClients slow(port_, 200, 1s);
    ASSERT_EQ(slow.connected(), 200);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(slow.closed(), 0);
    expect_the_page_answers(2.0);
    while (slow.closed() < 200 && seconds_since(begin) < 60) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(slow.closed(), 200);
    EXPECT_LT(seconds_since(begin), 30.0);
    expect_the_page_answers(2.0);
}

// Stopping closes connections in the middle of a request at once, not at
// their deadline.
TEST_F(Server, StopsPromptlyAmongSlowClients) {
    start();
    SlowClients slow(port_, 200, 1s);
    ASSERT_EQ(slow.connected(), 200);
    std::this_thread::sleep_for(1500ms);
    auto begin = std::chrono::steady_clock::now();
    server_->stop();
    thread_.join();
    EXPECT_LT(seconds_since(begin), 8.0);
}

using fixtures::resident_bytes;

// Header lines without end: each connection is answered 431 once its
// header passes the bound, and memory stays as it was (the server once
// took 780 MB for 8 of these).
TEST_F(Server, AFloodOfHeaderLinesIs431AndCostsLittle) {
    start();
    ASSERT_TRUE(client().Get("/"));
    size_t before = resident_bytes();
    const int floods = 8;
    const size_t most = 6u << 20;  // a million lines of six bytes
    std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    std::string lines;
    while (lines.size() < 64 * 1024) lines += "a: bb\r\n";
    net::io_context io;
    struct Flood {
        explicit Flood(net::io_context& io) : stream(io) {}
        boost::beast::tcp_stream stream;
        size_t sent = 0;
        std::string reply;
        std::function<void(error_code, size_t)> more;  // sends the next lines
    };
    std::vector<std::unique_ptr<Flood>> all;
    for (int i = 0; i < floods; ++i) {
        all.push_back(std::make_unique<Flood>(io));
        Flood& f = *all.back();
        f.stream.expires_after(30s);
        f.stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)),
                               [&](error_code ec) {
                                   if (ec) return;
                                   f.more = [&](error_code e, size_t n) {
                                       f.sent += n;
                                       if (!e && f.sent < most) net::async_write(f.stream, net::buffer(lines), f.more);
                                   };
                                   net::async_write(f.stream, net::buffer(head), f.more);
                                   net::async_read_until(f.stream, net::dynamic_buffer(f.reply), "\r\n",
                                                         [&](error_code, size_t) { f.stream.close(); });
                               });
    }
    io.run();
    for (const auto& f : all) EXPECT_EQ(f->reply.substr(0, f->reply.find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
    size_t after = resident_bytes();
    EXPECT_LT(after, before + (64u << 20)) << before << " -> " << after;
    expect_the_page_answers(2.0);
}

// Beyond the bound a connection is answered 503 and closed when none of
// those open is idle (each is in the middle of a request); once others
// close, connections are served again.
TEST_F(Server, ConnectionsBeyondTheBoundAre503) {
    start();
    net::io_context io;
    std::vector<tcp::socket> held;
    tcp::endpoint server(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_));
    // Each holds a request begun, so none is idle, once the server has read
    // it: until then a connection of no bytes may be closed for a newcomer,
    // and then a new one takes its place.
    auto hold = [&] {
        held.emplace_back(io);
        error_code ec;
        held.back().connect(server, ec);
        if (!ec) net::write(held.back(), net::buffer(std::string("GET / HTTP/1.1\r\n")), ec);
        return !ec;
    };
    for (size_t i = 0; i < preview::page::max_connections; ++i) ASSERT_TRUE(hold()) << i;
    std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    std::string reply;
    for (int i = 0; i < 200 && reply != "HTTP/1.1 503 Service Unavailable"; ++i) {
        reply = test_http::raw_exchange(port_, get);
        if (reply == "HTTP/1.1 200 OK") {
            ASSERT_TRUE(hold());
        }
        if (reply != "HTTP/1.1 503 Service Unavailable") std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(reply, "HTTP/1.1 503 Service Unavailable");
    held.clear();
    for (int i = 0; i < 200 && reply != "HTTP/1.1 200 OK"; ++i) {
        reply = test_http::raw_exchange(port_, get);
        if (reply != "HTTP/1.1 200 OK") std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(reply, "HTTP/1.1 200 OK");
}

// One client holding every connection with a request on each now and
// then (a GET every 9 s once locked everyone else out for a minute): a
// second client is served at once, by closing the hog's longest idle.
TEST_F(Server, AClientHoldingEveryConnectionLocksNoOneOut) {
    start();
    net::io_context io;
    std::vector<std::unique_ptr<boost::beast::tcp_stream>> hog;
    tcp::endpoint server(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_));
    std::string get = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    for (size_t i = 0; i < preview::page::max_connections; ++i) {
        hog.push_back(std::make_unique<boost::beast::tcp_stream>(io));
        error_code ec;
        hog.back()->socket().connect(server, ec);
        ASSERT_FALSE(ec) << i;
        net::write(hog.back()->socket(), net::buffer(get), ec);
        ASSERT_FALSE(ec) << i;
        boost::beast::flat_buffer in;
        boost::beast::http::response<boost::beast::http::string_body> res;
        boost::beast::http::read(hog.back()->socket(), in, res, ec);
        ASSERT_FALSE(ec) << i;
        ASSERT_EQ(res.result_int(), 200u) << i;
    }
    for (int i = 0; i < 20; ++i) {
        auto r = client().Get("/");
        ASSERT_TRUE(r) << i << ": " << r.error();
        EXPECT_EQ(r->status, 200) << i;
    }
}

// With every render slot taken and the queue full, one more render is
// refused at once, and the page's own requests are answered meanwhile.
TEST_F(Server, AFullRenderQueueRefusesAndThePageIsAnswered) {
    preview::ServerConfig config;
    config.threads = 1;
    config.max_renders = 1;
    start(config);
    const int queued = 1 + static_cast<int>(preview::page::max_waiting_renders);
    std::vector<std::future<test_http::Result>> renders;
    for (int i = 0; i < queued; ++i)
        renders.push_back(std::async(std::launch::async, [&, i] {
            return render(std::string(endless) + "&session=q" + std::to_string(i));
        }));
    std::string full = "{\"renders\":1,\"waiting\":" + std::to_string(preview::page::max_waiting_renders) + ",";
    bool filled = false;
    for (int i = 0; i < 500 && !filled; ++i) {
        auto r = client().Get("/api/status");
        filled = r && r->body.rfind(full, 0) == 0;
        if (!filled) std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(filled);
    auto over = render("width=16&height=12&spp=1&session=over");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 503);
    EXPECT_NE(over->body.find("waiting"), std::string::npos) << over->body;
    expect_the_page_answers(2.0);
    server_->stop();
    for (auto& r : renders) {
        auto answer = r.get();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 503) << answer->body;
    }
}

}  // namespace
}  // namespace server_tests

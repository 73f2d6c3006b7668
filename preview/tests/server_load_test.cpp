// The --serve server under load and at its limits: cancelled, abandoned and
// overlong renders, the render limit, malformed and oversized requests, a
// burst of clients; and the --serve program itself.
#include "server_fixture.h"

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
    httplib::Client impatient("127.0.0.1", port_);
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

// What a raw connection gets back for what it sends.
std::string exchange(int port, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "";
    }
    timeval timeout = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Half-closing would make the server drop the request unanswered.
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while (reply.find("\r\n") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<size_t>(n));
    close(fd);
    return reply.substr(0, reply.find("\r\n"));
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
        {"GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(20000, 'a') + "\r\n\r\n", ""},
        {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 414 URI Too Long"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Type: " + form + "\r\nContent-Length: 200000\r\n\r\n" +
             std::string(200000, 'a'),
         "HTTP/1.1 413 Payload Too Large"},
        {"POST /api/render HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n", ""},
        {std::string("\0\x01\x02\xff", 4), ""},
    };
    for (const Case& c : cases) {
        std::string reply = exchange(port_, c.request);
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
            httplib::Client c("127.0.0.1", port_);
            c.set_read_timeout(60, 0);
            c.set_connection_timeout(10, 0);
            auto page = c.Get("/api/parameters");
            if (page && page->status == 200) answered++;
            httplib::Client d("127.0.0.1", port_);
            d.set_read_timeout(60, 0);
            auto r = d.Post("/api/render", "width=16&height=12&spp=1&session=p" + std::to_string(i), form);
            if (r && r->status == 200) rendered++;
            if (r && r->status == 503) busy++;
            if (!r || (r->status != 200 && r->status != 503)) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error()));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(answered.load(), clients);
    EXPECT_EQ(rendered.load() + busy.load(), clients) << ::testing::PrintToString(failures);
    EXPECT_GT(rendered.load(), 0);
    EXPECT_TRUE(renders_become(0));
}

// The program itself: it prints its address and Ctrl-C ends it cleanly.
// The address printed is one a browser here can open.
TEST(ServeProgram, PrintsItsAddressAndStopsOnInterrupt) {
    struct Case {
        const char* bind;
        const char* line;  // with the port twice
    };
    const Case cases[] = {
        {"127.0.0.1", "glintwork-preview: serving http://127.0.0.1:%d/ (Ctrl-C stops)"},
        {"0.0.0.0", "glintwork-preview: listening on all interfaces, port %d; open http://127.0.0.1:%d/ here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bind);
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            execl(PREVIEW_PROGRAM, PREVIEW_PROGRAM, "--serve", "--port", "0", "--bind", c.bind,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[512] = "";
        ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
        int port = 0, again = 0;
        int found = sscanf(line, c.line, &port, &again);
        EXPECT_TRUE(found == 1 || (found == 2 && again == port)) << line;
        char expected[512];
        snprintf(expected, sizeof expected, c.line, port, port);
        EXPECT_EQ(std::string(line).rfind(expected, 0), 0u) << line;
        httplib::Client client("127.0.0.1", port);
        auto r = client.Get("/");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        fclose(lines);
        // Only a bind beyond this machine warns.
        std::string said;
        char buffer[512];
        ssize_t n;
        while ((n = read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
        close(err[0]);
        EXPECT_EQ(said.find("warning") != std::string::npos, std::string(c.bind) != "127.0.0.1") << said;
    }
}

TEST(ServeProgram, RefusesBadServerFlags) {
    struct Case {
        const char* flags;
        const char* names;
    };
    const Case cases[] = {
        {"--port 70000", "--port"},
        {"--port x", "--port"},
        {"--env-dir /nonexistent-folder", "--env-dir"},
        {"--mesh-dir /nonexistent-folder", "--mesh-dir"},
        {"--spread 3", "--spread"},
        {"--bind 203.0.113.300", "--bind"},
    };
    for (const Case& c : cases) {
        std::string command = std::string("\"" PREVIEW_PROGRAM "\" --serve ") + c.flags + " 2>&1 >/dev/null";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string text;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) text += buffer;
        int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.flags;
        EXPECT_NE(text.find(c.names), std::string::npos) << c.flags << ": " << text;
    }
}

}  // namespace
}  // namespace server_tests

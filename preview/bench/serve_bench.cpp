// Time from a parameter change to the first (the page's coarse pass: half
// the size, one camera ray per pixel, four glossy samples) and to the final
// image (8 per pixel) at the default size, through the server on 127.0.0.1
// as the page asks for them: one render thread and all cores. The server
// alone; scripts/bench-serve measures the page in a browser. A benchmark,
// not a test: bin/glintwork-serve-bench.
#include <stdio.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "serve/server.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

preview::ServerConfig on_any_port(preview::ServerConfig config) {
    config.port = 0;
    return config;
}

// A server on 127.0.0.1 and a client kept alive to it.
struct Served {
    explicit Served(const preview::ServerConfig& config) : server(on_any_port(config)) {
        port = server.bind();
        serving = std::thread([this] { server.run(); });
        client.emplace("127.0.0.1", port);
        client->set_keep_alive(true);
        client->set_read_timeout(300, 0);
        for (int i = 0; i < 100 && !client->Get("/api/status"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Served() {
        server.stop();
        serving.join();
    }
    preview::PreviewServer server;
    int port = 0;
    std::thread serving;
    std::optional<test_http::Client> client;
};

void measure(int threads, int rounds) {
    preview::ServerConfig config;
    config.threads = threads;
    Served served(config);
    test_http::Client& client = *served.client;

    std::vector<double> first, final;
    for (int i = 0; i < rounds; ++i) {
        std::string look = "spread=" + std::to_string(10 + i % 7) + "&anisotropy=0.5&session=bench";
        auto start = std::chrono::steady_clock::now();
        auto quick = client.Post("/api/render", look + "&spp=1&width=240&height=180&samples=4",
                                 "application/x-www-form-urlencoded");
        auto quick_done = std::chrono::steady_clock::now();
        auto full = client.Post("/api/render", look + "&spp=8", "application/x-www-form-urlencoded");
        auto full_done = std::chrono::steady_clock::now();
        if (!quick || !full || quick->status != 200 || full->status != 200) {
            fprintf(stderr, "render failed\n");
            break;
        }
        first.push_back(std::chrono::duration<double, std::milli>(quick_done - start).count());
        final.push_back(std::chrono::duration<double, std::milli>(full_done - start).count());
    }
    printf("threads %2d: first (coarse) image %7.1f ms, final image %7.1f ms (median of %zu, 480x360, spread 10-16, "
           "anisotropy 0.5, 16 glossy samples)\n",
           threads, median(first), median(final), first.size());
}

// How far past a time limit of 1 s renders that would take far longer end,
// on all cores (the limit is the server's own; the page cannot set it).
void time_limit() {
    preview::ServerConfig config;
    config.time_limit_seconds = 1;
    Served served(config);
    test_http::Client& client = *served.client;
    for (const char* look : {"width=16&height=16&spp=512&spread=30&samples=1024",
                             "width=2048&height=2048&spp=16&spread=30&samples=16",
                             "width=480&height=360&spp=256&spread=30&samples=256&max-depth=8"}) {
        auto start = std::chrono::steady_clock::now();
        auto r = client.Post("/api/render", look, "application/x-www-form-urlencoded");
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        printf("time limit 1 s: %s answered %d after %.1f ms (%.1f ms past the limit)\n", look, r ? r->status : 0,
               ms, ms - 1000.0);
    }
}

}  // namespace

int main() {
    unsigned cores = std::thread::hardware_concurrency();
    measure(1, 5);
    measure(cores == 0 ? 1 : static_cast<int>(cores), 21);
    time_limit();
    return 0;
}

// The server under random clients, checked by invariants after each step.
// Clients draw renders, newer renders of the same page, exports, sweeps and
// listings; they stay for the answer, read it slowly, send the next request
// ahead, half-close, or leave before, during or after their render; the
// server is stopped at a random step and started again. After each step:
// every request that stayed has exactly one answer, with a status its case
// allows; the server answers and is within its counts; its memory is
// bounded; and at rest no render runs and the CPU is idle within 0.25 s of
// the last client's leaving. GLINTWORK_SERVER_SOAK_SEED replays a run and
// GLINTWORK_SERVER_SOAK_STEPS lengthens it.
#include "server_fixture.h"

#include <stdlib.h>

#include <map>
#include <random>

#include "process_memory.h"
#include "serve/page_limits.h"

namespace server_tests {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;
using test_http::error_code;
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

unsigned long long from_environment(const char* name, unsigned long long fallback) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? strtoull(value, nullptr, 10) : fallback;
}

// One client's connection to 127.0.0.1, each exchange within a deadline.
class Connection {
public:
    Connection(int port, bool small_window) : port_(port), stream_(io_) {
        if (!small_window) return;
        error_code ignored;
        stream_.socket().open(tcp::v4(), ignored);
        stream_.socket().set_option(net::socket_base::receive_buffer_size(4096), ignored);
    }
    error_code connect() {
        tcp::endpoint to(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_));
        stream_.expires_after(10s);
        return run([&](auto done) { stream_.async_connect(to, done); });
    }
    error_code send(const std::string& bytes) {
        stream_.expires_after(10s);
        return run([&](auto done) { net::async_write(stream_, net::buffer(bytes), done); });
    }
    void shutdown_send() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    void close() {
        error_code ignored;
        stream_.socket().close(ignored);
    }
    // What arrives until the server closes, within `limit`; a slow reader
    // takes a kilobyte at a time, with a pause between. The end of the
    // stream is no error.
    error_code read_all(std::chrono::milliseconds limit, bool slow, std::string* bytes) {
        stream_.expires_after(limit);
        std::vector<char> chunk(slow ? 1024 : 64 * 1024);
        for (;;) {
            size_t got = 0;
            error_code ec = run([&](auto done) {
                stream_.async_read_some(net::buffer(chunk), [&got, done](error_code e, size_t n) mutable {
                    got = n;
                    done(e);
                });
            });
            bytes->append(chunk.data(), got);
            if (ec == net::error::eof) return {};
            if (ec) return ec;
            if (slow) std::this_thread::sleep_for(2ms);
        }
    }
    // The first bytes of the answer.
    error_code read_some() {
        stream_.expires_after(60s);
        std::array<char, 64> chunk;
        return run([&](auto done) { stream_.async_read_some(net::buffer(chunk), done); });
    }

private:
    template <class Start>
    error_code run(Start start) {
        error_code result = net::error::would_block;
        start([&](error_code ec, auto&&...) { result = ec; });
        io_.restart();
        io_.run();
        return result;
    }

    int port_;
    net::io_context io_;
    beast::tcp_stream stream_;
};

struct Answer {
    int status;
    std::string body;
};

// The answers in what a connection received; *rest is what follows the
// last that is no whole answer.
std::vector<Answer> answers_in(const std::string& bytes, size_t* rest) {
    std::vector<Answer> answers;
    size_t at = 0;
    while (at < bytes.size()) {
        bhttp::response_parser<bhttp::string_body> parser;
        parser.eager(true);
        parser.body_limit(std::uint64_t(1) << 30);
        size_t start = at;
        error_code ec;
        while (!parser.is_done() && at < bytes.size()) {
            size_t n = parser.put(net::buffer(bytes.data() + at, bytes.size() - at), ec);
            at += n;
            if (ec || n == 0) break;
        }
        if (!parser.is_done()) {
            *rest = bytes.size() - start;
            return answers;
        }
        answers.push_back({static_cast<int>(parser.get().result_int()), parser.get().body()});
    }
    *rest = 0;
    return answers;
}

enum class Kind {
    listing,       // a GET of the page or a listing
    render,        // a render or a sweep, its answer read
    export_look,   // /api/export
    slow_reader,   // a render read a kilobyte at a time
    pipelined,     // a render and, sent with it, the next request
    half_close,    // a render, then the client's side closed while it reads
    leave_before,  // part of a request, then gone
    leave_during,  // a render, gone before its answer
    byte_ahead,    // a render and a byte of the next request, then gone
    leave_after,   // a render, gone once its answer begins
};

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::listing: return "listing";
    case Kind::render: return "render";
    case Kind::export_look: return "export";
    case Kind::slow_reader: return "slow reader";
    case Kind::pipelined: return "pipelined";
    case Kind::half_close: return "half-close";
    case Kind::leave_before: return "leave before";
    case Kind::leave_during: return "leave during";
    case Kind::byte_ahead: return "byte ahead";
    case Kind::leave_after: return "leave after";
    }
    return "?";
}

bool stays(Kind kind) {
    return kind != Kind::leave_before && kind != Kind::leave_during && kind != Kind::byte_ahead &&
           kind != Kind::leave_after;
}

struct Client {
    Kind kind;
    std::string target, body, session;
    int delay_ms = 0;    // how long a leaving client stays
    size_t prefix = 0;   // how much of its request a client leaving before sends
    Clock::time_point started;
    int id = 0;
    // Set by the test's own thread only.
    bool overlaps_stop = false;
    // Set by the client's thread.
    std::string received;
    error_code error;
    Clock::time_point ended;  // its answers read, or its leaving
    std::atomic<bool> done{false};
    std::thread thread;

    std::string describe() const {
        return "client " + std::to_string(id) + " (" + kind_name(kind) + " " + target + " " + body + ")";
    }
};

std::string request(const Client& c, const std::string& host, bool close) {
    bool post = !c.body.empty();
    std::string r = std::string(post ? "POST " : "GET ") + c.target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (post)
        r += "Content-Type: " + std::string(form) + "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n";
    if (close) r += "Connection: close\r\n";
    return r + "\r\n" + c.body;
}

void run_client(int port, Client* c) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    Connection connection(port, c->kind == Kind::slow_reader);
    c->error = connection.connect();
    if (!c->error) {
        std::string req = request(*c, host, c->kind != Kind::pipelined);
        switch (c->kind) {
        case Kind::leave_before:
            c->error = connection.send(req.substr(0, c->prefix));
            std::this_thread::sleep_for(std::chrono::milliseconds(c->delay_ms));
            break;
        case Kind::leave_during:
            c->error = connection.send(req);
            std::this_thread::sleep_for(std::chrono::milliseconds(c->delay_ms));
            break;
        case Kind::byte_ahead:
            // After the request, not in its last read.
            c->error = connection.send(req);
            std::this_thread::sleep_for(20ms);
            if (!c->error) c->error = connection.send("G");
            std::this_thread::sleep_for(std::chrono::milliseconds(c->delay_ms));
            break;
        case Kind::leave_after:
            c->error = connection.send(req);
            if (!c->error) c->error = connection.read_some();
            break;
        case Kind::pipelined:
            c->error = connection.send(req + "GET /api/status HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
            if (!c->error) c->error = connection.read_all(60s, false, &c->received);
            break;
        case Kind::half_close:
            c->error = connection.send(req);
            connection.shutdown_send();
            if (!c->error) c->error = connection.read_all(60s, false, &c->received);
            break;
        default:
            c->error = connection.send(req);
            if (!c->error) c->error = connection.read_all(60s, c->kind == Kind::slow_reader, &c->received);
            break;
        }
    }
    connection.close();
    c->ended = Clock::now();
    c->done = true;
}

const std::string cancelled_by_newer = "cancelled by a newer render\n";

// When each render of a session was sent and answered (max: not yet), by client.
using Renders = std::map<int, std::pair<Clock::time_point, Clock::time_point>>;

// Another render of the client's session was sent while it waited: the
// server may have had that one last, whatever order the test sent them in.
bool replaceable(const Client& c, const Renders& session) {
    for (const auto& [id, times] : session)
        if (id != c.id && times.first < c.ended && times.second > c.started) return true;
    return false;
}

// What is wrong with a client's answers, given the renders of its session;
// "" when nothing.
std::string judge(const Client& c, const Renders& session) {
    if (!stays(c.kind)) return "";
    size_t rest = 0;
    std::vector<Answer> answers = answers_in(c.received, &rest);
    size_t expected = c.kind == Kind::pipelined ? 2 : 1;
    if (c.error && !c.overlaps_stop) return "no answer: " + c.error.message();
    if (rest != 0) return std::to_string(rest) + " bytes that are no whole answer after " + std::to_string(answers.size());
    if (answers.size() > expected || (answers.size() < expected && !c.overlaps_stop))
        return std::to_string(answers.size()) + " answers to " + std::to_string(expected) + " requests";
    for (size_t i = 0; i < answers.size(); ++i) {
        const Answer& a = answers[i];
        std::string what = "answer " + std::to_string(a.status) + " " + a.body.substr(0, 80);
        if (c.kind == Kind::listing || i == 1) {
            if (a.status != 200) return what;
            continue;
        }
        if (a.status == 200) {
            if (c.kind != Kind::export_look && a.body.rfind("\x89PNG\r\n\x1a\n", 0) != 0) return "200 without a PNG";
            continue;
        }
        if (a.status == 503) continue;  // busy, the time limit, stopping
        if (a.status == 409 && c.kind != Kind::export_look) {
            if (a.body != cancelled_by_newer) return what;
            if (c.session.empty() || !replaceable(c, session)) return what + " (there was no newer render)";
            continue;
        }
        if (a.status == 400 && c.kind == Kind::half_close && a.body.find("closed") != std::string::npos) continue;
        return what;
    }
    return "";
}

// The page's renders, sweeps and exports, at sizes that take milliseconds
// (or, endless, minutes: only leaving, a newer render or the limit ends it).
struct Draw {
    std::mt19937_64 rng;
    int next_id = 0;
    int unique_sessions = 0;

    int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }

    std::string session() {
        int pick = below(10);
        if (pick < 6) return std::string(1, static_cast<char>('a' + below(3)));
        if (pick < 8) return "u" + std::to_string(unique_sessions++);
        return "";
    }
    std::string render_body(bool endless_ok) {
        std::string body;
        int pick = below(10);
        if (endless_ok && pick < 3) body = endless;
        else if (pick < 5) body = "sweep=spread%3D0," + std::to_string(5 + below(30)) + "&width=24&height=18&spp=1";
        else if (pick < 7) body = "width=96&height=72&spp=4&spread=20&samples=8";
        else body = "width=16&height=12&spp=1&spread=" + std::to_string(below(40));
        if (chance(20)) body += "&env=tiny.hdr";
        return body;
    }
    std::unique_ptr<Client> client() {
        static const Kind kinds[] = {Kind::listing,     Kind::listing,    Kind::render,       Kind::render,
                                     Kind::render,      Kind::render,     Kind::export_look,  Kind::slow_reader,
                                     Kind::pipelined,   Kind::half_close, Kind::leave_before, Kind::leave_during,
                                     Kind::leave_during, Kind::byte_ahead, Kind::byte_ahead,   Kind::leave_after};
        auto c = std::make_unique<Client>();
        c->id = next_id++;
        c->kind = kinds[below(static_cast<int>(std::size(kinds)))];
        c->delay_ms = below(300);
        c->target = "/api/render";
        switch (c->kind) {
        case Kind::listing: {
            static const char* const paths[] = {"/", "/app.js", "/api/parameters", "/api/environments", "/api/models",
                                                "/api/status"};
            c->target = paths[below(static_cast<int>(std::size(paths)))];
            break;
        }
        case Kind::export_look:
            c->target = "/api/export";
            c->body = chance(50) ? "format=mtlx&spread=" + std::to_string(below(40)) : "format=py&env=tiny.hdr";
            break;
        case Kind::slow_reader:
            c->body = "width=256&height=192&spp=1&spread=" + std::to_string(below(40));
            break;
        case Kind::half_close:
            // A session of its own: no newer render can be what stops it.
            c->body = render_body(true) + "&session=h" + std::to_string(c->id);
            c->session = "h" + std::to_string(c->id);
            break;
        default:
            // Only a client that leaves, or one a newer render may replace,
            // asks for an endless render; the rest would wait for the limit.
            c->session = session();
            c->body = render_body(!stays(c->kind) || (c->session.size() == 1 && chance(30)));
            if (!c->session.empty()) c->body += "&session=" + c->session;
            break;
        }
        c->prefix = 1 + static_cast<size_t>(below(40));
        return c;
    }
};

// The server on its own thread, noting whether run() returned.
struct Serving {
    std::unique_ptr<preview::PreviewServer> server;
    std::thread thread;
    std::atomic<bool> ended{false};
    int port = 0;
};

class ServerSoak : public Server {
protected:
    void serve(const preview::ServerConfig& base) {
        preview::ServerConfig config = base;
        config.port = 0;
        config.env_dir = (dir_ / "env").string();
        config.mesh_dir = (dir_ / "models").string();
        serving_ = std::make_unique<Serving>();
        serving_->server = std::make_unique<preview::PreviewServer>(config);
        serving_->port = serving_->server->bind();
        Serving* s = serving_.get();
        s->thread = std::thread([s] {
            s->server->run();
            s->ended = true;
        });
    }
    void TearDown() override {
        if (serving_) {
            serving_->server->stop();
            serving_->thread.join();
        }
        Server::TearDown();
    }

    // /api/status within two seconds: renders running and waiting, or
    // nullopt when it does not answer.
    std::optional<std::pair<int, int>> status() const {
        test_http::Client c("127.0.0.1", serving_->port);
        c.set_read_timeout(2, 0);
        c.set_connection_timeout(2, 0);
        auto r = c.Get("/api/status");
        if (!r || r->status != 200) return std::nullopt;
        int renders = -1, waiting = -1;
        if (sscanf(r->body.c_str(), "{\"renders\":%d,\"waiting\":%d", &renders, &waiting) != 2) return std::nullopt;
        return std::make_pair(renders, waiting);
    }

    std::unique_ptr<Serving> serving_;
};

TEST_F(ServerSoak, RandomClientsKeepTheInvariants) {
    const unsigned long long seed = from_environment("GLINTWORK_SERVER_SOAK_SEED", 2026);
    const unsigned long long steps = from_environment("GLINTWORK_SERVER_SOAK_STEPS", 60);
    printf("server soak: GLINTWORK_SERVER_SOAK_SEED=%llu GLINTWORK_SERVER_SOAK_STEPS=%llu\n", seed, steps);
    fflush(stdout);
    Draw draw{std::mt19937_64(seed)};
    const unsigned long long stop_at = steps / 4 + draw.rng() % (steps / 2 + 1);
    preview::ServerConfig config;
    config.threads = 1;
    config.time_limit_seconds = 1;
    // A cancelled render stops within milliseconds; the sanitizers make
    // the work between its looks at the flag several times slower.
#if defined(__SANITIZE_THREAD__)
    const double idle_within = 1.0;
#elif defined(__SANITIZE_ADDRESS__)
    const double idle_within = 0.5;
#else
    const double idle_within = 0.25;
#endif
    const size_t most_clients = 24;
#ifdef __SANITIZE_ADDRESS__
    const size_t memory_bound = 1536u << 20;  // AddressSanitizer's quarantine and shadow besides
#else
    const size_t memory_bound = 512u << 20;
#endif

    serve(config);
    ASSERT_GT(serving_->port, 0);
    ASSERT_TRUE(status()) << "the server does not answer";
    const size_t memory_before = fixtures::resident_bytes();
    size_t memory_peak = memory_before;
    std::vector<std::unique_ptr<Client>> live;
    std::map<std::string, Renders> sessions;
    Clock::time_point last_left = Clock::now();
    std::map<int, int> statuses;
    const Clock::time_point began = Clock::now();

    auto finish = [&](Client& c) {
        c.thread.join();
        if (!stays(c.kind)) last_left = std::max(last_left, c.ended);
        Renders& session = sessions[c.session];
        if (session.count(c.id)) session[c.id].second = c.ended;
        std::string fault = judge(c, session);
        EXPECT_EQ(fault, "") << c.describe();
        size_t rest = 0;
        for (const Answer& a : answers_in(c.received, &rest)) statuses[a.status]++;
    };
    auto finish_done = [&] {
        for (auto it = live.begin(); it != live.end();) {
            if (!(*it)->done) {
                ++it;
                continue;
            }
            finish(**it);
            it = live.erase(it);
        }
    };
    auto finish_all = [&] {
        for (auto& c : live) finish(*c);
        live.clear();
    };
    // At rest: nothing runs or waits within the bound of the last leaving,
    // and the process takes (almost) no CPU.
    auto expect_rest = [&] {
        finish_all();
        Clock::time_point by = last_left + std::chrono::milliseconds(static_cast<int>(idle_within * 1000));
        std::optional<std::pair<int, int>> now;
        do {
            now = status();
            ASSERT_TRUE(now) << "the server does not answer";
            if (now->first == 0 && now->second == 0) break;
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < by);
        EXPECT_EQ(now->first, 0) << "renders still running " << seconds_between(last_left, Clock::now())
                                 << " s after the last client left";
        EXPECT_EQ(now->second, 0) << "renders still waiting";
        double cpu = fixtures::cpu_seconds();
        std::this_thread::sleep_for(200ms);
        EXPECT_LT(fixtures::cpu_seconds() - cpu, 0.1) << "CPU seconds in 0.2 s at rest";
    };

    for (unsigned long long step = 0; step < steps && !HasFatalFailure(); ++step) {
        SCOPED_TRACE("GLINTWORK_SERVER_SOAK_SEED=" + std::to_string(seed) + " step " + std::to_string(step));
        int action = draw.below(20);
        if (step == stop_at) {
            // A stop at a random moment: it ends within 2 s, answering or
            // closing what is in flight; then a new server.
            for (auto& c : live) c->overlaps_stop = true;
            ASSERT_FALSE(serving_->ended) << "the server ended before it was told to stop";
            auto begin = Clock::now();
            serving_->server->stop();
            serving_->thread.join();
            EXPECT_LT(seconds_between(begin, Clock::now()), 2.0) << "to stop";
            finish_all();
            serving_.reset();
            serve(config);
            ASSERT_TRUE(status()) << "the new server does not answer";
            last_left = Clock::now();
        } else if (action == 0) {
            expect_rest();
        } else {
            // One client, or a burst of one page's renders sent at once.
            std::vector<std::unique_ptr<Client>> batch;
            batch.push_back(draw.client());
            if (action == 1) {
                Client& model = *batch.front();
                model.kind = Kind::render;
                model.target = "/api/render";
                model.session = std::string(1, static_cast<char>('a' + draw.below(3)));
                model.body = draw.render_body(true) + "&session=" + model.session;
                for (int i = 1 + draw.below(7); i > 0; --i) {
                    auto c = std::make_unique<Client>();
                    c->id = draw.next_id++;
                    c->kind = model.kind;
                    c->target = model.target;
                    c->body = model.body;
                    c->session = model.session;
                    batch.push_back(std::move(c));
                }
            }
            for (auto& c : batch) {
                c->started = Clock::now();
                if (c->target == "/api/render" && !c->session.empty())
                    sessions[c->session][c->id] = {c->started, Clock::time_point::max()};
                Client* raw = c.get();
                int port = serving_->port;
                raw->thread = std::thread([port, raw] { run_client(port, raw); });
                live.push_back(std::move(c));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(draw.below(30)));
        finish_done();
        while (live.size() > most_clients) {
            finish(*live.front());
            live.erase(live.begin());
        }
        ASSERT_FALSE(serving_->ended) << "the server ended before it was told to stop";
        // Clients that may still hold a render: those not yet gone.
        int holding = 0;
        for (const auto& c : live) holding += c->target != "/api/render" && c->target != "/api/export" ? 0 : 1;
        auto now = status();
        ASSERT_TRUE(now) << "the server does not answer";
        if (seconds_between(last_left, Clock::now()) > idle_within) {
            EXPECT_LE(now->first + now->second, holding)
                << "renders for clients that are gone, " << seconds_between(last_left, Clock::now())
                << " s after the last left";
        }
        EXPECT_GE(now->first, 0);
        EXPECT_LE(now->first, 3) << "renders running";
        EXPECT_GE(now->second, 0);
        EXPECT_LE(now->second, static_cast<int>(preview::page::max_waiting_renders)) << "renders waiting";
        size_t memory = fixtures::resident_bytes();
        memory_peak = std::max(memory_peak, memory);
        EXPECT_LT(memory, memory_before + memory_bound) << "resident bytes, from " << memory_before;
    }
    expect_rest();
    std::string counts;
    for (const auto& [status, n] : statuses) counts += " " + std::to_string(status) + ":" + std::to_string(n);
    double seconds = seconds_between(began, Clock::now());
    printf("server soak: %llu steps in %.1f s (%.1f a second); answers by status%s; peak RSS %zu MiB\n", steps,
           seconds, static_cast<double>(steps) / seconds, counts.c_str(), memory_peak >> 20);
}

}  // namespace
}  // namespace server_tests

#include "http/http_server.h"

#include <stdio.h>

#include <array>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "http/listen_socket.h"
#include "http/transfer_coding.h"

namespace preview {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using error_code = beast::error_code;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

HttpResponse text_response(http::status status, const std::string& text) {
    HttpResponse res{status, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = text;
    res.prepare_payload();
    return res;
}

namespace {
class Session;
}

struct HttpState : std::enable_shared_from_this<HttpState> {
    HttpLimits limits;
    HttpHandler handler;
    std::function<void(HttpResponse&)> decorate;
    net::io_context io;
    net::strand<net::io_context::executor_type> accepting = net::make_strand(io);
    tcp::acceptor acceptor{accepting};
    // Accepting again a moment after a failure (no descriptor left, say)
    // rather than at once and again.
    net::steady_timer retry{accepting};
    net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(io);
    std::atomic<bool> stopping{false};
    std::atomic<bool> ran{false};
    std::atomic<size_t> connections{0};  // sessions served
    std::atomic<size_t> evicting{0};     // of those, closed to admit others, not yet gone
    std::atomic<size_t> refusing{0};     // connections being told 503
    std::atomic<size_t> sending{0};      // bytes of the answers' bodies being written
    std::mutex mutex;
    std::list<std::weak_ptr<Session>> sessions;
    std::map<net::ip::address, size_t> per_peer;  // sessions served by peer, under the mutex
    // Once stopping, the I/O ends within a bound even if a client is slow
    // to take its last answer.
    std::condition_variable finished_changed;
    bool finished = false;
    std::thread watchdog;

    void accept();
    // Null when a connection from `peer` may be served, closing an idle
    // one to make room if need be; else why not.
    const char* admit(const net::ip::address& peer);
};

namespace {

// Connections beyond the bound are told so by a few of these; beyond that
// they are closed unanswered.
constexpr size_t max_refusing = 1024;

class Session : public std::enable_shared_from_this<Session> {
public:
    // `refused`: why it is answered 503 and closed, or null.
    Session(tcp::socket socket, std::shared_ptr<HttpState> server, const char* refused, net::ip::address peer)
        : stream_(std::move(socket)), server_(std::move(server)), refused_(refused),
          buffer_(server_->limits.header_bytes + 4096), peer_(std::move(peer)) {
        (refused_ ? server_->refusing : server_->connections)++;
    }
    ~Session() {
        sent();
        // Before the count it is part of, so that the difference never wraps.
        if (evicted_) server_->evicting--;
        (refused_ ? server_->refusing : server_->connections)--;
        if (refused_) return;
        std::lock_guard<std::mutex> lock(server_->mutex);
        auto mine = server_->per_peer.find(peer_);
        if (mine != server_->per_peer.end() && --mine->second == 0) server_->per_peer.erase(mine);
    }

    const net::ip::address& peer() const { return peer_; }
    // Waiting for a request's first byte since when, or not (under way).
    bool idle(Clock::time_point* since) const {
        *since = Clock::time_point(Clock::duration(idle_since_.load()));
        return idle_ && !evicted_;
    }
    // Closed to admit another, if it is still idle when its strand gets to
    // it (else the table holds one more for a while).
    void evict() {
        evicted_ = true;
        server_->evicting++;
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == Phase::reading && self->idle_) self->close();
        });
    }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if (self->refused_)
                self->send(text_response(http::status::service_unavailable, self->refused_), false);
            else
                self->read();
        });
    }

    // Stopping: a connection that waits for no answer closes now.
    void close_if_idle() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == Phase::reading) self->close();
        });
    }

private:
    enum class Phase { reading, waiting, writing, closing };

    const HttpLimits& limits() const { return server_->limits; }

    // A request's first byte within the idle time, then the whole request
    // within its own from there.
    void read() {
        if (server_->stopping) return close();
        phase_ = Phase::reading;
        if (buffer_.size() > 0) return read_request();
        stream_.expires_after(limits().idle_time);
        idle_since_ = Clock::now().time_since_epoch().count();
        idle_ = true;
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, size_t n) {
            self->idle_ = false;
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->read_request();
        });
    }

    void read_request() {
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(limits().header_bytes));
        parser_->body_limit(limits().body_bytes);
        // The whole request, not each read: a byte a second holds nothing
        // long. A timer of its own rather than the stream's, which would
        // close the socket before the 408 could be sent.
        stream_.expires_never();
        timed_out_ = false;
        deadline_.expires_after(limits().request_time);
        wait_for_deadline(++requests_);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, size_t) { self->on_header(ec); });
    }

    // A cancel stops only the read pending then, not one a composed read
    // starts next: until the read gives up, it is cancelled again. (A weak
    // hold: a wait pending when the I/O stops must not keep the session.)
    void wait_for_deadline(unsigned long request) {
        deadline_.async_wait([weak = weak_from_this(), request](error_code ec) {
            auto self = weak.lock();
            if (ec || !self || request != self->requests_ || self->phase_ != Phase::reading) return;
            self->timed_out_ = true;
            error_code ignored;
            self->stream_.socket().cancel(ignored);
            self->deadline_.expires_after(std::chrono::milliseconds(100));
            self->wait_for_deadline(request);
        });
    }

    // The header's own bounds before any of the body is read; and a client
    // that asks to be told before it sends its body is told, or it waits a
    // second or more for nothing.
    void on_header(error_code ec) {
        if (ec || timed_out_) return on_read(ec);
        const HttpRequest& request = parser_->get();
        version_ = request.version();
        size_t lines = static_cast<size_t>(std::distance(request.begin(), request.end()));
        if (lines > limits().header_lines)
            return fail(http::status::request_header_fields_too_large,
                        "the request has more header lines than this server reads\n");
        if (request.target().size() > limits().target_bytes)
            return fail(http::status::uri_too_long, "the request's address is longer than this server reads\n");
        // A body in another coding than chunked has no length that can be
        // told: its bytes would be read as the next request.
        if (auto refused = transfer_coding_refused(request)) return fail(refused->first, refused->second);
        if (request.count(http::field::host) != 1)
            return fail(http::status::bad_request, "the request names no Host, or more than one\n");
        if (parser_->is_done()) return on_read(ec);
        if (version_ >= 11 && beast::iequals(request[http::field::expect], "100-continue")) {
            static const char go_on[] = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(stream_, net::buffer(go_on, sizeof go_on - 1),
                             [self = shared_from_this()](error_code e, size_t) {
                                 if (e) return self->close();
                                 self->read_body();
                             });
            return;
        }
        read_body();
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(error_code ec) {
        deadline_.cancel();
        if (timed_out_)
            return fail(http::status::request_timeout, "the request took longer than this server waits for one\n");
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return fail(http::status::request_header_fields_too_large,
                        "the request's header is larger than this server reads\n");
        if (ec == http::error::body_limit)
            return fail(http::status::payload_too_large, "the request's body is larger than this server reads\n");
        if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return fail(http::status::bad_request, "not an HTTP request\n");
        if (ec) return close();  // gone, timed out, closed by stop()

        HttpExchange exchange;
        exchange.request = parser_->release();
        parser_.reset();
        keep_alive_ = exchange.request.keep_alive();
        // HEAD: the GET's answer without its body.
        head_ = exchange.request.method() == http::verb::head;
        if (head_) exchange.request.method(http::verb::get);
        error_code local_error;
        exchange.local_address = stream_.socket().local_endpoint(local_error).address().to_string();
        gone_ = exchange.client_gone = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<Session> weak = shared_from_this();
        exchange.reply = [weak, executor = stream_.get_executor()](HttpResponse res) {
            net::post(executor, [weak, res = std::move(res)]() mutable {
                if (auto self = weak.lock()) self->answer(std::move(res));
            });
        };
        phase_ = Phase::waiting;
        std::optional<HttpResponse> now;
        try {
            now = server_->handler(exchange);
        } catch (const std::exception& e) {
            now = text_response(http::status::internal_server_error, std::string(e.what()) + "\n");
        } catch (...) {
            now = text_response(http::status::internal_server_error, "the server failed\n");
        }
        if (now) return answer(std::move(*now));
        // The answer comes later; till then the connection is watched, so
        // that a client that leaves stops the work done for it.
        self_ = shared_from_this();
        stream_.expires_never();
        watch();
    }

    // What the client sends ahead (its next request, say) is read and kept
    // for after the answer, so that the watch goes on seeing whether it
    // leaves; a client that sends more than a request's header ahead is
    // closed.
    void watch() {
        stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            if (self->phase_ != Phase::waiting || ec == net::error::operation_aborted) return;
            if (ec) return self->left();
            tcp::socket& socket = self->stream_.socket();
            error_code error;
            size_t room = self->buffer_.max_size() - self->buffer_.size();
            if (room == 0) return self->close();
            socket.non_blocking(true, error);
            size_t n = socket.read_some(self->buffer_.prepare(std::min<size_t>(room, 4096)), error);
            error_code ignored;
            socket.non_blocking(false, ignored);
            self->buffer_.commit(n);
            if (error == net::error::would_block || error == net::error::try_again || (!error && n > 0))
                return self->watch();
            self->left();
        });
    }

    void left() { *gone_ = true; }

    void answer(HttpResponse res) {
        if (phase_ != Phase::waiting) return;
        self_.reset();
        error_code ignored;
        stream_.socket().cancel(ignored);  // the watch
        send(std::move(res), keep_alive_ && !server_->stopping);
    }

    void fail(http::status status, const std::string& text) { send(text_response(status, text), false); }

    void send(HttpResponse res, bool keep) {
        phase_ = Phase::writing;
        // Answers held for clients that do not read them add up: beyond
        // the bound, one more is 503, unless no other is being sent.
        size_t bytes = head_ ? 0 : res.body().size();
        size_t before = server_->sending.fetch_add(bytes);
        if (before > 0 && before + bytes > limits().sending_bytes) {
            server_->sending -= bytes;
            res = text_response(http::status::service_unavailable,
                                "busy: the answers to other clients are still being sent\n");
            bytes = head_ ? 0 : res.body().size();
            server_->sending += bytes;
        }
        sending_ = bytes;
        server_->decorate(res);
        res.version(version_);
        res.keep_alive(keep);
        res.prepare_payload();
        if (head_) res.body().clear();  // its Content-Length stays the GET's
        head_ = false;
        response_ = std::make_unique<HttpResponse>(std::move(res));
        stream_.expires_after(limits().write_time);
        http::async_write(stream_, *response_, [self = shared_from_this(), keep](error_code ec, size_t) {
            self->response_.reset();
            self->sent();
            if (ec || self->server_->stopping) return self->close();
            if (keep) return self->read();
            self->linger();
        });
    }

    // An answer sent before the whole request was read (too large, say):
    // the rest is read and dropped for a moment, since closing with unread
    // bytes would reset the connection and could lose the answer.
    void linger() {
        phase_ = Phase::closing;
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(1s);
        drain();
    }

    void drain() {
        stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](error_code ec, size_t) {
            if (ec || self->server_->stopping) return self->close();
            self->drain();
        });
    }

    // The answer's body is no longer held for its client.
    void sent() {
        server_->sending -= sending_;
        sending_ = 0;
    }

    void close() {
        if (phase_ == Phase::waiting && gone_) *gone_ = true;
        phase_ = Phase::closing;
        self_.reset();
        deadline_.cancel();
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    net::steady_timer deadline_{stream_.get_executor()};  // the request's whole time
    unsigned long requests_ = 0;                           // the deadline's own request
    bool timed_out_ = false;
    std::shared_ptr<HttpState> server_;
    const char* refused_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::unique_ptr<HttpResponse> response_;
    size_t sending_ = 0;  // its body's bytes in HttpState::sending
    std::shared_ptr<std::atomic<bool>> gone_;
    std::shared_ptr<Session> self_;  // while an answer is awaited
    std::array<char, 4096> scratch_;
    Phase phase_ = Phase::reading;
    unsigned version_ = 11;
    bool keep_alive_ = false;
    bool head_ = false;  // the request in hand is a HEAD
    const net::ip::address peer_;
    std::atomic<bool> idle_{false};
    std::atomic<Clock::rep> idle_since_{0};
    std::atomic<bool> evicted_{false};
};

}  // namespace

void HttpState::accept() {
    acceptor.async_accept(net::make_strand(io), [self = shared_from_this()](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !self->acceptor.is_open() || self->stopping) return;
        if (ec) {
            self->retry.expires_after(100ms);
            self->retry.async_wait([self](error_code e) {
                if (!e) self->accept();
            });
            return;
        }
        error_code peer_error;
        net::ip::address peer = socket.remote_endpoint(peer_error).address();
        const char* refused = self->admit(peer);
        if (refused && self->refusing >= max_refusing) {
            error_code ignored;
            socket.close(ignored);
        } else {
            auto session = std::make_shared<Session>(std::move(socket), self, refused, peer);
            if (!refused) {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->sessions.push_back(session);
                self->per_peer[peer]++;
            }
            session->start();
        }
        self->accept();
    });
}

namespace {

// An IPv4 client of a server on "::" comes as ::ffff:a.b.c.d.
bool is_loopback(const net::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}

}  // namespace

const char* HttpState::admit(const net::ip::address& peer) {
    // Released after the lock: the last hold on a session ends it, and its
    // end takes the lock.
    std::vector<std::shared_ptr<Session>> held;
    std::lock_guard<std::mutex> lock(mutex);
    sessions.remove_if([](const std::weak_ptr<Session>& s) { return s.expired(); });
    auto found = per_peer.find(peer);
    size_t mine = found == per_peer.end() ? 0 : found->second;
    bool shared = limits.connections_per_peer > 0 && (limits.share_on_loopback || !is_loopback(peer));
    bool own = shared && mine >= limits.connections_per_peer;
    if (!own && connections - evicting < limits.connections) return nullptr;
    // The longest idle: of the peer's own when it has its share, else of all.
    Session* oldest = nullptr;
    Clock::time_point oldest_since = Clock::time_point::max();
    for (const auto& weak : sessions) {
        held.push_back(weak.lock());
        Session* s = held.back().get();
        Clock::time_point since;
        if (!s || !s->idle(&since) || (own && s->peer() != peer)) continue;
        if (since < oldest_since) {
            oldest = s;
            oldest_since = since;
        }
    }
    if (!oldest)
        return own ? "busy: too many connections from your address to this server\n"
                   : "busy: too many connections to this server\n";
    oldest->evict();
    return nullptr;
}

HttpServer::HttpServer(HttpLimits limits, HttpHandler handler, std::function<void(HttpResponse&)> decorate)
    : state_(std::make_shared<HttpState>()) {
    state_->limits = limits;
    state_->handler = std::move(handler);
    state_->decorate = std::move(decorate);
}

HttpServer::~HttpServer() {
    stop();
    // Never served (its address refused, say): what stop() and listen()
    // left for the I/O threads ends here, and with it their hold on the
    // state.
    if (!state_->ran) {
        state_->io.restart();
        state_->io.run();
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->finished = true;
    }
    state_->finished_changed.notify_all();
    if (state_->watchdog.joinable()) state_->watchdog.join();
}

int HttpServer::listen(const std::string& address, int port) {
    HttpState& s = *state_;
    std::string host = address;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    error_code ec;
    tcp::resolver resolver(s.io);
    auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || found.empty()) return -1;
    tcp::endpoint endpoint = found.begin()->endpoint();
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) set_listen_options(s.acceptor, ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error_code ignored;
        s.acceptor.close(ignored);
        return -1;
    }
    int bound = s.acceptor.local_endpoint(ec).port();
    net::post(s.accepting, [state = state_] { state->accept(); });
    return ec ? -1 : bound;
}

namespace {

// Asio passes on what a handler throws (out of memory, say): it ends the
// connection whose handler threw, never the I/O thread and the server.
void run_io(HttpState& s) {
    for (;;) {
        try {
            s.io.run();
            return;
        } catch (const std::exception& e) {
            fprintf(stderr, "glintwork-preview: a connection failed: %s\n", e.what());
        } catch (...) {
            fprintf(stderr, "glintwork-preview: a connection failed\n");
        }
    }
}

}  // namespace

void HttpServer::run() {
    HttpState& s = *state_;
    s.ran = true;
    std::vector<std::thread> threads;
    for (int i = 1; i < s.limits.io_threads; ++i) threads.emplace_back([&s] { run_io(s); });
    run_io(s);
    for (std::thread& t : threads) t.join();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.finished = true;
    }
    s.finished_changed.notify_all();
}

void HttpServer::stop() {
    std::shared_ptr<HttpState> s = state_;
    if (s->stopping.exchange(true)) return;
    net::post(s->accepting, [s] {
        error_code ignored;
        s->acceptor.close(ignored);
        s->retry.cancel();
    });
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        for (const auto& weak : s->sessions)
            if (auto session = weak.lock()) open.push_back(session);
    }
    for (const auto& session : open) session->close_if_idle();
    open.clear();
    s->work.reset();
    s->watchdog = std::thread([s] {
        std::unique_lock<std::mutex> lock(s->mutex);
        if (!s->finished_changed.wait_for(lock, 1500ms, [&] { return s->finished; })) s->io.stop();
    });
}

}  // namespace preview

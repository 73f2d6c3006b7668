// The page's routes and what guards them: the Host and Origin checks, the
// headers every answer carries, the form a render is asked with. The HTTP
// layer (http_server.h) answers them on its I/O threads; renders go to
// their own queue (render_jobs.h).
#include "serve/server.h"

#include <ctype.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/number_text.h"
#include "export/export_file.h"
#include "options/options.h"
#include "render_look/render_file.h"
#include "render/caption.h"
#include "render/shader_library.h"
#include "http/form_body.h"
#include "http/http_server.h"
#include "serve/listings.h"
#include "serve/page_limits.h"
#include "serve/page_json.h"
#include "serve/render_jobs.h"
#include "serve/scene_cache.h"
#include "serve/web_assets.h"

namespace preview {

namespace {

using Clock = std::chrono::steady_clock;
using page::max_pixels;
using page::max_session;
using page::max_sweep_values;

// What one form asks for, filled by parse() for renders and exports alike. A render leaves
// export_format empty and name at its default; an export leaves hdr false. An empty session means
// the render belongs to no page's sequence, so nothing replaces it.
struct RenderRequest {
    Options options;
    bool hdr = false;
    std::string session;
    std::string environment;  // a name from the listing; empty: the studio
    std::string mesh;         // a name from the listing; empty: the ball
    // /api/export: "mtlx" or "py", and the look's name in the file.
    std::string export_format;
    // Kept when an export's form gives no name; run_export() passes it through look_identifier()
    // like a name that was given.
    std::string name = "look";
};

// No other site may show the page in a frame of its own, where it would
// render on its behalf and its buttons could be clicked through a disguise.
const char* const page_policy =
    "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' blob:; frame-ancestors 'none'";

HttpResponse stopping_answer() { return text_response(http::status::service_unavailable, "the server is stopping\n"); }

// A render stopped by a newer one from its page, or a job by its client
// closing the connection, or its sending side (a half-close), before the
// answer. `work`: "render" or "export".
HttpResponse cancelled(const char* work, bool replaced) {
    if (replaced) return text_response(http::status::conflict, "cancelled by a newer render\n");
    return text_response(http::status::bad_request, std::string("the ") + work +
                                                        " stopped: the client closed its side of the connection "
                                                        "before the answer\n");
}

// Handed to HttpServer in the constructor. The policy is added where none is set, because set()
// would replace the fuller one route() gives the page's files, which already forbids framing.
void forbid_framing(HttpResponse& res) {
    res.set(http::field::x_frame_options, "DENY");
    if (res.find("Content-Security-Policy") == res.end())
        res.set("Content-Security-Policy", "frame-ancestors 'none'");
}

// The 11 is Beast's way of writing HTTP/1.1.
HttpResponse content(const std::string& type, std::string body) {
    HttpResponse res{http::status::ok, 11};
    res.set(http::field::content_type, type);
    res.body() = std::move(body);
    return res;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a path that is not asked for in its method is answered.
HttpResponse not_allowed(const char* allow) {
    HttpResponse res = text_response(http::status::method_not_allowed, std::string("use ") + allow + "\n");
    res.set(http::field::allow, allow);
    return res;
}

// A missing field and an empty one both come back as an empty string. Where the difference
// matters, as with Origin in host_allowed(), the caller asks find() itself.
std::string header(const HttpRequest& req, http::field field) {
    auto found = req.find(field);
    return found == req.end() ? std::string() : std::string(found->value());
}

}  // namespace

struct PreviewServer::State {
    ServerConfig config;
    GlintworkFn shader = nullptr;
    int port = 0;
    // Full Host values with the port, such as "localhost:8470", compared as whole strings.
    std::vector<std::string> allowed_hosts;
    bool wildcard = false;  // bound to all interfaces
    std::unique_ptr<SceneCache> scenes;
    std::unique_ptr<RenderJobs> jobs;
    std::unique_ptr<HttpServer> http;

    std::mutex mutex;
    bool stopping = false;
    // Each page's render, queued or in flight: a newer change replaces it.
    struct Current {
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<std::atomic<bool>> replaced;  // set before cancel by a newer render
    };
    std::map<std::string, Current> by_session;

    std::optional<HttpResponse> route(HttpExchange& exchange);
    bool host_allowed(const HttpExchange& exchange) const;
    RenderRequest parse(const HttpRequest& req, bool exporting) const;
    // The request's form into *request, or the answer refusing it.
    std::optional<HttpResponse> read_form(const HttpRequest& req, bool exporting, RenderRequest* request) const;
    // A render or an export on the workers, answered from there.
    std::optional<HttpResponse> start(HttpExchange& exchange, bool exporting);
    // Refused for the workers: every one busy and `queue_full`, or waited
    // too long.
    HttpResponse busy(bool queue_full) const;
    HttpResponse run_export(const RenderRequest& request);
    HttpResponse run(const RenderRequest& request, const std::shared_ptr<std::atomic<bool>>& cancel,
                     const std::atomic<bool>& replaced);
    void finished(const RenderRequest& request, const std::shared_ptr<std::atomic<bool>>& cancel);
};

bool PreviewServer::State::host_allowed(const HttpExchange& exchange) const {
    std::vector<std::string> own_hosts = allowed_hosts;
    // Bound to all interfaces, the server is also the address the request
    // came to: what another machine's browser names. A name that merely
    // resolves here (DNS rebinding) is still refused.
    if (wildcard && !exchange.local_address.empty()) {
        std::string p = ":" + count_text(port), address = exchange.local_address;
        const std::string mapped = "::ffff:";
        if (address.rfind(mapped, 0) == 0 && address.find('.') != std::string::npos)
            own_hosts.push_back(address.substr(mapped.size()) + p);
        own_hosts.push_back(address.find(':') != std::string::npos ? "[" + address + "]" + p : address + p);
    }
    // Names are the same in any case (RFC 9110): LOCALHOST is localhost.
    std::string host = lower(header(exchange.request, http::field::host));
    if (std::find(own_hosts.begin(), own_hosts.end(), host) == own_hosts.end()) return false;
    // A browser names the page that sent a request; only our own may.
    if (exchange.request.find(http::field::origin) != exchange.request.end()) {
        std::string origin = lower(header(exchange.request, http::field::origin));
        bool own = false;
        for (const std::string& h : own_hosts) own = own || origin == "http://" + h;
        if (!own) return false;
    }
    return true;
}

RenderRequest PreviewServer::State::parse(const HttpRequest& req, bool exporting) const {
    RenderRequest r;
    RenderSettings& s = r.options.settings;
    s.params = default_shader_params();
    s.threads = config.threads;
    std::string sweep;
    bool has_sweep = false;
    // In the order given, so that a repeated setting takes its last value
    // as on the command line.
    for (const auto& [key, value] : parse_form(req.body())) {
        if (key == "format" && exporting) {
            if (value != "mtlx" && value != "py") throw UsageError("format: '" + value + "' is not mtlx or py");
            r.export_format = value;
        } else if (key == "format") {
            if (value != "png" && value != "hdr") throw UsageError("format: '" + value + "' is not png or hdr");
            r.hdr = value == "hdr";
        } else if (key == "name" && exporting) {
            if (value.size() > page::max_look_name)
                throw UsageError("name: longer than " + count_text(page::max_look_name) + " characters");
            r.name = value;
        } else if (key == "session") {
            if (value.size() > max_session ||
                value.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_") !=
                    std::string::npos)
                throw UsageError("session: not a page's id");
            r.session = value;
        } else if (key == "env") {
            r.environment = value;
        } else if (key == "mesh") {
            r.mesh = value;
        } else if (key == "sweep") {
            sweep = value;
            has_sweep = !value.empty();
        } else if (const RenderSettingInfo* setting = find_render_setting(key); setting != nullptr && setting->on_page) {
            set_render_setting(&s, key, value);
        } else if (const ShaderFlag* flag = find_parameter(key)) {
            set_parameter(&s.params, *flag, value, flag_name(*flag));
        } else {
            throw UsageError("'" + key + "' is not a setting of the preview");
        }
    }
    if (static_cast<long long>(s.width) * s.height > max_pixels)
        throw UsageError("--width: " + count_text(s.width) + "x" + count_text(s.height) +
                         " is more than the server renders (" + count_text(max_pixels) + " pixels)");
    if (has_sweep) {
        set_sweep(&r.options, sweep);
        if (r.options.sweep_values.size() > max_sweep_values)
            throw UsageError("--sweep: at most " + count_text(max_sweep_values) + " values in the page");
        // The sheet as a whole, as the command line bounds it, within the
        // page's own bound: each tile within it is not enough.
        long long width = 0, height = 0;
        contact_sheet_size(static_cast<int>(r.options.sweep_values.size()), s.width, s.height, &width, &height);
        if (width * height > max_pixels)
            throw UsageError("--sweep: the sheet is " + count_text(width) + " x " + count_text(height) +
                             " pixels, above the server's limit of " + count_text(max_pixels));
    }
    check_limits(&r.options);
    if (exporting) {
        if (r.export_format.empty()) throw UsageError("format: mtlx or py is missing");
        check_export_look(r.options.sweep != nullptr, !r.mesh.empty());
    }
    return r;
}

// A wrong content type is answered with 415 and a bad value with 400 and the message of the
// UsageError. On nullopt *request is complete; after a refusal it is not to be used.
std::optional<HttpResponse> PreviewServer::State::read_form(const HttpRequest& req, bool exporting,
                                                             RenderRequest* request) const {
    // Compares the beginning alone, so a "; charset=UTF-8" after the type is accepted.
    if (header(req, http::field::content_type).rfind("application/x-www-form-urlencoded", 0) != 0)
        return text_response(http::status::unsupported_media_type, "expected a form body\n");
    try {
        *request = parse(req, exporting);
    } catch (const UsageError& e) {
        return text_response(http::status::bad_request, std::string(e.what()) + "\n");
    }
    return std::nullopt;
}

HttpResponse PreviewServer::State::busy(bool queue_full) const {
    std::string text = "busy: " + count_text(config.max_renders) + " renders are running";
    if (queue_full) text += " and " + count_text(page::max_waiting_renders) + " waiting";
    return text_response(http::status::service_unavailable, text + "\n");
}

// The client's leaving cancels a job, as do the server stopping and, for a
// render, a newer change from the same page and the time limit. An export
// takes a worker as a render does: a script carries its environment, which
// takes a moment to encode.
std::optional<HttpResponse> PreviewServer::State::start(HttpExchange& exchange, bool exporting) {
    auto request = std::make_shared<RenderRequest>();
    if (auto refused = read_form(exchange.request, exporting, request.get())) return refused;
    const char* work = exporting ? "export" : "render";
    std::shared_ptr<std::atomic<bool>> cancel = exchange.client_gone;
    auto replaced = std::make_shared<std::atomic<bool>>(false);
    auto job = std::make_shared<RenderJob>();
    job->cancel = cancel;
    job->run = [this, request, cancel, replaced, exporting, reply = exchange.reply] {
        HttpResponse res = exporting ? run_export(*request) : run(*request, cancel, *replaced);
        if (!exporting) finished(*request, cancel);
        reply(std::move(res));
    };
    job->not_run = [this, request, cancel, replaced, exporting, work, reply = exchange.reply](NotRun why) {
        if (!exporting) finished(*request, cancel);
        reply(why == NotRun::stopping ? stopping_answer()
              : why == NotRun::failed ? text_response(http::status::internal_server_error,
                                                      std::string("the ") + work + " failed\n")
              : why == NotRun::cancelled ? cancelled(work, *replaced)
                                         : busy(false));
    };
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return stopping_answer();
    // A page's render replaces its older one, once queued.
    const std::string session = exporting ? std::string() : request->session;
    std::optional<Current> older;
    if (!session.empty()) {
        auto found = by_session.find(session);
        if (found != by_session.end()) older = found->second;
        by_session[session] = Current{cancel, replaced};
    }
    if (!jobs->submit(job)) {
        if (older) by_session[session] = *older;
        else if (!session.empty()) by_session.erase(session);
        return busy(true);
    }
    if (older) {
        *older->replaced = true;
        *older->cancel = true;
    }
    return std::nullopt;
}

// Runs on a worker. parse() let through "mtlx" or "py" and nothing else, so whatever isn't "mtlx"
// is the Blender script. MaterialX loads no scene and passes a null environment.
HttpResponse PreviewServer::State::run_export(const RenderRequest& request) {
    ExportFormat format = request.export_format == "mtlx" ? ExportFormat::materialx : ExportFormat::blender;
    std::string file_name, text;
    try {
        // Declared outside the block because environment points into the scene, which must live
        // until export_download() has read it.
        std::shared_ptr<const Scene> scene;
        const EnvironmentMap* environment = nullptr;
        if (format == ExportFormat::blender) {
            // The empty mesh name is the default ball; parse() has refused any other for an
            // export.
            scene = scenes->scene_for(request.environment, "");
            environment = scene->environment_map();
            if (environment != nullptr &&
                static_cast<long long>(environment->width) * environment->height > page::max_embedded_environment_pixels)
                throw UsageError("--env: " + request.environment + " is too large to carry in a script from the page; "
                                 "export it with glintwork-preview --env FILE --export LOOK.py");
        }
        // A copy, as the request is const; it carries the environment's name from the listing into
        // the export.
        Options options = request.options;
        options.environment = request.environment;
        text = export_download(format, look_identifier(request.name), options, environment, &file_name);
    } catch (const UsageError& e) {
        return text_response(http::status::bad_request, std::string(e.what()) + "\n");
    }
    HttpResponse res = content(format == ExportFormat::materialx ? "application/xml; charset=utf-8"
                                                                 : "text/x-python; charset=utf-8",
                               std::move(text));
    // The name holds letters, digits and '_' only.
    res.set(http::field::content_disposition, "attachment; filename=\"" + file_name + "\"");
    res.set(http::field::cache_control, "no-store");
    return res;
}

void PreviewServer::State::finished(const RenderRequest& request, const std::shared_ptr<std::atomic<bool>>& cancel) {
    std::lock_guard<std::mutex> lock(mutex);
    auto mine = by_session.find(request.session);
    if (mine != by_session.end() && mine->second.cancel == cancel) by_session.erase(mine);
}

HttpResponse PreviewServer::State::run(const RenderRequest& request, const std::shared_ptr<std::atomic<bool>>& cancel,
                                       const std::atomic<bool>& replaced) {
    Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + std::chrono::seconds(config.time_limit_seconds);
    bool timed_out = false;
    auto watch = [&](int, int) {
        if (Clock::now() > deadline) {
            timed_out = true;
            *cancel = true;
        }
    };
    RenderTotals totals;
    std::vector<unsigned char> bytes;
    std::string notice;
    try {
        std::shared_ptr<const Scene> scene = scenes->scene_for(request.environment, request.mesh, cancel);
        if (scene->mesh() != nullptr) notice = stacked_triangles_notice(*scene->mesh()->bvh);
        bytes = render_image_file(request.options, *scene, shader, request.hdr, watch, cancel.get(), &totals);
    } catch (const RenderCancelled&) {
        bool shutting_down;
        {
            std::lock_guard<std::mutex> lock(mutex);
            shutting_down = stopping;
        }
        if (shutting_down) return stopping_answer();
        if (timed_out)
            return text_response(http::status::service_unavailable,
                                 "the render took longer than the limit of " +
                                     count_text(config.time_limit_seconds) + " s\n");
        return cancelled("render", replaced);
    } catch (const UsageError& e) {
        return text_response(http::status::bad_request, std::string(e.what()) + "\n");
    } catch (const std::exception& e) {
        // Out of memory, Embree unable to build a model's BVH, ...
        return text_response(http::status::internal_server_error, "the render failed: " + std::string(e.what()) + "\n");
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    HttpResponse res = content(request.hdr ? "image/vnd.radiance" : "image/png",
                               std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    res.set("X-Render-Seconds", value_text(seconds));
    res.set("X-Rays", count_text(totals.rays));
    // The command line's notice of the model, without its name (which a
    // header would not carry as it is written), in ASCII.
    if (!notice.empty()) res.set("X-Notice", notice);
    res.set(http::field::cache_control, "no-store");
    return res;
}

std::optional<HttpResponse> PreviewServer::State::route(HttpExchange& exchange) {
    const HttpRequest& req = exchange.request;
    if (!host_allowed(exchange))
        return text_response(http::status::forbidden, "this server answers only pages of its own address\n");
    std::string target(req.target());
    std::string path = target.substr(0, target.find('?'));
    if (path == "/api/render" || path == "/api/export") {
        if (req.method() != http::verb::post) return not_allowed("POST");
        return start(exchange, path == "/api/export");
    }
    bool get = req.method() == http::verb::get;  // HEAD too (the HTTP layer's)
    for (const WebAsset& asset : web_assets()) {
        if (path != (asset.name == std::string("index.html") ? "/" : std::string("/") + asset.name)) continue;
        if (!get) return not_allowed("GET, HEAD");
        HttpResponse res = content(asset.type, std::string(reinterpret_cast<const char*>(asset.data), asset.size));
        res.set(http::field::cache_control, "no-cache");
        res.set("Content-Security-Policy", page_policy);
        return res;
    }
    static const char* const listings[] = {"/api/parameters", "/api/environments", "/api/models", "/api/status"};
    bool listing = std::find(std::begin(listings), std::end(listings), path) != std::end(listings);
    if (listing && !get) return not_allowed("GET, HEAD");
    if (!get) return text_response(http::status::not_found, "");
    if (path == "/api/parameters") return content("application/json", parameters_json(config));
    if (path == "/api/environments") return content("application/json", names_json(list_environments(config.env_dir)));
    if (path == "/api/models") return content("application/json", names_json(list_models(config.mesh_dir)));
    if (path == "/api/status") return content("application/json", status_json(jobs->running(), jobs->waiting(), config.max_renders));
    return text_response(http::status::not_found, "");
}

// If anything here throws, the destructor doesn't run, so stop() can count on jobs and http being
// there. The route handler keeps a reference to the State, which lives on the heap behind state_
// and doesn't move.
PreviewServer::PreviewServer(const ServerConfig& config) : state_(new State) {
    State& s = *state_;
    s.config = config;
    // Resolved in the State's own copy of the config, which parse() reads. hardware_concurrency()
    // may return 0 when it can't tell; then one thread is used.
    if (s.config.threads <= 0) {
        unsigned cores = std::thread::hardware_concurrency();
        s.config.threads = cores == 0 ? 1 : static_cast<int>(cores);
    }
    std::string library = config.library.empty() ? default_library_path() : config.library;
    s.shader = load_shader_library(library);
    s.scenes = std::make_unique<SceneCache>(s.config.env_dir, s.config.mesh_dir);
    s.jobs = std::make_unique<RenderJobs>(s.config.max_renders, page::max_waiting_renders,
                                          std::chrono::milliseconds(page::longest_render_wait_ms));
    HttpLimits limits;
    limits.body_bytes = page::max_body;
    limits.connections = page::max_connections;
    s.http = std::make_unique<HttpServer>(
        limits, [&s](HttpExchange& exchange) { return s.route(exchange); }, forbid_framing);
}

// stop() runs here even if it was called before, so it must bear being called twice.
PreviewServer::~PreviewServer() { stop(); }

int PreviewServer::bind() {
    State& s = *state_;
    int port = s.http->listen(s.config.bind, s.config.port);
    if (port < 0)
        throw UsageError("--bind: cannot listen on " + s.config.bind + " port " + count_text(s.config.port));
    s.port = port;
    std::string p = count_text(port);
    std::string bind = lower(s.config.bind.find(':') != std::string::npos ? "[" + s.config.bind + "]" : s.config.bind);
    s.allowed_hosts = {bind + ":" + p, "localhost:" + p, "127.0.0.1:" + p};
    s.wildcard = is_wildcard(s.config.bind);
    return port;
}

void PreviewServer::run() { state_->http->run(); }

// The flag goes up first, so no new job gets in behind jobs->stop(). The lock is released before
// that call, because renders ending then go through finished(), which needs it.
void PreviewServer::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    // Renders answer "the server is stopping" before the connections close.
    state_->jobs->stop();
    state_->http->stop();
}

}  // namespace preview

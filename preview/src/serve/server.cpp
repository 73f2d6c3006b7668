#include "serve/server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/preview_limits.h"
#include "httplib.h"
#include "look/options.h"
#include "look/render_file.h"
#include "render/shader_library.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "serve/bounded_cache.h"
#include "serve/client_socket.h"
#include "serve/json_text.h"
#include "serve/listings.h"
#include "serve/page_limits.h"
#include "serve/parameters_json.h"
#include "serve/web_assets.h"

namespace preview {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using page::max_body;
using page::max_pixels;
using page::max_session;
using page::max_sweep_values;

// A render in flight: what cancels it.
struct Job {
    std::atomic<bool> cancel{false};
};

struct RenderRequest {
    Options options;
    bool hdr = false;
    std::string session;
    std::string environment;  // a name from the listing; empty: the studio
    std::string mesh;         // a name from the listing; empty: the ball
};

}  // namespace

struct PreviewServer::State {
    ServerConfig config;
    GlintworkFn shader = nullptr;
    httplib::Server http;
    int port = 0;
    int listening_socket = -1;
    std::vector<std::string> allowed_hosts;
    bool wildcard = false;  // bound to all interfaces

    std::mutex mutex;
    std::condition_variable slot_freed;
    int running = 0;
    bool stopping = false;
    std::map<std::string, std::shared_ptr<Job>> by_session;
    std::set<std::shared_ptr<Job>> jobs;
    // The environments last used, as scenes, within two of the largest
    // an --env may be (about 400 MB each) beyond those in renders in flight.
    BoundedCache<Scene> scenes{8, 2 * static_cast<size_t>(limits::max_environment_pixels) * 3 * sizeof(float)};
    // The models last used, newest first, and the scenes made of them with
    // an environment: a slider's every move renders the same model, which
    // takes seconds to load. At most two of each, so that the server never
    // holds more than two models beyond those in renders in flight.
    std::vector<std::pair<std::string, std::shared_ptr<const MeshSurface>>> meshes;
    // Each scene under the environment's scene it was made from.
    std::vector<std::pair<std::shared_ptr<const Scene>, std::shared_ptr<const Scene>>> mesh_scenes;
    // One model loads at a time: a second request for it waits and finds
    // it cached, and loads of other models do not add up in memory.
    std::mutex mesh_loading;

    void routes();
    bool host_allowed(const httplib::Request& req) const;
    RenderRequest parse(const httplib::Request& req) const;
    std::shared_ptr<const Scene> environment_scene(const std::string& name);
    std::shared_ptr<const MeshSurface> mesh_for(const std::string& name);
    std::shared_ptr<const Scene> scene_for(const std::string& environment, const std::string& mesh);
    void render(const httplib::Request& req, httplib::Response& res);
};

bool PreviewServer::State::host_allowed(const httplib::Request& req) const {
    std::vector<std::string> own_hosts = allowed_hosts;
    // Bound to all interfaces, the server is also the address the request
    // came to: what another machine's browser names. A name that merely
    // resolves here (DNS rebinding) is still refused.
    if (wildcard && !req.local_addr.empty()) {
        std::string p = ":" + std::to_string(port), address = req.local_addr;
        const std::string mapped = "::ffff:";
        if (address.rfind(mapped, 0) == 0 && address.find('.') != std::string::npos)
            own_hosts.push_back(address.substr(mapped.size()) + p);
        own_hosts.push_back(address.find(':') != std::string::npos ? "[" + address + "]" + p : address + p);
    }
    std::string host = req.get_header_value("Host");
    if (std::find(own_hosts.begin(), own_hosts.end(), host) == own_hosts.end()) return false;
    // A browser names the page that sent a request; only our own may.
    if (req.has_header("Origin")) {
        std::string origin = req.get_header_value("Origin");
        bool own = false;
        for (const std::string& h : own_hosts) own = own || origin == "http://" + h;
        if (!own) return false;
    }
    return true;
}

RenderRequest PreviewServer::State::parse(const httplib::Request& req) const {
    RenderRequest r;
    RenderSettings& s = r.options.settings;
    s.params = default_shader_params();
    s.threads = config.threads;
    std::string sweep;
    bool has_sweep = false;
    // In the order given, so that a repeated setting takes its last value
    // as on the command line.
    for (const auto& [key, value] : req.params) {
        if (key == "format") {
            if (value != "png" && value != "hdr") throw UsageError("format: '" + value + "' is not png or hdr");
            r.hdr = value == "hdr";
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
        throw UsageError("--width: " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                         " is more than the server renders (" + std::to_string(max_pixels) + " pixels)");
    if (has_sweep) {
        set_sweep(&r.options, sweep);
        if (r.options.sweep_values.size() > max_sweep_values)
            throw UsageError("--sweep: at most " + std::to_string(max_sweep_values) + " values in the page");
    }
    check_limits(&r.options);
    return r;
}

std::shared_ptr<const Scene> PreviewServer::State::environment_scene(const std::string& name) {
    static const std::shared_ptr<const Scene> studio = std::make_shared<Scene>();
    if (name.empty()) return studio;
    // By name from the listing only: no path, no "..", no link out.
    std::vector<std::string> names = list_environments(config.env_dir);
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("--env: '" + name + "' is not one of the .hdr or .exr files in --env-dir");
    std::string path = (fs::path(config.env_dir) / name).string();
    std::string key = file_key(name, path);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto found = scenes.find(key)) return found;
    }
    auto scene = std::make_shared<Scene>();
    use_environment_file(scene.get(), path, "--env");
    std::lock_guard<std::mutex> lock(mutex);
    scenes.insert(key, scene, scene->environment_bytes());
    // A model's scene shares its environment's image: one whose
    // environment is no longer kept would keep that image beyond the bound.
    mesh_scenes.erase(std::remove_if(mesh_scenes.begin(), mesh_scenes.end(),
                                     [&](const auto& s) {
                                         return s.first->environment_bytes() > 0 && !scenes.holds(s.first.get());
                                     }),
                      mesh_scenes.end());
    return scene;
}

std::shared_ptr<const MeshSurface> PreviewServer::State::mesh_for(const std::string& name) {
    std::vector<std::string> names = list_models(config.mesh_dir);
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("--mesh: '" + name + "' is not one of the model files in --mesh-dir");
    std::string path = (fs::path(config.mesh_dir) / name).string();
    std::string key = file_key(name, path);
    auto cached = [&]() -> std::shared_ptr<const MeshSurface> {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < meshes.size(); ++i) {
            if (meshes[i].first != key) continue;
            std::rotate(meshes.begin(), meshes.begin() + static_cast<long>(i), meshes.begin() + static_cast<long>(i) + 1);
            return meshes.front().second;
        }
        return nullptr;
    };
    if (auto mesh = cached()) return mesh;
    std::lock_guard<std::mutex> loading(mesh_loading);
    if (auto mesh = cached()) return mesh;
    // The command line's reader and bounds, and nothing outside the folder.
    std::shared_ptr<const MeshSurface> mesh = load_mesh(path, MeshPlacement(), config.mesh_dir);
    std::lock_guard<std::mutex> lock(mutex);
    meshes.insert(meshes.begin(), {key, mesh});
    if (meshes.size() > 2) {
        std::shared_ptr<const MeshSurface> gone = meshes.back().second;
        meshes.pop_back();
        mesh_scenes.erase(std::remove_if(mesh_scenes.begin(), mesh_scenes.end(),
                                         [&](const auto& s) { return s.second->mesh() == gone.get(); }),
                          mesh_scenes.end());
    }
    return mesh;
}

std::shared_ptr<const Scene> PreviewServer::State::scene_for(const std::string& environment,
                                                             const std::string& mesh_name) {
    std::shared_ptr<const Scene> base = environment_scene(environment);
    if (mesh_name.empty()) return base;
    std::shared_ptr<const MeshSurface> mesh = mesh_for(mesh_name);
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [environment_scene, scene] : mesh_scenes)
        if (environment_scene == base && scene->mesh() == mesh.get()) return scene;
    auto scene = std::make_shared<Scene>(*base);
    scene->set_mesh(mesh);
    mesh_scenes.insert(mesh_scenes.begin(), {base, scene});
    if (mesh_scenes.size() > 2) mesh_scenes.pop_back();
    return scene;
}

void PreviewServer::State::render(const httplib::Request& req, httplib::Response& res) {
    RenderRequest request;
    std::shared_ptr<const Scene> scene;
    try {
        request = parse(req);
        scene = scene_for(request.environment, request.mesh);
    } catch (const UsageError& e) {
        res.status = 400;
        res.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
        return;
    }

    auto job = std::make_shared<Job>();
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A newer change from the same page replaces its render in flight.
        if (!request.session.empty()) {
            auto older = by_session.find(request.session);
            if (older != by_session.end()) older->second->cancel = true;
            by_session[request.session] = job;
        }
        jobs.insert(job);
        // The render just cancelled frees its slot within a tile.
        bool got = slot_freed.wait_for(lock, std::chrono::seconds(2), [&] {
            return stopping || job->cancel || running < config.max_renders;
        });
        if (!got || stopping || job->cancel) {
            jobs.erase(job);
            if (!request.session.empty() && by_session[request.session] == job)
                by_session.erase(request.session);
            res.status = 503;
            res.set_content(stopping      ? "the server is stopping\n"
                            : job->cancel ? "cancelled by a newer render\n"
                                          : "busy: " + std::to_string(config.max_renders) +
                                                " renders are running\n",
                            "text/plain; charset=utf-8");
            if (job->cancel && !stopping) res.status = 409;
            return;
        }
        running++;
    }

    int socket = find_socket(req);
    Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + std::chrono::seconds(config.time_limit_seconds);
    bool timed_out = false;
    auto watch = [&](int, int) {
        if (Clock::now() > deadline) {
            timed_out = true;
            job->cancel = true;
        }
        if (peer_closed(socket)) job->cancel = true;
    };
    RenderTotals totals;
    std::vector<unsigned char> bytes;
    std::string error;
    int status = 200;
    try {
        bytes = render_image_file(request.options, *scene, shader, request.hdr, watch, &job->cancel, &totals);
    } catch (const RenderCancelled&) {
        bool shutting_down;
        {
            std::lock_guard<std::mutex> lock(mutex);
            shutting_down = stopping;
        }
        status = timed_out || shutting_down ? 503 : 409;
        error = shutting_down ? "the server is stopping\n"
                : timed_out   ? "the render took longer than the limit of " +
                                  std::to_string(config.time_limit_seconds) + " s\n"
                              : "cancelled by a newer render\n";
    } catch (const UsageError& e) {
        status = 400;
        error = std::string(e.what()) + "\n";
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    {
        std::lock_guard<std::mutex> lock(mutex);
        running--;
        jobs.erase(job);
        if (!request.session.empty()) {
            auto mine = by_session.find(request.session);
            if (mine != by_session.end() && mine->second == job) by_session.erase(mine);
        }
    }
    slot_freed.notify_all();

    res.status = status;
    if (status != 200) {
        res.set_content(error, "text/plain; charset=utf-8");
        return;
    }
    uint64_t rays = totals.rays;
    res.set_header("X-Render-Seconds", json_number(seconds));
    res.set_header("X-Rays", std::to_string(rays));
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                    request.hdr ? "image/vnd.radiance" : "image/png");
}

namespace {

// No other site may show the page in a frame of its own, where it would
// render on its behalf and its buttons could be clicked through a disguise.
const char* const page_policy =
    "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' blob:; frame-ancestors 'none'";

void forbid_framing(httplib::Response& res) {
    res.set_header("X-Frame-Options", "DENY");
    if (!res.has_header("Content-Security-Policy")) res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
}

}  // namespace

void PreviewServer::State::routes() {
    http.set_payload_max_length(max_body);
    http.set_read_timeout(5, 0);
    http.set_write_timeout(5, 0);
    http.set_keep_alive_max_count(100);
    http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    http.set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening_socket = sock;
    });
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (host_allowed(req)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("this server answers only pages of its own address\n", "text/plain");
        forbid_framing(res);
        return httplib::Server::HandlerResponse::Handled;
    });
    for (const WebAsset& asset : web_assets()) {
        std::string path = asset.name == std::string("index.html") ? "/" : std::string("/") + asset.name;
        http.Get(path, [&asset](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_header("Content-Security-Policy", page_policy);
            res.set_content(reinterpret_cast<const char*>(asset.data), asset.size, asset.type);
        });
    }
    http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { forbid_framing(res); });
    http.Get("/api/parameters", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(parameters_json(config), "application/json");
    });
    http.Get("/api/environments", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(json_list(list_environments(config.env_dir)), "application/json");
    });
    http.Get("/api/models", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(json_list(list_models(config.mesh_dir)), "application/json");
    });
    http.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        res.set_content("{\"renders\":" + std::to_string(running) +
                            ",\"max_renders\":" + std::to_string(config.max_renders) + "}",
                        "application/json");
    });
    http.Post("/api/render", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
            res.status = 415;
            res.set_content("expected a form body\n", "text/plain");
            return;
        }
        render(req, res);
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        res.status = 500;
        std::string what = "internal error";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
        }
        res.set_content(what + "\n", "text/plain");
    });
}

PreviewServer::PreviewServer(const ServerConfig& config) : state_(new State) {
    state_->config = config;
    if (state_->config.threads <= 0) {
        unsigned cores = std::thread::hardware_concurrency();
        state_->config.threads = cores == 0 ? 1 : static_cast<int>(cores);
    }
    std::string library = config.library.empty() ? default_library_path() : config.library;
    state_->shader = load_shader_library(library);
    state_->routes();
}

PreviewServer::~PreviewServer() { stop(); }

int PreviewServer::bind() {
    State& s = *state_;
    int port = s.config.port;
    bool bound = port == 0 ? (port = s.http.bind_to_any_port(s.config.bind)) > 0
                           : s.http.bind_to_port(s.config.bind, port);
    if (!bound)
        throw UsageError("--bind: cannot listen on " + s.config.bind + " port " +
                         std::to_string(s.config.port));
    // The library listens with a backlog of 5, which drops connections of
    // a burst of clients; listening again only widens the queue.
    if (s.listening_socket >= 0) listen(s.listening_socket, 128);
    s.port = port;
    std::string p = std::to_string(port);
    std::string bind = s.config.bind.find(':') != std::string::npos ? "[" + s.config.bind + "]" : s.config.bind;
    s.allowed_hosts = {bind + ":" + p, "localhost:" + p, "127.0.0.1:" + p};
    s.wildcard = is_wildcard(s.config.bind);
    return port;
}

void PreviewServer::run() { state_->http.listen_after_bind(); }

void PreviewServer::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        for (const auto& job : state_->jobs) job->cancel = true;
    }
    state_->slot_freed.notify_all();
    state_->http.stop();
}

}  // namespace preview

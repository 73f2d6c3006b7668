#include "render/render.h"

#include <stddef.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include "standin/standin_state.h"

namespace preview {

namespace {

const int tile_size = 16;

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x21f0aaadu;
    x ^= x >> 15;
    x *= 0x735a2d97u;
    x ^= x >> 15;
    return x;
}

uint32_t seed_of(uint32_t a, uint32_t b) {
    uint32_t seed = hash(a * 0x9e3779b9u ^ hash(b + 0x632be5abu));
    return seed == 0 ? 1 : seed;  // 0 would mean an unshifted sequence
}

float unit_float(uint32_t bits) { return static_cast<float>(bits >> 8) * (1.0f / 16777216.0f); }

// The rays a render may still trace, handed to its threads in chunks so
// that counting costs next to nothing.
struct RayPool {
    std::atomic<uint64_t> left;
    std::atomic<bool> exhausted;
};

// What one render thread shares with the renderer functions it ends up in.
struct TraceContext {
    const Scene* scene;
    GlintworkFn shader;
    const ShaderParams* params;
    int max_depth;
    uint64_t shader_calls;
    RayPool* pool;
    uint64_t rays_held;
    uint64_t rays;
    const std::atomic<bool>* cancel;  // may be null
};

// False once the render's rays are spent, or it is cancelled: the caller
// traces nothing more. A cancelled render stops within the next few
// thousand rays, inside a pixel, whatever its size and sample counts.
bool take_ray(TraceContext* context) {
    if (context->rays_held == 0) {
        if (context->cancel != nullptr && context->cancel->load(std::memory_order_relaxed)) return false;
        RayPool& pool = *context->pool;
        uint64_t left = pool.left.load(std::memory_order_relaxed);
        do {
            if (left == 0) {
                pool.exhausted.store(true, std::memory_order_relaxed);
                return false;
            }
        } while (!pool.left.compare_exchange_weak(left, left - std::min<uint64_t>(left, 4096),
                                                  std::memory_order_relaxed));
        context->rays_held = std::min<uint64_t>(left, 4096);
    }
    --context->rays_held;
    ++context->rays;
    return true;
}

const ShaderRecord no_ghosts = {0};

// The preview's shading state: the stand-in's, and what a hit needs to
// give each reflection ray its own samples.
struct PreviewState {
    StandinState standin;
    uint32_t rays_traced;  // keys the samples of the rays traced from here
    Vector3 derivative;
    Vector3 bump_x;
};
static_assert(std::is_standard_layout<PreviewState>::value, "the shader sees the prefix");
static_assert(offsetof(PreviewState, standin) == 0, "the shader sees the prefix");

// Fills a state for a hit on the ball or the mesh and calls the shader
// there. The state's lists point into itself, so it is built in place.
Color shade_surface(TraceContext* context, PreviewState* state, const Hit& hit, Vector3 incoming,
                    int depth, uint32_t seed) {
    state->rays_traced = 0;
    state->derivative = hit.longitude_derivative;
    // At the poles the longitude has no derivative; the shader then falls
    // back to the bump basis.
    state->bump_x = hit.bump_x;
    StandinState& s = state->standin;
    s.prefix.reflection_depth = depth;
    s.prefix.normal = hit.normal;
    // A mesh triangle without usable UVs has no derivative list: the shader
    // then samples without anisotropy.
    s.prefix.derivs = hit.has_derivative ? &state->derivative : nullptr;
    s.prefix.bump_x_list = &state->bump_x;
    s.prefix.shader = &no_ghosts;
    s.ray_direction = incoming;
    s.point = hit.point;
    s.falloff_start = 0.0;
    s.falloff_stop = 0.0;
    s.sample_seed = seed;
    s.user = context;
    Color result = {0, 0, 0, 0};
    context->shader_calls++;
    context->shader(&result, &s.prefix, const_cast<ShaderParams*>(context->params));
    return result;
}

Color shade(TraceContext* context, const Hit& hit, Vector3 direction, int depth, uint32_t seed) {
    switch (hit.surface) {
        case Surface::ball:
        case Surface::mesh: {
            PreviewState state;
            return shade_surface(context, &state, hit, direction, depth, seed);
        }
        case Surface::floor:
            return context->scene->floor_colour(hit.point);
        case Surface::none:
            break;
    }
    return context->scene->environment(direction);
}

struct Pixel {
    Color colour;
    float coverage;
};

Pixel render_pixel(TraceContext* context, const RenderSettings& settings, int x, int y) {
    const Scene& scene = *context->scene;
    uint32_t pixel_index = static_cast<uint32_t>(y) * static_cast<uint32_t>(settings.width) +
                           static_cast<uint32_t>(x);
    Color sum = {0, 0, 0, 0};
    int ball_hits = 0;
    for (int i = 0; i < settings.pixel_samples && take_ray(context); ++i) {
        uint32_t seed = seed_of(pixel_index, static_cast<uint32_t>(i));
        float jx = 0.5f, jy = 0.5f;
        if (settings.pixel_samples > 1) {
            jx = unit_float(hash(seed));
            jy = unit_float(hash(seed ^ 0x5bd1e995u));
        }
        Vector3 origin, direction;
        scene.camera_ray(static_cast<float>(x) + jx, static_cast<float>(y) + jy, settings.width,
                         settings.height, &origin, &direction);
        Hit hit = scene.intersect(origin, direction);
        if (hit.surface == Surface::ball || hit.surface == Surface::mesh) ++ball_hits;
        sum = sum + shade(context, hit, direction, 0, seed);
    }
    float n = static_cast<float>(settings.pixel_samples);
    return {(1.0f / n) * sum, static_cast<float>(ball_hits) / n};
}

}  // namespace

int trace_reflection(Color* result, ShadingState* state, Vector3* direction) {
    PreviewState* parent = reinterpret_cast<PreviewState*>(state);
    TraceContext* context = static_cast<TraceContext*>(parent->standin.user);
    const Scene& scene = *context->scene;
    if (!take_ray(context)) {
        *result = {0.0f, 0.0f, 0.0f, 1.0f};
        return 0;
    }
    Vector3 dir = normalized(*direction);
    int depth = state->reflection_depth + 1;
    if (depth > context->max_depth) {
        *result = scene.environment(dir);
        return 0;
    }
    Hit hit = scene.intersect(parent->standin.point, dir);
    double start = parent->standin.falloff_start;
    double stop = parent->standin.falloff_stop;
    bool falloff = start > 0.0 || stop > 0.0;
    if (hit.surface == Surface::none || (falloff && hit.distance > stop)) {
        *result = scene.environment(dir);
        return 0;
    }
    uint32_t seed = seed_of(parent->standin.sample_seed, ++parent->rays_traced);
    Color seen = shade(context, hit, dir, depth, seed);
    if (falloff && hit.distance > start) {
        // Linear from the hit colour at start to the environment at stop.
        float t = static_cast<float>((hit.distance - start) / (stop - start));
        seen = mix(seen, scene.environment(dir), t);
    }
    seen.a = 1.0f;
    *result = seen;
    return 1;
}

int tile_count(const RenderSettings& settings) {
    int columns = (settings.width + tile_size - 1) / tile_size;
    int rows = (settings.height + tile_size - 1) / tile_size;
    return columns * rows;
}

RenderResult render(const Scene& scene, GlintworkFn shader, const RenderSettings& settings,
                    const TileProgress& progress, const std::atomic<bool>* cancel) {
    RenderResult out;
    out.image.width = settings.width;
    out.image.height = settings.height;
    out.image.rgb.assign(static_cast<size_t>(settings.width) * settings.height * 3, 0.0f);
    out.ball_coverage.assign(static_cast<size_t>(settings.width) * settings.height, 0.0f);
    const int columns = (settings.width + tile_size - 1) / tile_size;
    const int tiles = tile_count(settings);

    std::atomic<int> next_tile(0);
    std::atomic<int> tiles_done(0);
    std::atomic<uint64_t> shader_calls(0);
    std::atomic<uint64_t> rays(0);
    RayPool pool;
    pool.left = settings.max_rays;
    pool.exhausted = false;
    std::atomic<bool> stopped(false);
    std::mutex mutex;
    std::condition_variable tile_finished;

    auto work = [&]() {
        TraceContext context = {&scene, shader, &settings.params, settings.max_depth, 0, &pool, 0, 0, cancel};
        for (int tile = next_tile++; tile < tiles; tile = next_tile++) {
            bool cancelled = cancel != nullptr && cancel->load();
            if (cancelled) stopped = true;
            if (cancelled || pool.exhausted.load(std::memory_order_relaxed)) {
                // The image is lost: the remaining tiles only count as done.
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    tiles_done++;
                }
                tile_finished.notify_one();
                continue;
            }
            int x0 = (tile % columns) * tile_size, y0 = (tile / columns) * tile_size;
            int x1 = std::min(x0 + tile_size, settings.width);
            int y1 = std::min(y0 + tile_size, settings.height);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    Pixel p = render_pixel(&context, settings, x, y);
                    float* rgb = out.image.pixel(x, y);
                    rgb[0] = p.colour.r;
                    rgb[1] = p.colour.g;
                    rgb[2] = p.colour.b;
                    out.ball_coverage[static_cast<size_t>(y) * settings.width + x] = p.coverage;
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                tiles_done++;
            }
            tile_finished.notify_one();
        }
        shader_calls += context.shader_calls;
        rays += context.rays;
    };

    int thread_count = std::max(1, std::min(settings.threads, tiles));
    std::vector<std::thread> workers;
    // A thread the system cannot start leaves its tiles to the others.
    auto start_worker = [&]() {
        try {
            workers.emplace_back(work);
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    for (int i = 1; i < thread_count && start_worker(); ++i) {
    }
    if (progress && start_worker()) {
        // This thread reports; the workers render.
        std::unique_lock<std::mutex> lock(mutex);
        int reported = -1;
        while (reported < tiles) {
            // Often enough for a watcher's cancel to take effect in time.
            tile_finished.wait_for(lock, std::chrono::milliseconds(50));
            int done = tiles_done.load();
            lock.unlock();
            progress(done, tiles);
            reported = done;
            lock.lock();
        }
    } else {
        work();
        if (progress) progress(tiles, tiles);
    }
    for (std::thread& worker : workers) worker.join();

    out.primary_rays =
        static_cast<uint64_t>(settings.width) * settings.height * settings.pixel_samples;
    out.shader_calls = shader_calls.load();
    out.rays = rays.load();
    out.over_budget = pool.exhausted.load();
    // A cancel seen inside a tile left it unfinished too.
    out.cancelled = stopped.load() || (cancel != nullptr && cancel->load());
    return out;
}

}  // namespace preview

// The fewest rays a look can trace, counted before it renders: never more
// than it traces (a look that fits is never refused), close to it on the
// ball, and a look beyond the limit refused before any tile is traced.
#include <gtest/gtest.h>

#include "common/errors.h"
#include "options/options.h"
#include "render_look/ray_budget.h"
#include "render_look/render_file.h"
#include "render/shader_library.h"

namespace preview {
namespace {

GlintworkFn shader() {
    static GlintworkFn loaded = load_shader_library(default_library_path());
    return loaded;
}

Options look(float spread, int samples, int glossy_depth) {
    Options o;
    RenderSettings& s = o.settings;
    s.width = 320;
    s.height = 240;
    s.pixel_samples = 2;
    s.max_depth = 1;  // what the ball's reflections hit traces nothing more
    s.threads = 4;
    s.params = default_shader_params();
    s.params.spread = spread;
    s.params.samples = samples;
    s.params.glossy_depth = glossy_depth;
    return o;
}

// The count with the outline traced, as for a look that might not fit.
uint64_t counted(Options o, const Scene& scene) {
    o.settings.max_rays = 1;
    return fewest_rays(o, scene);
}

TEST(RayBudget, FewestRaysAreAtMostWhatIsTracedAndCloseToIt) {
    Scene scene;
    struct Case {
        const char* name;
        Options options;
    };
    const Case cases[] = {
        {"mirror", look(0, 16, 2)},
        {"glossy", look(20, 16, 2)},
        {"glossy below depth 0 is a mirror", look(20, 16, 0)},
        {"one glossy sample", look(20, 1, 2)},
    };
    for (const Case& c : cases) {
        Options o = c.options;
        check_limits(&o);
        RenderTotals traced;
        render_image_file(o, scene, shader(), false, TileProgress(), nullptr, &traced);
        uint64_t fewest = counted(o, scene);
        EXPECT_LE(fewest, traced.rays) << c.name;
        // All but the ball's rim is counted.
        uint64_t camera = 320ull * 240 * 2;
        EXPECT_GT(fewest - camera, (traced.rays - camera) * 8 / 10) << c.name << ": " << fewest << " of " << traced.rays;
    }
}

TEST(RayBudget, ASweepCountsEachOfItsLooks) {
    Scene scene;
    Options sweep = look(20, 16, 2);
    set_sweep(&sweep, "samples=1,8,32");
    uint64_t each = 0;
    for (int samples : {1, 8, 32}) each += counted(look(20, samples, 2), scene);
    EXPECT_EQ(counted(sweep, scene), each);
}

TEST(RayBudget, ALookBeyondTheLimitIsRefusedBeforeItRenders) {
    Scene scene;
    Options o = look(30, 64, 2);
    o.settings.width = 2048;
    o.settings.height = 2048;
    o.settings.pixel_samples = 512;  // 2^31 camera rays, and 64 glossy rays at every hit on the ball
    check_limits(&o);
    int reports = 0;
    try {
        render_image_file(o, scene, shader(), false, [&](int, int) { ++reports; });
        ADD_FAILURE() << "rendered";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("the render needs more than 4294967296 rays"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace preview

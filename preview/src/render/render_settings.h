// The render settings, described once like the shader's parameters: their
// flag names, defaults, ranges and help. RenderSettings takes its defaults
// from here, and the command line's flags and --help, the page's settings
// (/api/parameters) and the server's form parser all read this table.
#ifndef GLINTWORK_PREVIEW_RENDER_SETTINGS_H
#define GLINTWORK_PREVIEW_RENDER_SETTINGS_H

#include "common/preview_limits.h"

namespace preview {

struct RenderSettingInfo {
    const char* name;   // the flag without its dashes
    int default_value;  // 0 for threads: every core
    int min, max;
    const char* help;   // --help adds the limit where states_limit, and the default
    // A count (of pixels, rays or threads) is at least 1 and refused above
    // the preview's limit; other settings are refused outside their range.
    bool is_count;
    bool states_limit;
    bool on_page;  // the page sets it; the server keeps threads for itself
    // The values the page's menu offers, where it has one of its own.
    const int* page_choices;
    int page_choice_count;
};

// The page's menus: sizes as width and height together, the sample counts
// and depths worth a live preview.
inline constexpr int page_sizes[][2] = {{240, 180}, {480, 360}, {640, 480}, {960, 720}, {1280, 960}};
inline constexpr int page_spp[] = {1, 2, 4, 8, 16, 32, 64};
inline constexpr int page_max_depth[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

namespace setting {
inline constexpr RenderSettingInfo width{
    "width", 480, 1, limits::max_side, "Image width in pixels", true, true, true, nullptr, 0};
inline constexpr RenderSettingInfo height{
    "height", 360, 1, limits::max_side, "Image height in pixels", true, true, true, nullptr, 0};
inline constexpr RenderSettingInfo spp{
    "spp", 8, 1, limits::max_spp, "Camera rays per pixel", true, true, true, page_spp, 7};
inline constexpr RenderSettingInfo threads{"threads", 0, 1, 1024, "Render threads", true, false, false, nullptr, 0};
inline constexpr RenderSettingInfo max_depth{
    "max-depth", 2, 0, 64, "Deepest reflection traced; deeper rays see the environment", false, false, true,
    page_max_depth, 9};
}  // namespace setting

}  // namespace preview

#endif

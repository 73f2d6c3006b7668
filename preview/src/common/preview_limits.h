// What the preview agrees to do: enough for any preview, and far short of
// what would exhaust the machine. --help and the manual (docs/) state the same.
#ifndef GLINTWORK_PREVIEW_PREVIEW_LIMITS_H
#define GLINTWORK_PREVIEW_PREVIEW_LIMITS_H

#include <stddef.h>
#include <stdint.h>

namespace preview {
namespace limits {

// The image written, a sweep's whole contact sheet included.
constexpr int max_side = 8192;
constexpr long long max_pixels = 16777216;  // 4096 x 4096
constexpr int max_spp = 4096;
constexpr int max_samples = 4096;
constexpr int max_sweep_values = 64;
// Rays of one run, camera rays and reflection rays together; a render that
// reaches it stops and writes nothing.
constexpr uint64_t max_rays = uint64_t(1) << 32;

// An --env image.
constexpr int max_environment_width = 16384;
constexpr int max_environment_height = 8192;
constexpr long long max_environment_pixels = 8192LL * 4096;
// Larger than any .hdr file of the largest environment; its header
// included.
constexpr size_t max_environment_file = static_cast<size_t>(5 * max_environment_pixels) + (1u << 20);

constexpr size_t max_font_file = 64u << 20;

}  // namespace limits
}  // namespace preview

#endif

// What one page may ask of a shared machine, beyond the command line's
// limits.
#ifndef GLINTWORK_PREVIEW_PAGE_LIMITS_H
#define GLINTWORK_PREVIEW_PAGE_LIMITS_H

#include <stddef.h>

namespace preview {
namespace page {

inline constexpr long long max_pixels = 2048LL * 2048LL;
inline constexpr size_t max_sweep_values = 16;
inline constexpr size_t max_body = 64 * 1024;
inline constexpr size_t max_session = 64;
// Connections open at once; one more is answered 503. Above what a few
// pages and a burst of clients hold.
inline constexpr size_t max_connections = 256;
// Renders beyond those running wait in a queue this long, each at most
// this while (then 503, as beyond the queue).
inline constexpr size_t max_waiting_renders = 16;
inline constexpr int longest_render_wait_ms = 2000;
// A Blender script from the page carries its environment: at most this
// many pixels of it (the command line's --export writes any beside it).
inline constexpr long long max_embedded_environment_pixels = 4096LL * 2048LL;
inline constexpr size_t max_look_name = 64;

}  // namespace page
}  // namespace preview

#endif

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

}  // namespace page
}  // namespace preview

#endif

/*
 * Draws a one-line progress bar on standard error, rewriting it in place with a carriage return
 * and estimating the time left from the average pace since construction.
 */
#include "main/progress.h"

#include <stdio.h>

namespace preview {

ProgressBar::ProgressBar(bool enabled, int total_tiles)
    : enabled_(enabled), total_(total_tiles), start_(std::chrono::steady_clock::now()) {}

void ProgressBar::update(int tiles_done) {
    if (!enabled_ || total_ <= 0) return;
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const int width = 30;
    // Multiplied as long long before dividing, so large tile counts don't overflow: 45 of 90 tiles
    // fill 30 * 45 / 90 = 15 cells.
    int filled = static_cast<int>(static_cast<long long>(width) * tiles_done / total_);
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    char left[32] = "?";
    if (tiles_done > 0)
        snprintf(left, sizeof left, "%.1f s", elapsed * (total_ - tiles_done) / tiles_done);
    fprintf(stderr, "\r[%s] %d/%d tiles, %.1f s elapsed, %s left  ", bar, tiles_done, total_,
            elapsed, left);
    fflush(stderr);
}

void ProgressBar::finish() {
    if (!enabled_) return;
    fprintf(stderr, "\r%78s\r", "");
    fflush(stderr);
}

}  // namespace preview

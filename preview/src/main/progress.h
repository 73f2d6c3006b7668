// The progress bar on standard error: tiles done, time spent, time left.
#ifndef GLINTWORK_PREVIEW_PROGRESS_H
#define GLINTWORK_PREVIEW_PROGRESS_H

#include <chrono>

namespace preview {

class ProgressBar {
public:
    // Silent unless enabled (standard error is a terminal and not --quiet).
    ProgressBar(bool enabled, int total_tiles);
    void update(int tiles_done);
    // Clears the bar's line.
    void finish();

private:
    bool enabled_;
    int total_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace preview

#endif

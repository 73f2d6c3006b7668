// The page's renders: a few at once on workers of their own, a bounded
// queue of those waiting for one, each waiting a bounded while. The HTTP
// layer's threads never render, so the page's other requests are answered
// whatever renders wait.
#ifndef GLINTWORK_PREVIEW_RENDER_JOBS_H
#define GLINTWORK_PREVIEW_RENDER_JOBS_H

#include <stddef.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace preview {

// Why a queued render never ran, or (failed) ran and threw.
enum class NotRun { busy, cancelled, stopping, failed };

struct RenderJob {
    // Set by whoever stops it: a newer render, its client leaving, the
    // time limit, the server stopping.
    std::shared_ptr<std::atomic<bool>> cancel;
    std::function<void()> run;               // on a worker
    std::function<void(NotRun)> not_run;     // instead of run, or after a run that threw; once
};

class RenderJobs {
public:
    RenderJobs(int running, size_t waiting, std::chrono::milliseconds longest_wait);
    ~RenderJobs();
    RenderJobs(const RenderJobs&) = delete;
    RenderJobs& operator=(const RenderJobs&) = delete;

    // False when the queue is full or the jobs are stopping: the job will
    // neither run nor be told.
    bool submit(std::shared_ptr<RenderJob> job);
    int running() const;
    int waiting() const;
    // Cancels what runs, tells what waits, and waits for the workers.
    void stop();

private:
    struct Waiting {
        std::shared_ptr<RenderJob> job;
        std::chrono::steady_clock::time_point until;
    };
    void work();
    void keep();

    const size_t max_waiting_;
    const std::chrono::milliseconds longest_wait_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> waiting_;
    std::vector<std::shared_ptr<RenderJob>> running_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread keeper_;
};

}  // namespace preview

#endif

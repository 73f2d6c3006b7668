#include "serve/render_jobs.h"

#include <algorithm>

namespace preview {

using Clock = std::chrono::steady_clock;

RenderJobs::RenderJobs(int running, size_t waiting, std::chrono::milliseconds longest_wait)
    : max_waiting_(waiting), longest_wait_(longest_wait) {
    for (int i = 0; i < running; ++i) workers_.emplace_back([this] { work(); });
    keeper_ = std::thread([this] { keep(); });
}

RenderJobs::~RenderJobs() { stop(); }

bool RenderJobs::submit(std::shared_ptr<RenderJob> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Running jobs do not count here, but a job meant for an idle worker still enters the
        // queue first: with max_waiting_ 0 every job would be refused.
        if (stopping_ || waiting_.size() >= max_waiting_) return false;
        waiting_.push_back({std::move(job), Clock::now() + longest_wait_});
    }
    // Workers and keeper wait on the same condition, so notify_one could wake just the keeper and
    // leave an idle worker asleep.
    changed_.notify_all();
    return true;
}

int RenderJobs::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(running_.size());
}

int RenderJobs::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiting_.size());
}

void RenderJobs::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        std::shared_ptr<RenderJob> job = waiting_.front().job;
        waiting_.pop_front();
        // Cancelled while it waited, and taken before the keeper told it:
        // told here, never counted as running.
        bool cancelled = *job->cancel;
        if (!cancelled) running_.push_back(job);
        lock.unlock();
        // What a render throws must neither end the worker (and with it
        // the server) nor leave its client waiting for an answer.
        try {
            if (cancelled) job->not_run(NotRun::cancelled);
            else job->run();
        } catch (...) {
            try {
                job->not_run(NotRun::failed);
            } catch (...) {
            }
        }
        lock.lock();
        // Only what was put there: erasing end() frees what is not ours.
        auto mine = std::find(running_.begin(), running_.end(), job);
        if (mine != running_.end()) running_.erase(mine);
    }
}

// Tells a waiting render that was cancelled, or has waited its while,
// within a fraction of a second, even while every worker renders.
void RenderJobs::keep() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // There is no predicate: a notify or 50 ms, whichever comes first, leads to one look
        // through the queue.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        std::vector<std::pair<std::shared_ptr<RenderJob>, NotRun>> told;
        Clock::time_point now = Clock::now();
        for (auto w = waiting_.begin(); w != waiting_.end();) {
            if (*w->job->cancel || now >= w->until) {
                // Cancelled wins over busy when both hold.
                told.emplace_back(w->job, *w->job->cancel ? NotRun::cancelled : NotRun::busy);
                w = waiting_.erase(w);
            } else {
                ++w;
            }
        }
        lock.unlock();
        for (auto& [job, why] : told) job->not_run(why);
        lock.lock();
    }
}

void RenderJobs::stop() {
    std::deque<Waiting> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The destructor calls stop again after an explicit stop; that second call returns here.
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
        // run has to watch this flag to end early, as the join below lasts until it returns.
        for (const auto& job : running_) *job->cancel = true;
        left.swap(waiting_);
    }
    changed_.notify_all();
    for (Waiting& w : left) w.job->not_run(NotRun::stopping);
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    if (keeper_.joinable()) keeper_.join();
}

}  // namespace preview

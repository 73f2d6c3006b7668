// The page's render queue on its own: what a render throws, a render
// cancelled while it waits.
#include "serve/render_jobs.h"

#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using preview::NotRun;
using preview::RenderJob;

// A render that throws is told it failed (so that its client is answered),
// and its worker, the only one, goes on to the next render.
TEST(RenderJobs, ARenderThatThrowsIsToldAndTheWorkerGoesOn) {
    preview::RenderJobs jobs(1, 4, 60s);
    std::promise<NotRun> told;
    std::promise<void> next_ran;
    auto throwing = std::make_shared<RenderJob>();
    throwing->cancel = std::make_shared<std::atomic<bool>>(false);
    throwing->run = [] { throw std::runtime_error("Embree: out of memory for the mesh"); };
    throwing->not_run = [&](NotRun why) { told.set_value(why); };
    auto next = std::make_shared<RenderJob>();
    next->cancel = std::make_shared<std::atomic<bool>>(false);
    next->run = [&] { next_ran.set_value(); };
    next->not_run = [](NotRun) {};
    ASSERT_TRUE(jobs.submit(throwing));
    ASSERT_TRUE(jobs.submit(next));
    auto failed = told.get_future();
    ASSERT_EQ(failed.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(failed.get(), NotRun::failed);
    EXPECT_EQ(next_ran.get_future().wait_for(60s), std::future_status::ready);
}

// A render cancelled while it waits, taken by the worker before the
// keeper's scan, is told so; the count of those running stays true and the
// worker goes on (once the server's SIGSEGV: the worker erased end()).
TEST(RenderJobs, ARenderCancelledWhileWaitingAndTakenByAWorkerIsTold) {
    preview::RenderJobs jobs(1, 4, 60s);
    std::promise<void> release, first_runs, last_ran;
    auto make = [](std::function<void()> run, std::function<void(NotRun)> not_run) {
        auto job = std::make_shared<RenderJob>();
        job->cancel = std::make_shared<std::atomic<bool>>(false);
        job->run = std::move(run);
        job->not_run = std::move(not_run);
        return job;
    };
    auto hold = release.get_future().share();
    auto first = make([&, hold] { first_runs.set_value(); hold.wait(); }, [](NotRun) {});
    std::promise<NotRun> told;
    auto cancelled = make([] { ADD_FAILURE() << "a cancelled render ran"; }, [&](NotRun why) { told.set_value(why); });
    auto last = make([&] { last_ran.set_value(); }, [](NotRun) {});
    ASSERT_TRUE(jobs.submit(first));
    first_runs.get_future().wait();
    ASSERT_TRUE(jobs.submit(cancelled));
    *cancelled->cancel = true;
    release.set_value();
    auto why = told.get_future();
    ASSERT_EQ(why.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(why.get(), NotRun::cancelled);
    ASSERT_TRUE(jobs.submit(last));
    EXPECT_EQ(last_ran.get_future().wait_for(60s), std::future_status::ready);
    for (int i = 0; i < 1000 && jobs.running() != 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(jobs.running(), 0);
    EXPECT_EQ(jobs.waiting(), 0);
}

}  // namespace

// The page's render queue on its own: what a render throws.
#include "serve/render_jobs.h"

#include <future>
#include <stdexcept>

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

}  // namespace

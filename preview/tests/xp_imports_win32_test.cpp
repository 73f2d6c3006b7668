// The 32-bit programs' slots for what XP lacks: through them the system's
// own functions answer, and the stand-ins XP gets count time, open files,
// wait and wake, and read memory counters as those do. The stand-ins are
// called directly, as the slots pick the system's under Wine.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/xp_imports_win32.h"

namespace {

TEST(XpImports, TickCountsAdvanceWithTime) {
    ULONGLONG system_before = GetTickCount64(), stand_in_before = platform::xp::tick_count_64_from_counter();
    Sleep(200);
    ULONGLONG system_after = GetTickCount64(), stand_in_after = platform::xp::tick_count_64_from_counter();
    // Generous bounds: a loaded machine may sleep far longer.
    EXPECT_GE(system_after - system_before, 150u);
    EXPECT_GE(stand_in_after - stand_in_before, 150u);
    EXPECT_LT(stand_in_after - stand_in_before, 60000u);
}

TEST(XpImports, WsopenSOpensAndRefuses) {
    const wchar_t* name = L"xp_imports_test.txt";
    FILE* made = _wfopen(name, L"wb");
    ASSERT_NE(made, nullptr);
    fputs("x", made);
    fclose(made);
    using Open = errno_t(__cdecl*)(int*, const wchar_t*, int, int, int);
    const Open opens[] = {_wsopen_s, platform::xp::wsopen_s_from_wsopen};
    for (Open open : opens) {
        int handle = -1;
        ASSERT_EQ(open(&handle, name, _O_RDONLY | _O_BINARY, _SH_DENYNO, _S_IREAD), 0);
        char byte = 0;
        EXPECT_EQ(_read(handle, &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        _close(handle);
        EXPECT_EQ(open(&handle, L"no_such_file.txt", _O_RDONLY, _SH_DENYNO, _S_IREAD), ENOENT);
        EXPECT_EQ(handle, -1);
    }
    _wremove(name);
}

// Waiters on one stand-in variable, each round woken by one wake-all once
// all of them wait. Shared by pointer so that a stuck waiter outlives a
// failed test instead of hanging it.
struct Waiting {
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
    unsigned arrived = 0, round = 0, tokens = 0, finished = 0;
    unsigned spurious = 0, timeouts = 0, wrong_errors = 0;
    Waiting() { InitializeCriticalSection(&lock); }
};

// Waits (locked) until the predicate holds, counting a TRUE return it does
// not hold after and a FALSE one that is not a timeout.
template <typename Predicate>
void wait_for(Waiting& w, DWORD milliseconds, Predicate holds) {
    while (!holds()) {
        if (platform::xp::condition_sleep(&w.condition, &w.lock, milliseconds)) {
            if (!holds()) ++w.spurious;
        } else {
            DWORD error = GetLastError();
            ++w.timeouts;
            if (error != ERROR_TIMEOUT) ++w.wrong_errors;
        }
    }
}

// Polls (unlocked) until the count is reached, for at most 30 s.
template <typename Count>
bool reaches(Waiting& w, Count count) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(1)) {
        EnterCriticalSection(&w.lock);
        bool reached = count();
        LeaveCriticalSection(&w.lock);
        if (reached) return true;
    }
    return false;
}

// All waiters joined, or all left running (and the test failed).
void finish(std::vector<std::thread>& threads, bool joined) {
    for (std::thread& thread : threads) joined ? thread.join() : thread.detach();
}

TEST(XpImports, ConditionWakeAllWakesEveryWaiterEachRound) {
    constexpr unsigned waiters = 6, rounds = 40, seed = 20270101;
    printf("condition rounds: seed %u\n", seed);
    auto w = std::make_shared<Waiting>();
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < waiters; ++i) {
        // Half wait without a limit, half with one far longer than a round.
        DWORD limit = i % 2 == 0 ? INFINITE : 20000;
        threads.emplace_back([w, limit, i] {
            std::mt19937 random(seed + i);
            for (unsigned round = 1; round <= rounds; ++round) {
                Sleep(random() % 3);  // arrive in a different order each round
                EnterCriticalSection(&w->lock);
                ++w->arrived;
                wait_for(*w, limit, [&] { return w->round >= round; });
                LeaveCriticalSection(&w->lock);
            }
            EnterCriticalSection(&w->lock);
            ++w->finished;
            LeaveCriticalSection(&w->lock);
        });
    }
    bool all = true;
    for (unsigned round = 1; round <= rounds && all; ++round) {
        all = reaches(*w, [&] { return w->arrived == waiters * round; });
        EnterCriticalSection(&w->lock);
        w->round = round;
        LeaveCriticalSection(&w->lock);
        platform::xp::condition_wake_all(&w->condition);
        EXPECT_TRUE(all) << "round " << round << ": " << w->arrived << " arrivals";
    }
    all = all && reaches(*w, [&] { return w->finished == waiters; });
    finish(threads, all);
    ASSERT_TRUE(all) << w->finished << " of " << waiters << " waiters finished";
    EXPECT_EQ(w->spurious, 0u);
    EXPECT_EQ(w->timeouts, 0u);
}

// One wake releases one waiter: each token is taken before the next is
// given, so a second waiter returning for the same wake finds none.
TEST(XpImports, ConditionWakeOneReleasesOneWaiter) {
    constexpr unsigned waiters = 5;
    auto w = std::make_shared<Waiting>();
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < waiters; ++i)
        threads.emplace_back([w] {
            EnterCriticalSection(&w->lock);
            ++w->arrived;
            wait_for(*w, 20000, [&] { return w->tokens > 0; });
            --w->tokens;
            ++w->finished;
            LeaveCriticalSection(&w->lock);
        });
    bool all = reaches(*w, [&] { return w->arrived == waiters; });
    for (unsigned token = 1; token <= waiters && all; ++token) {
        EnterCriticalSection(&w->lock);
        ++w->tokens;
        LeaveCriticalSection(&w->lock);
        platform::xp::condition_wake_one(&w->condition);
        all = reaches(*w, [&] { return w->finished == token; });
    }
    finish(threads, all);
    ASSERT_TRUE(all) << w->finished << " of " << waiters << " waiters finished";
    EXPECT_EQ(w->spurious, 0u);
    EXPECT_EQ(w->timeouts, 0u);
}

// Nobody wakes it: FALSE and ERROR_TIMEOUT after about the time asked, the
// lock held again; and a wake-all with no waiter is not kept for a later one.
TEST(XpImports, ConditionTimedWaitTimesOut) {
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
    platform::xp::condition_wake_all(&condition);  // before any state
    for (DWORD milliseconds : {0u, 1u, 60u}) {
        SCOPED_TRACE(milliseconds);
        EnterCriticalSection(&lock);
        ULONGLONG start = platform::xp::tick_count_64_from_counter();
        SetLastError(0);
        EXPECT_FALSE(platform::xp::condition_sleep(&condition, &lock, milliseconds));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
        EXPECT_GE(platform::xp::tick_count_64_from_counter() - start + 20, milliseconds);
        bool taken = true;
        std::thread([&] {
            taken = TryEnterCriticalSection(&lock) != 0;
            if (taken) LeaveCriticalSection(&lock);
        }).join();
        EXPECT_FALSE(taken);
        LeaveCriticalSection(&lock);
        platform::xp::condition_wake_all(&condition);  // no waiter: kept for none
        platform::xp::condition_wake_one(&condition);
    }
    DeleteCriticalSection(&lock);
}

// psapi.dll's answer against kernel32's on this process: every counter
// within what the system said just before and just after.
TEST(XpImports, ProcessMemoryInfoFromPsapiIsTheSystems) {
    using MemoryInfo = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo");
    if (found == nullptr) GTEST_SKIP() << "this system's kernel32 has no K32GetProcessMemoryInfo";
    MemoryInfo system = reinterpret_cast<MemoryInfo>(reinterpret_cast<void*>(found));
    PROCESS_MEMORY_COUNTERS before = {}, stand_in = {}, after = {};
    ASSERT_TRUE(system(GetCurrentProcess(), &before, sizeof before));
    ASSERT_TRUE(platform::xp::process_memory_info_from_psapi(GetCurrentProcess(), &stand_in, sizeof stand_in));
    ASSERT_TRUE(system(GetCurrentProcess(), &after, sizeof after));
    EXPECT_EQ(stand_in.cb, before.cb);
    const SIZE_T PROCESS_MEMORY_COUNTERS::*counters[] = {
        &PROCESS_MEMORY_COUNTERS::PeakWorkingSetSize, &PROCESS_MEMORY_COUNTERS::WorkingSetSize,
        &PROCESS_MEMORY_COUNTERS::QuotaPeakPagedPoolUsage, &PROCESS_MEMORY_COUNTERS::QuotaPagedPoolUsage,
        &PROCESS_MEMORY_COUNTERS::QuotaPeakNonPagedPoolUsage, &PROCESS_MEMORY_COUNTERS::QuotaNonPagedPoolUsage,
        &PROCESS_MEMORY_COUNTERS::PagefileUsage, &PROCESS_MEMORY_COUNTERS::PeakPagefileUsage};
    for (const SIZE_T PROCESS_MEMORY_COUNTERS::*counter : counters) {
        EXPECT_GE(stand_in.*counter, std::min(before.*counter, after.*counter));
        EXPECT_LE(stand_in.*counter, std::max(before.*counter, after.*counter));
    }
    EXPECT_GE(stand_in.PageFaultCount, before.PageFaultCount);
    EXPECT_LE(stand_in.PageFaultCount, after.PageFaultCount);
    // Too small a buffer fails as the system's does.
    SetLastError(0);
    EXPECT_FALSE(system(GetCurrentProcess(), &after, 4));
    DWORD system_error = GetLastError();
    SetLastError(0);
    EXPECT_FALSE(platform::xp::process_memory_info_from_psapi(GetCurrentProcess(), &stand_in, 4));
    EXPECT_EQ(GetLastError(), system_error);
}

}  // namespace

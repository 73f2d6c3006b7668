// The 32-bit Windows programs run on Windows XP SP3, where 3ds Max 9 and
// 2008 to 2011 ran. Some functions that parts linked in import are newer than
// XP: winpthreads' GetTickCount64 (Vista), OpenEXR's _wsopen_s (Vista's
// msvcrt.dll), and Embree's condition variables (Vista), GetLargePageMinimum
// (Server 2003) and K32GetProcessMemoryInfo (Windows 7's kernel32). Their
// import slots are defined here instead, so the programs' import tables name
// none of them: each slot finds the system's own function on first use, and
// where there is none, a stand-in made of what XP has.
// Linked into each program as an object file, ahead of the libraries.
#include "platform/xp_imports_win32.h"

#include <errno.h>
#include <io.h>

#include <initializer_list>
#include <new>

namespace {

using TickCount64 = ULONGLONG(WINAPI*)();
using OpenSecure = errno_t(__cdecl*)(int*, const wchar_t*, int, int, int);
using ConditionInitialize = void(WINAPI*)(PCONDITION_VARIABLE);
using ConditionSleep = BOOL(WINAPI*)(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD);
using ConditionWake = void(WINAPI*)(PCONDITION_VARIABLE);
using MemoryInfo = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
using LargePageMinimum = SIZE_T(WINAPI*)();

FARPROC system_function(const char* dll, const char* name) {
    HMODULE module = GetModuleHandleA(dll);
    return module == nullptr ? nullptr : GetProcAddress(module, name);
}

// One waiting scheme per variable: the system's four only where it has all four.
bool system_has_conditions() {
    for (const char* name : {"InitializeConditionVariable", "SleepConditionVariableCS", "WakeAllConditionVariable",
                             "WakeConditionVariable"})
        if (system_function("kernel32.dll", name) == nullptr) return false;
    return true;
}

// A condition variable's state where the system has none (Schmidt and
// Pyarali's generation count): a broadcast releases the waiters counted so
// far, who alone may leave, each taking one release; the last resets the
// event. A waiter that came later sees its own generation and waits on.
// Made on first wait and never freed: Embree's variables are few and are
// dropped without a call to the system, so the states live to the exit.
struct ConditionState {
    CRITICAL_SECTION lock;
    HANDLE released;        // manual-reset: set while releases are left
    unsigned waiters;       // waiting, released or not
    unsigned to_release;    // of those, released and not yet gone
    unsigned generation;    // counts the wakes
};

ConditionState* condition_state(PCONDITION_VARIABLE condition, bool make) {
    void* state = InterlockedCompareExchangePointer(&condition->Ptr, nullptr, nullptr);
    if (state != nullptr || !make) return static_cast<ConditionState*>(state);
    ConditionState* fresh = new (std::nothrow) ConditionState();
    if (fresh == nullptr) return nullptr;
    fresh->released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (fresh->released == nullptr) {
        delete fresh;
        return nullptr;
    }
    InitializeCriticalSection(&fresh->lock);
    state = InterlockedCompareExchangePointer(&condition->Ptr, fresh, nullptr);
    if (state == nullptr) return fresh;
    // Another thread's state came first.
    DeleteCriticalSection(&fresh->lock);
    CloseHandle(fresh->released);
    delete fresh;
    return static_cast<ConditionState*>(state);
}

template <typename Function>
Function as(FARPROC address) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

namespace platform {
namespace xp {

// Milliseconds from the performance counter, which XP always has and which
// never wraps, unlike GetTickCount; winpthreads takes only differences.
ULONGLONG WINAPI tick_count_64_from_counter() {
    LARGE_INTEGER count, frequency;
    if (!QueryPerformanceCounter(&count) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        return GetTickCount();
    ULONGLONG ticks = static_cast<ULONGLONG>(count.QuadPart), per_second = static_cast<ULONGLONG>(frequency.QuadPart);
    return ticks / per_second * 1000 + ticks % per_second * 1000 / per_second;
}

errno_t __cdecl wsopen_s_from_wsopen(int* handle, const wchar_t* name, int flags, int share, int mode) {
    if (handle == nullptr) return EINVAL;
    *handle = _wsopen(name, flags, share, mode);
    return *handle == -1 ? errno : 0;
}

// CONDITION_VARIABLE_INIT's all-zero pointer: the state is made on first wait.
void WINAPI condition_initialize(PCONDITION_VARIABLE condition) {
    condition->Ptr = nullptr;
}

BOOL WINAPI condition_sleep(PCONDITION_VARIABLE condition, PCRITICAL_SECTION held, DWORD milliseconds) {
    ConditionState* state = condition_state(condition, true);
    if (state == nullptr) {
        // No state to be woken through: a short nap returned as a timeout,
        // so a caller's loop neither holds the lock nor spins.
        LeaveCriticalSection(held);
        Sleep(milliseconds == 0 ? 0 : 1);
        EnterCriticalSection(held);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    EnterCriticalSection(&state->lock);
    ++state->waiters;
    unsigned generation = state->generation;
    LeaveCriticalSection(&state->lock);
    LeaveCriticalSection(held);

    DWORD start = GetTickCount();
    bool woken = false;
    for (;;) {
        DWORD waited = GetTickCount() - start;  // wraps as the counter does
        DWORD left = milliseconds == INFINITE ? INFINITE : waited >= milliseconds ? 0 : milliseconds - waited;
        DWORD result = WaitForSingleObject(state->released, left);
        // Set for older waiters past this one's time is a timeout too.
        bool late = result != WAIT_OBJECT_0 || (milliseconds != INFINITE && GetTickCount() - start >= milliseconds);
        EnterCriticalSection(&state->lock);
        // Released: a wake came after this waiter counted itself, and one of
        // its releases is left. Checked and taken at once, so no more leave
        // than were released, even past a timeout.
        if (state->to_release > 0 && state->generation != generation) {
            --state->waiters;
            if (--state->to_release == 0) ResetEvent(state->released);
            woken = true;
        } else if (late) {
            --state->waiters;
        }
        bool done = woken || late;
        LeaveCriticalSection(&state->lock);
        if (done) break;
        // The event is set for older waiters still leaving: let them run
        // rather than spin on it.
        Sleep(0);
    }
    EnterCriticalSection(held);
    if (woken) return TRUE;
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
}

void WINAPI condition_wake_all(PCONDITION_VARIABLE condition) {
    // No state: nothing has waited, so nothing to wake.
    ConditionState* state = condition_state(condition, false);
    if (state == nullptr) return;
    EnterCriticalSection(&state->lock);
    if (state->waiters > state->to_release) {
        state->to_release = state->waiters;
        ++state->generation;
        SetEvent(state->released);
    }
    LeaveCriticalSection(&state->lock);
}

void WINAPI condition_wake_one(PCONDITION_VARIABLE condition) {
    ConditionState* state = condition_state(condition, false);
    if (state == nullptr) return;
    EnterCriticalSection(&state->lock);
    if (state->waiters > state->to_release) {
        ++state->to_release;
        ++state->generation;
        SetEvent(state->released);
    }
    LeaveCriticalSection(&state->lock);
}

BOOL WINAPI process_memory_info_from_psapi(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
    // Loaded once and kept; XP has psapi.dll in its system folder.
    static const FARPROC psapi = [] {
        HMODULE module = LoadLibraryA("psapi.dll");
        return module == nullptr ? nullptr : GetProcAddress(module, "GetProcessMemoryInfo");
    }();
    if (psapi == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return as<MemoryInfo>(psapi)(process, counters, size);
}

SIZE_T WINAPI large_page_minimum_none() {
    return 0;  // the system's own answer where large pages are not supported
}

}  // namespace xp
}  // namespace platform

namespace {

ULONGLONG WINAPI first_tick_count_64();
errno_t __cdecl first_wsopen_s(int*, const wchar_t*, int, int, int);
void WINAPI first_condition_initialize(PCONDITION_VARIABLE);
BOOL WINAPI first_condition_sleep(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD);
void WINAPI first_condition_wake_all(PCONDITION_VARIABLE);
void WINAPI first_condition_wake_one(PCONDITION_VARIABLE);
BOOL WINAPI first_process_memory_info(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
SIZE_T WINAPI first_large_page_minimum();

}  // namespace

// The import slots' own names (i686 decoration), which the linker would
// otherwise take from kernel32's and msvcrt's import libraries.
extern "C" {
TickCount64 tick_count_64_slot __asm__("__imp__GetTickCount64@0") = first_tick_count_64;
OpenSecure wsopen_s_slot __asm__("__imp___wsopen_s") = first_wsopen_s;
ConditionInitialize condition_initialize_slot __asm__("__imp__InitializeConditionVariable@4") =
    first_condition_initialize;
ConditionSleep condition_sleep_slot __asm__("__imp__SleepConditionVariableCS@12") = first_condition_sleep;
ConditionWake condition_wake_all_slot __asm__("__imp__WakeAllConditionVariable@4") = first_condition_wake_all;
ConditionWake condition_wake_one_slot __asm__("__imp__WakeConditionVariable@4") = first_condition_wake_one;
MemoryInfo process_memory_info_slot __asm__("__imp__K32GetProcessMemoryInfo@12") = first_process_memory_info;
LargePageMinimum large_page_minimum_slot __asm__("__imp__GetLargePageMinimum@0") = first_large_page_minimum;

// Embree's sysinfo calls K32GetProcessMemoryInfo directly, not through its
// slot: the import library's jump, defined here to go through the slot.
BOOL WINAPI process_memory_info_jump(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size)
    __asm__("_K32GetProcessMemoryInfo@12");
BOOL WINAPI process_memory_info_jump(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
    return process_memory_info_slot(process, counters, size);
}
}

namespace {

// Two threads may both choose; they choose the same.
ULONGLONG WINAPI first_tick_count_64() {
    FARPROC system = system_function("kernel32.dll", "GetTickCount64");
    tick_count_64_slot = system != nullptr ? as<TickCount64>(system) : platform::xp::tick_count_64_from_counter;
    return tick_count_64_slot();
}

errno_t __cdecl first_wsopen_s(int* handle, const wchar_t* name, int flags, int share, int mode) {
    FARPROC system = system_function("msvcrt.dll", "_wsopen_s");
    wsopen_s_slot = system != nullptr ? as<OpenSecure>(system) : platform::xp::wsopen_s_from_wsopen;
    return wsopen_s_slot(handle, name, flags, share, mode);
}

void choose_conditions() {
    if (system_has_conditions()) {
        condition_initialize_slot = as<ConditionInitialize>(system_function("kernel32.dll", "InitializeConditionVariable"));
        condition_sleep_slot = as<ConditionSleep>(system_function("kernel32.dll", "SleepConditionVariableCS"));
        condition_wake_all_slot = as<ConditionWake>(system_function("kernel32.dll", "WakeAllConditionVariable"));
        condition_wake_one_slot = as<ConditionWake>(system_function("kernel32.dll", "WakeConditionVariable"));
    } else {
        condition_initialize_slot = platform::xp::condition_initialize;
        condition_sleep_slot = platform::xp::condition_sleep;
        condition_wake_all_slot = platform::xp::condition_wake_all;
        condition_wake_one_slot = platform::xp::condition_wake_one;
    }
}

void WINAPI first_condition_initialize(PCONDITION_VARIABLE condition) {
    choose_conditions();
    condition_initialize_slot(condition);
}

BOOL WINAPI first_condition_sleep(PCONDITION_VARIABLE condition, PCRITICAL_SECTION held, DWORD milliseconds) {
    choose_conditions();
    return condition_sleep_slot(condition, held, milliseconds);
}

void WINAPI first_condition_wake_all(PCONDITION_VARIABLE condition) {
    choose_conditions();
    condition_wake_all_slot(condition);
}

void WINAPI first_condition_wake_one(PCONDITION_VARIABLE condition) {
    choose_conditions();
    condition_wake_one_slot(condition);
}

BOOL WINAPI first_process_memory_info(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
    FARPROC system = system_function("kernel32.dll", "K32GetProcessMemoryInfo");
    process_memory_info_slot = system != nullptr ? as<MemoryInfo>(system) : platform::xp::process_memory_info_from_psapi;
    return process_memory_info_slot(process, counters, size);
}

SIZE_T WINAPI first_large_page_minimum() {
    FARPROC system = system_function("kernel32.dll", "GetLargePageMinimum");
    large_page_minimum_slot = system != nullptr ? as<LargePageMinimum>(system) : platform::xp::large_page_minimum_none;
    return large_page_minimum_slot();
}

}  // namespace

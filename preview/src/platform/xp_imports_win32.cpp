// The 32-bit Windows programs run on Windows XP SP3, where 3ds Max 9 and
// 2008 to 2011 ran. Two functions that parts linked in import are newer than
// XP: winpthreads' GetTickCount64 (Vista) and OpenEXR's _wsopen_s (Vista's
// msvcrt.dll). Their import slots are defined here instead, so the programs'
// import tables name neither: each slot finds the system's own function on
// first use, and where there is none, a stand-in made of what XP has.
// Linked into each program as an object file, ahead of the libraries.
#include "platform/xp_imports_win32.h"

#include <errno.h>
#include <io.h>

namespace {

using TickCount64 = ULONGLONG(WINAPI*)();
using OpenSecure = errno_t(__cdecl*)(int*, const wchar_t*, int, int, int);

FARPROC system_function(const char* dll, const char* name) {
    HMODULE module = GetModuleHandleA(dll);
    return module == nullptr ? nullptr : GetProcAddress(module, name);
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

}  // namespace xp
}  // namespace platform

namespace {

ULONGLONG WINAPI first_tick_count_64();
errno_t __cdecl first_wsopen_s(int*, const wchar_t*, int, int, int);

}  // namespace

// The import slots' own names (i686 decoration), which the linker would
// otherwise take from kernel32's and msvcrt's import libraries.
extern "C" {
TickCount64 tick_count_64_slot __asm__("__imp__GetTickCount64@0") = first_tick_count_64;
OpenSecure wsopen_s_slot __asm__("__imp___wsopen_s") = first_wsopen_s;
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

}  // namespace

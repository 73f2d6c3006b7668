// The stand-ins the 32-bit Windows programs use where XP lacks a function
// (xp_imports_win32.cpp), declared for its test.
#ifndef GLINTWORK_PREVIEW_XP_IMPORTS_WIN32_H
#define GLINTWORK_PREVIEW_XP_IMPORTS_WIN32_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <wchar.h>

namespace platform {
namespace xp {

// GetTickCount64's: milliseconds from the performance counter.
ULONGLONG WINAPI tick_count_64_from_counter();
// _wsopen_s's, over _wsopen.
errno_t __cdecl wsopen_s_from_wsopen(int* handle, const wchar_t* name, int flags, int share, int mode);

}  // namespace xp
}  // namespace platform

#endif

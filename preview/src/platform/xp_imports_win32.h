// The stand-ins the 32-bit Windows programs use where XP lacks a function
// (xp_imports_win32.cpp), declared for its test.
#ifndef GLINTWORK_PREVIEW_XP_IMPORTS_WIN32_H
#define GLINTWORK_PREVIEW_XP_IMPORTS_WIN32_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <psapi.h>
#include <wchar.h>

namespace platform {
namespace xp {

// GetTickCount64's: milliseconds from the performance counter.
ULONGLONG WINAPI tick_count_64_from_counter();
// _wsopen_s's, over _wsopen.
errno_t __cdecl wsopen_s_from_wsopen(int* handle, const wchar_t* name, int flags, int share, int mode);
// The condition variables' (Vista), over an event and a critical section,
// kept in the variable's one pointer.
void WINAPI condition_initialize(PCONDITION_VARIABLE condition);
BOOL WINAPI condition_sleep(PCONDITION_VARIABLE condition, PCRITICAL_SECTION held, DWORD milliseconds);
void WINAPI condition_wake_all(PCONDITION_VARIABLE condition);
void WINAPI condition_wake_one(PCONDITION_VARIABLE condition);
// K32GetProcessMemoryInfo's (Windows 7's kernel32): psapi.dll's GetProcessMemoryInfo.
BOOL WINAPI process_memory_info_from_psapi(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size);
// GetLargePageMinimum's (Server 2003): none, as XP maps no large pages for programs.
SIZE_T WINAPI large_page_minimum_none();

}  // namespace xp
}  // namespace platform

#endif

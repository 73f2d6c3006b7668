// The 32-bit programs' slots for what XP lacks: through them the system's
// own GetTickCount64 and _wsopen_s answer, and the stand-ins XP gets count
// time and open files as those do.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>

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

}  // namespace

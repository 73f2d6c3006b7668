// Stands for a file that is not a usable Glintwork library: one without the
// shader, of another version, or one that hangs in its loading or in the
// shader (its output closed first), or faults in the shader.
#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#include <unistd.h>
#endif

#ifndef FAKE_VERSION
#define FAKE_VERSION 1
#endif

namespace {

[[noreturn, maybe_unused]] void hang() {
    for (;;) {
#if defined(_WIN32)
        Sleep(1000);
#else
        sleep(1);
#endif
    }
}

#ifdef FAKE_HANG_LOADING
struct Hang {
    Hang() { hang(); }
} hang_when_loaded;
#endif

}  // namespace

FAKE_EXPORT int Glintwork_version(void) { return FAKE_VERSION; }
FAKE_EXPORT int miSetModuleHandle(void*) { return 0; }
#ifndef FAKE_WITHOUT_SHADER
FAKE_EXPORT int Glintwork(void*, void*, void*) {
#if defined(FAKE_HANG_SHADER)
    // Its output closed first, as if it had ended, then hanging.
#if defined(_WIN32)
    CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
#else
    for (int fd = 3; fd < 256; ++fd) close(fd);
#endif
    hang();
#elif defined(FAKE_FAULT_SHADER)
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
#endif
    return 1;
}
#endif

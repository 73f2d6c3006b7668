// Stands for a file that is not a usable Glintwork library.
#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef FAKE_VERSION
#define FAKE_VERSION 1
#endif

FAKE_EXPORT int Glintwork_version(void) { return FAKE_VERSION; }
FAKE_EXPORT int miSetModuleHandle(void*) { return 0; }
#ifndef FAKE_WITHOUT_SHADER
FAKE_EXPORT int Glintwork(void*, void*, void*) { return 1; }
#endif

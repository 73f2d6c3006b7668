// A renderer module for the tests: exports the renderer functions under
// their mi_ names and forwards each to the recorder (recorded_call_<name>),
// or, built with FORWARD_TO_FUZZ_ANSWERS, to the fuzz program's scripted
// answers (fuzz_answer_<name>, exported by that program). Built once whole
// and once without each function, to stand for a renderer that lacks it:
// the build then defines that name to omitted_<name>, so the module exports
// the function under a name nobody looks up.
#include "glintwork/renderer_functions.h"

#if defined(FORWARD_TO_FUZZ_ANSWERS)
#define FUZZ_ANSWER_DECLARE(slot, result, name, parameters, arguments) \
    extern "C" result fuzz_answer_##name parameters;
GLINTWORK_RENDERER_FUNCTIONS(FUZZ_ANSWER_DECLARE)
#undef FUZZ_ANSWER_DECLARE
#define MODULE_FUNCTION(slot, result, name, parameters, arguments) \
    MODULE_EXPORT result name parameters { return fuzz_answer_##name arguments; }
#else
#include "standin/recorder.h"
#define MODULE_FUNCTION(slot, result, name, parameters, arguments) \
    MODULE_EXPORT result name parameters { return recorded_call_##name arguments; }
#endif

#if defined(_WIN32)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

GLINTWORK_RENDERER_FUNCTIONS(MODULE_FUNCTION)

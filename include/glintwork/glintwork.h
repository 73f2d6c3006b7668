// The library's three exports, as the renderer calls them.
//
// miSetModuleHandle(module)
//   Hands over the module that exports the renderer's mi_ functions (a dlopen
//   handle on POSIX, an HMODULE on Windows). Forgets every function bound so
//   far; each is looked up again, in the new module, on its next use. Call it
//   before rendering starts, never while Glintwork runs on any thread.
//   Returns 0.
//
// Glintwork_version()
//   Returns the shader's version, GLINTWORK_VERSION of glintwork/version.h,
//   which glintwork.mi declares too. Any thread, any time.
//
// Glintwork(result, state, params)
//   Writes the reflected colour into result (a = 1). Reentrant: any number of
//   render threads may call it at once, each with its own state and result.
//   The state's normal and ray falloff are changed during the call and put
//   back before it returns. Returns 1 on every path.
#ifndef GLINTWORK_GLINTWORK_H
#define GLINTWORK_GLINTWORK_H

#include "export.h"
#include "shader_params.h"

#ifdef __cplusplus
extern "C" {
#endif

GLINTWORK_EXPORT_ATTRIBUTE int Glintwork(Color* result, ShadingState* state, ShaderParams* params);
GLINTWORK_EXPORT_ATTRIBUTE int Glintwork_version(void);
GLINTWORK_EXPORT_ATTRIBUTE int miSetModuleHandle(void* module);

typedef int (*GlintworkFn)(Color* result, ShadingState* state, ShaderParams* params);
typedef int (*GlintworkVersionFn)(void);
typedef int (*MiSetModuleHandleFn)(void* module);

#ifdef __cplusplus
}
#endif

#endif

// One stub per renderer function, under the renderer's own name in this
// namespace. Each binds its function on first use and passes its arguments
// and result through unchanged. When the module lacks the function, the stub
// calls nothing and returns 0, a null pointer or 0.0f (void: nothing), so a
// missing function never crashes the render.
#ifndef GLINTWORK_BINDING_STUBS_H
#define GLINTWORK_BINDING_STUBS_H

#include "glintwork/renderer_functions.h"

namespace stub {

#define GLINTWORK_DECLARE_STUB(slot, result, name, parameters, arguments) result name parameters;
GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_DECLARE_STUB)
#undef GLINTWORK_DECLARE_STUB

}  // namespace stub

#endif

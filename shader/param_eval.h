// The renderer's parameter-evaluation rule: a parameter is read in place
// unless the shader's ghost offset is set and the ghost word beside the
// parameter is non-zero; then mi_phen_eval gives the value's address.
#ifndef GLINTWORK_SHADER_PARAM_EVAL_H
#define GLINTWORK_SHADER_PARAM_EVAL_H

#include <string.h>

#include "binding/stubs.h"
#include "host/state_access.h"

template <typename T>
T eval_param(ShadingState* state, T* param) {
    const void* source = param;
    int32_t ghost_offset = state_access::ghost_offset(state);
    if (ghost_offset != 0) {
        int32_t ghost_word;
        memcpy(&ghost_word, reinterpret_cast<const char*>(param) + ghost_offset, sizeof ghost_word);
        if (ghost_word != 0) {
            // A renderer that yields no address leaves the record's own value.
            const void* evaluated = stub::mi_phen_eval(state, param);
            if (evaluated != nullptr) source = evaluated;
        }
    }
    T value;
    memcpy(&value, source, sizeof value);
    return value;
}

#endif

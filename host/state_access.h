// Every read and write of a shading-state field goes through here, so that a
// build for another renderer layout changes this file and records.h only.
#ifndef GLINTWORK_HOST_STATE_ACCESS_H
#define GLINTWORK_HOST_STATE_ACCESS_H

#include "glintwork/records.h"

namespace state_access {

inline int32_t reflection_depth(const ShadingState* s) { return s->reflection_depth; }
inline Vector3 normal(const ShadingState* s) { return s->normal; }
inline void set_normal(ShadingState* s, Vector3 n) { s->normal = n; }
// Null when the state carries no list.
inline const Vector3* first_derivative(const ShadingState* s) { return s->derivs; }
inline const Vector3* first_bump_x(const ShadingState* s) { return s->bump_x_list; }
inline int32_t ghost_offset(const ShadingState* s) { return s->shader->ghost_offset; }

}  // namespace state_access

#endif

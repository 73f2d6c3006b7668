// The glossy path: many reflection rays spread around the mirror direction,
// optionally corrected along the surface tangent and turned about the mirror
// direction, averaged into r, g and b of the result.
#ifndef GLINTWORK_SHADER_GLOSSY_H
#define GLINTWORK_SHADER_GLOSSY_H

#include "glintwork/shader_params.h"

// mirror: the unit mirror direction from mi_reflection_dir.
void glossy_reflection(Color* result, ShadingState* state, ShaderParams* params, Vector3 mirror,
                       float spread, float rotation_divisor);

#endif

// An independent transcription of the shader's arithmetic, used for the
// expected values of exact tests. Every float it stores goes through a
// volatile, so no compiler can fuse or vectorise away a rounding here.
#ifndef GLINTWORK_TESTS_REFERENCE_SHADER_H
#define GLINTWORK_TESTS_REFERENCE_SHADER_H

#include <utility>
#include <vector>

#include "glintwork/shader_params.h"
#include "standin/standin_state.h"

namespace reference {

using TraceFunction = Color (*)(const Vector3& direction);

struct Expectation {
    Color result;
    std::vector<Vector3> directions;  // every traced direction, in order
};

// What the shader must return for this state and these parameters, when the
// renderer answers with the stand-in's functions, the given sample pairs and
// the given colour for each traced direction. Parameters are read in place.
Expectation glintwork(const ShaderParams& params, StandinState state,
                      const std::vector<std::pair<double, double>>& pairs, TraceFunction trace);

}  // namespace reference

#endif

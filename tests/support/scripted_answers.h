// Renderer answers the tests script through the recorder's hooks.
#ifndef GLINTWORK_TESTS_SCRIPTED_ANSWERS_H
#define GLINTWORK_TESTS_SCRIPTED_ANSWERS_H

#include <utility>
#include <vector>

#include "standin/recorder.h"

namespace test_support {

// The pairs scripted_sample delivers, in order, while the count allows.
extern std::vector<std::pair<double, double>> scripted_pairs;
int scripted_sample(double* sample, int* instance, ShadingState* state, unsigned dimension, unsigned* n);

// The raw bits of a float, for exact comparisons and tables.
uint32_t float_bits(float x);

// A colour that depends on the direction, so that every traced ray shows in
// the result; directional_trace answers it.
Color directional_colour(const Vector3& direction);
int directional_trace(Color* result, ShadingState* state, Vector3* dir);

// Every traced ray sees white.
int white_trace(Color* result, ShadingState* state, Vector3* dir);

// The directions of the recorded mi_trace_reflection calls, in order.
std::vector<Vector3> traced_directions();

}  // namespace test_support

#endif

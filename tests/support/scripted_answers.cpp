/*
 * Supplies fixed answers for renderer calls and reads traced directions back from the recorder.
 * Sampling walks the global scripted_pairs by the caller's instance counter, so a test fills that
 * list before shading. The trace functions set a colour and return 1 without following any ray.
 */
#include "scripted_answers.h"

#include <string.h>

namespace test_support {

std::vector<std::pair<double, double>> scripted_pairs;

int scripted_sample(double* sample, int* instance, ShadingState*, unsigned, unsigned* n) {
    unsigned i = static_cast<unsigned>(*instance);
    // A negative instance has become a huge index here and ends the sequence too; sample and
    // instance then stay unchanged.
    if (i >= *n || i >= scripted_pairs.size()) return 0;
    sample[0] = scripted_pairs[i].first;
    sample[1] = scripted_pairs[i].second;
    *instance = static_cast<int>(i + 1);
    return 1;
}

uint32_t float_bits(float x) {
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

Color directional_colour(const Vector3& d) {
    return {0.5f + 0.5f * d.x, 0.5f + 0.25f * d.y, 0.75f - 0.5f * d.z, 0.3f};
}

int directional_trace(Color* result, ShadingState*, Vector3* dir) {
    *result = directional_colour(*dir);
    return 1;
}

int white_trace(Color* result, ShadingState*, Vector3*) {
    *result = {1.0f, 1.0f, 1.0f, 1.0f};
    return 1;
}

std::vector<Vector3> traced_directions() {
    std::vector<Vector3> directions;
    for (size_t i = 0; i < recorder_call_count(); ++i)
        if (recorder_call(i)->function == recorded_mi_trace_reflection) directions.push_back(recorder_call(i)->vector);
    return directions;
}

}  // namespace test_support

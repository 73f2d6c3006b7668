// The stand-in renderer's shading state: the fixed prefix the library reads,
// followed by the stand-in's own fields.
#ifndef GLINTWORK_STANDIN_STANDIN_STATE_H
#define GLINTWORK_STANDIN_STANDIN_STATE_H

#include "glintwork/records.h"

struct StandinState {
    ShadingState prefix;      // what the shader sees; must come first
    Vector3 ray_direction;    // the incoming ray, unit length, towards the surface
    Vector3 point;            // the hit point
    double falloff_start;     // falloff of rays traced from here; 0 and 0: none
    double falloff_stop;
    uint32_t sample_seed;     // decorrelates the sample sequence between states; 0: none
    void* user;               // the host program's own context (scene, thread)
};

inline StandinState* standin_state(ShadingState* state) {
    return reinterpret_cast<StandinState*>(state);
}
inline const StandinState* standin_state(const ShadingState* state) {
    return reinterpret_cast<const StandinState*>(state);
}

#endif

// A knurled knob: a lathe profile turned about the y axis, ridged around its
// grip, with cylindrical UVs (u around the axis, v along the profile), so
// dP/du runs around the knob as a turned metal finish does.
#ifndef GLINTWORK_PREVIEW_KNOB_H
#define GLINTWORK_PREVIEW_KNOB_H

#include <string>

namespace preview {

// `segments` around the axis, `rings` along the profile: 2 * segments *
// rings triangles, as OBJ text, binary PLY or binary glTF by the name's
// extension (.obj, .ply, .glb). False for another extension or when the
// file cannot be written.
bool write_knob(const std::string& path, int segments, int rings);

}  // namespace preview

#endif

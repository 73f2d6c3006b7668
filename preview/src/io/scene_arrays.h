// Assimp's scene, once read, triangulated and its nodes baked in, as the
// preview's arrays. Built only where the build reads models.
#ifndef GLINTWORK_PREVIEW_SCENE_ARRAYS_H
#define GLINTWORK_PREVIEW_SCENE_ARRAYS_H

#include <string>

#include "scene/mesh.h"

struct aiScene;

namespace preview {

// Every mesh's triangles as one vertex list (faces of other corner counts
// left out), the counts checked against the limits first. `scene` is as
// Assimp's validation leaves it: every index within its mesh. Throws
// UsageError starting with `where`.
MeshData scene_arrays(const aiScene& scene, const std::string& where);

}  // namespace preview

#endif

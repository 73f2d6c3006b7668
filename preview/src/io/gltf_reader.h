// glTF 2.0 files (.gltf, .glb) of one mesh read through tinygltf, at the
// speed of the disk, to the arrays Assimp and the preview's steps after it
// would make of them. What it does not take as plainly as Assimp does
// (node transforms, several meshes or primitives, attributes beyond
// positions, normals and the first UVs, strips, files beside the model) it
// leaves to Assimp. Built only where the build reads models; runs in the
// reader child.
#ifndef GLINTWORK_PREVIEW_GLTF_READER_H
#define GLINTWORK_PREVIEW_GLTF_READER_H

#include <stddef.h>

#include <string>

#include "scene/mesh.h"

namespace preview {

// True with `data` filled; false, `data` untouched, for a file left to
// Assimp. `binary`: a .glb file. Throws UsageError starting with `where`
// for counts beyond the preview's limits.
bool read_plain_gltf(const unsigned char* bytes, size_t size, bool binary, const std::string& where,
                     MeshData* data);

}  // namespace preview

#endif

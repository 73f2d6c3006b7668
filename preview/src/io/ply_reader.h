// PLY files of triangles and quads read straight from their bytes, at the
// speed of the disk, to the arrays Assimp and the preview's steps after it
// (quads triangulated, vertices joined, the unused ones left out) would
// make of them. Anything it does not take as plainly as Assimp does
// (larger polygons, strips, a header or values written otherwise) it
// leaves to Assimp. Built only where the build reads
// models; runs in the reader child.
#ifndef GLINTWORK_PREVIEW_PLY_READER_H
#define GLINTWORK_PREVIEW_PLY_READER_H

#include <stddef.h>

#include <string>

#include "scene/mesh.h"

namespace preview {

// True with `data` filled; false, `data` untouched, for a file left to
// Assimp. Throws UsageError starting with `where` for counts beyond the
// preview's limits.
bool read_plain_ply(const unsigned char* bytes, size_t size, const std::string& where, MeshData* data);

}  // namespace preview

#endif

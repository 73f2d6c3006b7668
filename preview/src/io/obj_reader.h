// OBJ files of triangles read straight from their text, at the speed of
// the disk, to the arrays Assimp and the preview's steps after it would
// make of them: its number parser, each face corner a vertex of its own,
// then joined. What it does not take as plainly as Assimp does (polygons,
// materials, groups, lines, relative corners, text written otherwise) it
// leaves to Assimp. Built only where the build reads models; runs in the
// reader child.
#ifndef GLINTWORK_PREVIEW_OBJ_READER_H
#define GLINTWORK_PREVIEW_OBJ_READER_H

#include <stddef.h>

#include <functional>
#include <string>

#include "scene/mesh.h"

namespace preview {

// True with `data` filled; false, `data` untouched, for a file left to
// Assimp. Throws UsageError starting with `where` for counts beyond the
// preview's limits, and as the claims check would for the lines it read
// (ObjNumberCheck, on the lines as they come): a file it takes needs no
// check before it, one it leaves needs the whole check.
bool read_plain_obj(const unsigned char* bytes, size_t size, const std::string& where, MeshData* data);
// The same of a file read a part at a time: `read` fills up to `size`
// bytes and returns how many (0 at the end); it throws on an error.
using ReadSome = std::function<size_t(unsigned char*, size_t)>;
bool read_plain_obj(const ReadSome& read, const std::string& where, MeshData* data);

}  // namespace preview

#endif

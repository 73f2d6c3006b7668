// Reading models through Assimp: the pieces of load_mesh (mesh.h) that a
// file and a buffer in memory share. Built only where the build reads
// models.
#ifndef GLINTWORK_PREVIEW_MESH_IMPORT_H
#define GLINTWORK_PREVIEW_MESH_IMPORT_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "io/model_reader.h"
#include "scene/mesh.h"

namespace preview {

// A model from bytes in memory, read as a file of this extension (one of
// model_formats.h's, lower case) with load_mesh's checks, no BVH, and no
// other file opened; Assimp reads it in a child process, as load_mesh's.
// Throws UsageError starting with `where`. What the reader child wrote to
// standard error (a sanitizer's report of a crash) goes to `report`, if
// given. The reader runs under `limits`. Where the reader forks (POSIX)
// only: the Windows reader is started anew to read a file.
Mesh mesh_from_memory(const unsigned char* bytes, size_t size, const std::string& extension,
                      const MeshPlacement& placement, const std::string& where, std::string* report = nullptr,
                      const ReaderLimits& limits = ReaderLimits());

// The read the Windows reader child makes of load_mesh's child arguments
// (serve_model_reader's, from main); throws UsageError for others.
std::function<MeshData()> model_file_reader(const std::vector<std::string>& child_arguments);

// The arrays Assimp makes of a model in memory, in this process and with
// load_mesh's steps, whatever reader load_mesh would take for it: what the
// readers made for speed are checked against.
MeshData assimp_mesh_data(const unsigned char* bytes, size_t size, const std::string& extension,
                          const std::string& where);

}  // namespace preview

#endif

// Reading models through Assimp: the pieces of load_mesh (mesh.h) that a
// file and a buffer in memory share. Built only where the build reads
// models.
#ifndef GLINTWORK_PREVIEW_MESH_IMPORT_H
#define GLINTWORK_PREVIEW_MESH_IMPORT_H

#include <stddef.h>

#include <string>

#include "scene/mesh.h"

namespace preview {

// A model from bytes in memory, read as a file of this extension (".obj",
// ".gltf", ".glb", ".fbx" or ".ply") with load_mesh's checks, no BVH, and no
// other file opened; Assimp reads it in a child process, as load_mesh's.
// Throws UsageError starting with `where`.
Mesh mesh_from_memory(const unsigned char* bytes, size_t size, const std::string& extension,
                      const MeshPlacement& placement, const std::string& where);

// Assimp drops an OBJ vertex coordinate written as "nan" (its reader skips
// what it cannot take as a number), so such a file would render another
// model. This reads the OBJ text as it comes, in pieces of any size, and
// throws UsageError starting with `where` at the first vertex coordinate
// that is not a finite number.
class ObjNumberCheck {
public:
    explicit ObjNumberCheck(std::string where) : where_(std::move(where)) {}
    void feed(const unsigned char* bytes, size_t size);
    void finish();

private:
    void end_word();
    std::string where_;
    unsigned long long line_ = 1;
    int words_ = 0;         // on this line so far
    bool vertex_ = false;   // this line is a "v" line
    bool skip_ = false;     // the rest of the line is not looked at
    std::string word_;      // its first bytes: enough to tell nan, inf and overflow
    bool in_word_ = false;
};

}  // namespace preview

#endif

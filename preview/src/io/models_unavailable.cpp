// A build without Assimp and Embree (the Windows cross builds): --mesh is
// refused with a message that says why.
#include "common/errors.h"
#include "scene/mesh.h"

namespace preview {

bool models_supported() { return false; }

std::shared_ptr<const MeshSurface> load_mesh(const std::string& path, const MeshPlacement&, const std::string&,
                                             const StopLoading&) {
    throw UsageError("--mesh: " + path +
                     ": this build of glintwork-preview has no model support (it is built without Assimp and "
                     "Embree; use the Linux build)");
}

}  // namespace preview

// A build without Assimp and Embree (the Windows cross builds): --mesh is
// refused with a message that says why.
#include "common/errors.h"
#include "scene/mesh.h"

namespace preview {

bool models_supported() { return false; }

// No model is read, but --mesh-memory is taken as in every build.
namespace {
unsigned long long reader_memory = most_default_model_reader_memory;
}
unsigned long long model_reader_memory() { return reader_memory; }
void set_model_reader_memory(unsigned long long bytes) { reader_memory = bytes; }

std::shared_ptr<const MeshSurface> load_mesh(const std::string& path, const MeshPlacement&, const std::string&,
                                             const StopLoading&) {
    throw UsageError("--mesh: " + path +
                     ": this build of glintwork-preview has no model support (it is built without Assimp and "
                     "Embree; use the Linux build)");
}

}  // namespace preview

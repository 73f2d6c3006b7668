// A build without Assimp, Embree and OpenEXR (the Windows cross builds):
// --mesh and .exr files are refused with a message that says why.
#include "common/errors.h"
#include "io/exr_file.h"
#include "scene/mesh.h"

namespace preview {

namespace {

const char* const missing = "this build of glintwork-preview has no ";

}  // namespace

bool models_supported() { return false; }

std::shared_ptr<const MeshSurface> load_mesh(const std::string& path, const MeshPlacement&, const std::string&) {
    throw UsageError("--mesh: " + path + ": " + missing +
                     "model support (it is built without Assimp and Embree; use the Linux build)");
}

std::vector<unsigned char> encode_exr(const Image&, bool, const std::vector<ExrAttribute>&, const std::string&) {
    throw UsageError(std::string("--output: ") + missing +
                     "OpenEXR support (it is built without OpenEXR; use the Linux build)");
}

bool decode_exr(const unsigned char*, size_t, ExrImage*, std::string* reason, const ExrLimits&,
                const std::string&) {
    *reason = std::string(missing) + "OpenEXR support (it is built without OpenEXR; use the Linux build)";
    return false;
}

bool load_exr_environment(const std::string&, EnvironmentMap*, std::string* reason) {
    return decode_exr(nullptr, 0, nullptr, reason);
}

}  // namespace preview

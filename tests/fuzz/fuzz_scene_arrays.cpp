// libFuzzer target for the preview's own conversion of a model, in process
// and with coverage: Assimp's scene (as its validation leaves it, built here
// from the input: meshes of any vertex values, faces of one to five corners
// within their mesh, with and without normals and UVs) made into the
// preview's arrays, then placed and built into the mesh the renderer
// traces. Every outcome is a mesh it can trace or a one-line refusal.
#include <stdint.h>
#include <string.h>

#include <string>

#include <assimp/scene.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "common/errors.h"
#include "io/scene_arrays.h"
#include "mesh_checks.h"

namespace {

// Mostly small sizes, sometimes any bit pattern (NaN, infinities, huge).
float value(FuzzedDataProvider* in) {
    if (in->ConsumeIntegralInRange<int>(0, 7) == 0) {
        uint32_t bits = in->ConsumeIntegral<uint32_t>();
        float v;
        memcpy(&v, &bits, sizeof v);
        return v;
    }
    return 0.25f * static_cast<float>(in->ConsumeIntegralInRange<int>(-16, 16));
}

aiVector3D vector(FuzzedDataProvider* in) {
    float x = value(in), y = value(in), z = value(in);
    return aiVector3D(x, y, z);
}

aiMesh* mesh(FuzzedDataProvider* in) {
    auto* m = new aiMesh;
    m->mNumVertices = in->ConsumeIntegralInRange<unsigned>(0, 40);
    bool normals = in->ConsumeBool(), uvs = in->ConsumeBool();
    if (m->mNumVertices > 0) {
        m->mVertices = new aiVector3D[m->mNumVertices];
        if (normals) m->mNormals = new aiVector3D[m->mNumVertices];
        if (uvs) {
            m->mTextureCoords[0] = new aiVector3D[m->mNumVertices];
            m->mNumUVComponents[0] = 2;
        }
        for (unsigned i = 0; i < m->mNumVertices; ++i) {
            m->mVertices[i] = vector(in);
            if (normals) m->mNormals[i] = vector(in);
            if (uvs) m->mTextureCoords[0][i] = vector(in);
        }
        m->mNumFaces = in->ConsumeIntegralInRange<unsigned>(0, 60);
    }
    if (m->mNumFaces > 0) {
        m->mFaces = new aiFace[m->mNumFaces];
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            aiFace& face = m->mFaces[f];
            face.mNumIndices = in->ConsumeIntegralInRange<unsigned>(1, 5);
            face.mIndices = new unsigned[face.mNumIndices];
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                face.mIndices[k] = in->ConsumeIntegralInRange<unsigned>(0, m->mNumVertices - 1);
        }
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string where = "--mesh: fuzz.obj";
    aiScene scene;
    scene.mNumMeshes = in.ConsumeIntegralInRange<unsigned>(1, 4);
    scene.mMeshes = new aiMesh*[scene.mNumMeshes];
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) scene.mMeshes[m] = mesh(&in);
    preview::MeshPlacement placement;
    static const float scales[] = {1.0f, 1e-3f, 1e3f, 1e-12f, 1e12f, 3.5f};
    placement.scale = scales[in.ConsumeIntegralInRange<int>(0, 5)];
    placement.rotate_degrees = {15.0f * in.ConsumeIntegralInRange<int>(-24, 24),
                                15.0f * in.ConsumeIntegralInRange<int>(-24, 24),
                                15.0f * in.ConsumeIntegralInRange<int>(-24, 24)};
    preview::Mesh built;
    try {
        built = preview::build_mesh(preview::scene_arrays(scene, where), placement, where);
    } catch (const preview::UsageError& e) {
        fuzz_checks::check_refusal(e.what(), where);
        return 0;
    }
    fuzz_checks::check_mesh(built);
    return 0;
}

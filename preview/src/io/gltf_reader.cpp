// A glTF model parsed by tinygltf, its one primitive's accessors read in
// place. Assimp's glTF importer flips v (1 - v) and, with no node
// transform, PreTransformVertices copies the vertices as they are; the
// vertices are then joined as Assimp joins them.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
// No file is opened: a model whose buffers are files beside it is Assimp's,
// whose opener holds them to the model's folder and the size limit.
#define TINYGLTF_NO_FS
#include <fstream>  // which tinygltf uses without it so

#include <tiny_gltf.h>

#include "io/gltf_reader.h"

#include <string.h>

#include <vector>

#include "common/number_text.h"
#include "common/errors.h"
#include "io/joined_vertices.h"
#include "io/model_reader.h"

namespace preview {

namespace {

// Images are not the preview's: taken as they are, not decoded.
bool keep_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

// An accessor's elements in place: `count` of them, `stride` bytes apart.
struct Elements {
    const unsigned char* at = nullptr;
    size_t count = 0, stride = 0;
};

// False for an accessor of another kind, sparse, or reaching beyond its
// view or its view beyond the buffer.
bool elements(const tinygltf::Model& model, int index, int type, const std::vector<int>& components,
              Elements* out) {
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) return false;
    const tinygltf::Accessor& a = model.accessors[index];
    bool component = false;
    for (int c : components) component = component || a.componentType == c;
    if (a.type != type || !component || a.sparse.isSparse || a.count == 0) return false;
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= model.bufferViews.size()) return false;
    const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) return false;
    const std::vector<unsigned char>& buffer = model.buffers[view.buffer].data;
    int stride = a.ByteStride(view);
    size_t element = static_cast<size_t>(tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType))) *
                     static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type)));
    if (stride <= 0 || static_cast<size_t>(stride) < element) return false;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) return false;
    if (a.byteOffset > view.byteLength) return false;
    size_t room = view.byteLength - a.byteOffset;
    if (element > room || (a.count - 1) > (room - element) / static_cast<size_t>(stride)) return false;
    out->at = buffer.data() + view.byteOffset + a.byteOffset;
    out->count = a.count;
    out->stride = static_cast<size_t>(stride);
    return true;
}

// Floats `n` an element.
void take_floats(const Elements& e, int n, std::vector<float>* out) {
    out->resize(e.count * static_cast<size_t>(n));
    for (size_t i = 0; i < e.count; ++i) memcpy(&(*out)[i * n], e.at + i * e.stride, sizeof(float) * n);
}

// The scene's nodes, each once: false for a node of a transform, a skin
// or morph weights, one reached twice, or anything but one placement of
// the one mesh.
bool one_plain_placement(const tinygltf::Model& model) {
    if (model.scenes.empty()) return false;
    size_t scene = model.defaultScene >= 0 ? static_cast<size_t>(model.defaultScene) : 0;
    if (scene >= model.scenes.size()) return false;
    std::vector<uint8_t> seen(model.nodes.size(), 0);
    std::vector<int> next = model.scenes[scene].nodes;
    int placements = 0;
    while (!next.empty()) {
        int n = next.back();
        next.pop_back();
        if (n < 0 || static_cast<size_t>(n) >= model.nodes.size() || seen[n]) return false;
        seen[n] = 1;
        const tinygltf::Node& node = model.nodes[n];
        if (!node.matrix.empty() || !node.translation.empty() || !node.rotation.empty() || !node.scale.empty() ||
            node.skin >= 0 || !node.weights.empty())
            return false;
        if (node.mesh >= 0) {
            if (node.mesh != 0) return false;
            ++placements;
        }
        next.insert(next.end(), node.children.begin(), node.children.end());
    }
    return placements == 1;
}

bool read_model(const tinygltf::Model& model, const std::string& where, MeshData* data) {
    // Assimp reads a glTF 1.0 file by another importer.
    if (model.asset.version != "2.0") return false;
    if (!model.extensionsRequired.empty() || model.meshes.size() != 1 || !one_plain_placement(model)) return false;
    const tinygltf::Mesh& mesh = model.meshes[0];
    if (mesh.primitives.size() != 1) return false;
    const tinygltf::Primitive& p = mesh.primitives[0];
    if (p.mode != TINYGLTF_MODE_TRIANGLES || !p.targets.empty() || !p.extensions.empty()) return false;
    if (p.material >= 0 && static_cast<size_t>(p.material) >= model.materials.size()) return false;
    int position = -1, normal = -1, uv = -1;
    for (const auto& attribute : p.attributes) {
        if (attribute.first == "POSITION") position = attribute.second;
        else if (attribute.first == "NORMAL") normal = attribute.second;
        else if (attribute.first == "TEXCOORD_0") uv = attribute.second;
        else return false;
    }
    const std::vector<int> floats = {TINYGLTF_COMPONENT_TYPE_FLOAT};
    Elements positions, normals, uvs, corners;
    if (!elements(model, position, TINYGLTF_TYPE_VEC3, floats, &positions)) return false;
    size_t vertices = positions.count;
    if (normal >= 0 && (!elements(model, normal, TINYGLTF_TYPE_VEC3, floats, &normals) || normals.count != vertices))
        return false;
    if (uv >= 0 && (!elements(model, uv, TINYGLTF_TYPE_VEC2, floats, &uvs) || uvs.count != vertices)) return false;
    size_t corner_count = vertices;
    if (p.indices >= 0) {
        if (!elements(model, p.indices, TINYGLTF_TYPE_SCALAR,
                      {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                      &corners))
            return false;
        corner_count = corners.count;
    }
    if (corner_count % 3 != 0) return false;  // Assimp drops the rest, with a warning
    if (vertices > max_mesh_vertices)
        throw UsageError(where + ": " + count_text(vertices) + " vertices, more than the " +
                         count_text(max_mesh_vertices) + " the preview takes");
    if (corner_count / 3 > max_mesh_triangles)
        throw UsageError(where + ": " + count_text(corner_count / 3) + " triangles, more than the " +
                         count_text(max_mesh_triangles) + " the preview takes");
    std::vector<uint32_t> indices(corner_count);
    if (p.indices >= 0) {
        int component = model.accessors[p.indices].componentType;
        for (size_t i = 0; i < corner_count; ++i) {
            const unsigned char* at = corners.at + i * corners.stride;
            uint32_t index = 0;
            if (component == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                index = at[0];
            } else if (component == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                uint16_t x;
                memcpy(&x, at, 2);
                index = x;
            } else {
                memcpy(&index, at, 4);
            }
            // Assimp drops a triangle of a corner beyond the vertices.
            if (index >= vertices) return false;
            indices[i] = index;
        }
    } else {
        for (size_t i = 0; i < corner_count; ++i) indices[i] = static_cast<uint32_t>(i);
    }
    std::vector<float> position_list, normal_list, uv_list;
    take_floats(positions, 3, &position_list);
    if (normal >= 0) take_floats(normals, 3, &normal_list);
    if (uv >= 0) {
        take_floats(uvs, 2, &uv_list);
        for (size_t i = 1; i < uv_list.size(); i += 2) uv_list[i] = 1 - uv_list[i];
    }
    *data = joined_vertices(position_list, normal >= 0 ? &normal_list : nullptr, uv >= 0 ? &uv_list : nullptr,
                            std::move(indices));
    return true;
}

}  // namespace

bool read_plain_gltf(const unsigned char* bytes, size_t size, bool binary, const std::string& where,
                     MeshData* data) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keep_image, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    bool parsed = false;
    try {
        parsed = binary ? loader.LoadBinaryFromMemory(&model, &error, &warning, bytes, static_cast<unsigned int>(size))
                        : loader.LoadASCIIFromString(&model, &error, &warning, reinterpret_cast<const char*>(bytes),
                                                     static_cast<unsigned int>(size), "");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return false;  // Assimp's to read or refuse
    }
    return parsed && read_model(model, where, data);
}

}  // namespace preview

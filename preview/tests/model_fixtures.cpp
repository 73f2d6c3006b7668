/*
 * Builds small meshes in memory and turns them into model files as text, so that a test can load
 * geometry whose every vertex it can work out. The mesh builders fill a MeshData with parallel
 * arrays, one normal and one (u, v) pair per position, plus three indices a triangle. write_model
 * hands such a mesh to one of four writers, which treat an empty normals or uvs array as absent
 * and leave it out of the file. The remaining functions bypass the mesh and return file contents
 * directly, for inputs that are costly or malformed. Nothing is shared between calls, and the
 * random jitter depends on its seed alone.
 */
#include "model_fixtures.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <sstream>

namespace fixtures {

using namespace preview;

namespace {

const double pi = 3.141592653589793;

// Packs three bytes into 24 bits and emits four 6-bit digits. A remainder of one or two bytes is
// padded with '=' to a full group of four; empty input gives an empty string.
std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended over its
        // neighbours. As n stays below 2^24, the top digit needs no mask.
        unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {digits[n >> 18], digits[(n >> 12) & 63], digits[(n >> 6) & 63], digits[n & 63]};
    }
    // One byte left gives two digits: 77 ('M') has 19 in its upper six bits and 16 after the
    // shift, hence "TQ==".
    if (i + 1 == bytes.size()) {
        unsigned n = (unsigned char)bytes[i] << 16;
        out += {digits[n >> 18], digits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {digits[n >> 18], digits[(n >> 12) & 63], digits[(n >> 6) & 63], '='};
    }
    return out;
}

// Copies the values as they lie in memory, so T must be plain data without padding, and the host's
// byte order goes into the file; glTF buffers are little-endian. It adds to what is there, so a
// reused string must be cleared first.
template <typename T>
void append(std::string* bytes, const T* values, size_t count) {
    bytes->append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

std::string obj(const MeshData& d) {
    std::ostringstream out;
    // Nine significant digits are enough for a float to survive the trip through text unchanged.
    out.precision(9);
    bool uvs = !d.uvs.empty(), normals = !d.normals.empty();
    for (const Vector3& p : d.positions) out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
    for (size_t i = 0; uvs && i < d.positions.size(); ++i) out << "vt " << d.uvs[2 * i] << ' ' << d.uvs[2 * i + 1] << '\n';
    for (const Vector3& n : d.normals) out << "vn " << n.x << ' ' << n.y << ' ' << n.z << '\n';
    for (size_t t = 0; t < d.indices.size(); t += 3) {
        out << 'f';
        for (int k = 0; k < 3; ++k) {
            // OBJ counts from 1. One number serves for position, UV and normal because the three
            // lists are written in the same vertex order.
            uint32_t i = d.indices[t + k] + 1;
            out << ' ' << i;
            // The corner's form depends on what the mesh has: "3", "3/3" with UVs, "3//3" with
            // normals alone, "3/3/3" with both. The empty UV field must keep its slash, or the
            // normal would be read as a UV.
            if (uvs || normals) out << '/' << (uvs ? std::to_string(i) : "");
            if (normals) out << '/' << i;
        }
        out << '\n';
    }
    return out.str();
}

// The header declares the vertex properties in the order the rows list them: position, normal, UV.
// Change one and the other has to follow, as a PLY reader matches the columns by position. Indices
// stay zero-based here.
std::string ply(const MeshData& d) {
    std::ostringstream out;
    out.precision(9);
    out << "ply\nformat ascii 1.0\nelement vertex " << d.positions.size()
        << "\nproperty float x\nproperty float y\nproperty float z\n";
    if (!d.normals.empty()) out << "property float nx\nproperty float ny\nproperty float nz\n";
    if (!d.uvs.empty()) out << "property float s\nproperty float t\n";
    out << "element face " << d.indices.size() / 3 << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (size_t i = 0; i < d.positions.size(); ++i) {
        out << d.positions[i].x << ' ' << d.positions[i].y << ' ' << d.positions[i].z;
        if (!d.normals.empty()) out << ' ' << d.normals[i].x << ' ' << d.normals[i].y << ' ' << d.normals[i].z;
        if (!d.uvs.empty()) out << ' ' << d.uvs[2 * i] << ' ' << d.uvs[2 * i + 1];
        out << '\n';
    }
    for (size_t t = 0; t < d.indices.size(); t += 3)
        out << "3 " << d.indices[t] << ' ' << d.indices[t + 1] << ' ' << d.indices[t + 2] << '\n';
    return out.str();
}

// glTF 2.0 with its one buffer inline as a data URI.
std::string gltf(const MeshData& d) {
    std::string buffer;
    size_t n = d.positions.size();
    // The bounds start from the first vertex, so the mesh must have at least one. glTF requires
    // min and max on the position accessor.
    Vector3 lower = d.positions[0], upper = d.positions[0];
    for (const Vector3& p : d.positions) {
        lower = {fminf(lower.x, p.x), fminf(lower.y, p.y), fminf(lower.z, p.z)};
        upper = {fmaxf(upper.x, p.x), fmaxf(upper.y, p.y), fmaxf(upper.z, p.z)};
    }
    std::ostringstream views, accessors, attributes;
    views.precision(9);
    accessors.precision(9);
    int count = 0;
    // Appends one array to the buffer with a view and an accessor of its own, and returns the
    // index the two share. The view's offset is the buffer's size before the data goes in, so the
    // order of these steps matters. For the 24-vertex cube the offsets are 0, 288, 576 and 768,
    // and the buffer ends at 912 bytes; as the elements are made of 4-byte values, each offset
    // stays aligned.
    auto add = [&](const std::string& data, size_t elements, const char* type, int component,
                   const std::string& extra) {
        if (count > 0) {
            views << ',';
            accessors << ',';
        }
        views << "{\"buffer\":0,\"byteOffset\":" << buffer.size() << ",\"byteLength\":" << data.size() << '}';
        accessors << "{\"bufferView\":" << count << ",\"componentType\":" << component << ",\"count\":" << elements
                  << ",\"type\":\"" << type << '"' << extra << '}';
        buffer += data;
        return count++;
    };
    std::string bytes;
    append(&bytes, d.positions.data(), n);
    std::ostringstream bounds;
    bounds.precision(9);
    bounds << ",\"min\":[" << lower.x << ',' << lower.y << ',' << lower.z << "],\"max\":[" << upper.x << ','
           << upper.y << ',' << upper.z << ']';
    attributes << "\"POSITION\":" << add(bytes, n, "VEC3", 5126, bounds.str());
    if (!d.normals.empty()) {
        bytes.clear();
        append(&bytes, d.normals.data(), n);
        attributes << ",\"NORMAL\":" << add(bytes, n, "VEC3", 5126, "");
    }
    if (!d.uvs.empty()) {
        bytes.clear();
        append(&bytes, d.uvs.data(), 2 * n);
        attributes << ",\"TEXCOORD_0\":" << add(bytes, n, "VEC2", 5126, "");
    }
    bytes.clear();
    append(&bytes, d.indices.data(), d.indices.size());
    // This last call must come before the buffer, views and accessors are put into the output
    // below.
    int indices = add(bytes, d.indices.size(), "SCALAR", 5125, "");
    std::ostringstream out;
    out << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
        << "\"meshes\":[{\"primitives\":[{\"attributes\":{" << attributes.str() << "},\"indices\":" << indices
        << "}]}],\"buffers\":[{\"byteLength\":" << buffer.size()
        << ",\"uri\":\"data:application/octet-stream;base64," << base64(buffer) << "\"}],"
        << "\"bufferViews\":[" << views.str() << "],\"accessors\":[" << accessors.str() << "]}\n";
    return out.str();
}

// ASCII FBX 7.4: one mesh model with normals and UVs per control point.
std::string fbx(const MeshData& d) {
    std::ostringstream out;
    out.precision(9);
    // Writes an FBX array, whose length precedes its values; item(i) supplies the i-th scalar, so
    // callers flatten vectors with i / 3 for the vertex and i % 3 for the component.
    auto list = [&](const char* name, size_t count, auto item) {
        out << "\t\t" << name << ": *" << count << " {\n\t\t\ta: ";
        for (size_t i = 0; i < count; ++i) out << (i ? "," : "") << item(i);
        out << "\n\t\t}\n";
    };
    out << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
        << "Objects:  {\n\tGeometry: 1000, \"Geometry::fixture\", \"Mesh\" {\n";
    list("Vertices", 3 * d.positions.size(), [&](size_t i) {
        const Vector3& p = d.positions[i / 3];
        return i % 3 == 0 ? p.x : i % 3 == 1 ? p.y : p.z;
    });
    // The last index of each polygon is stored as its ones' complement.
    list("PolygonVertexIndex", d.indices.size(), [&](size_t i) {
        // Widened to a signed type so that the negation gives a negative number: the triangle 0,
        // 1, 2 is written 0, 1, -3, which also marks where the polygon ends.
        int64_t index = d.indices[i];
        return i % 3 == 2 ? -index - 1 : index;
    });
    out << "\t\tGeometryVersion: 124\n";
    if (!d.normals.empty()) {
        out << "\t\tLayerElementNormal: 0 {\n\t\tVersion: 101\n\t\tName: \"\"\n"
            << "\t\tMappingInformationType: \"ByVertice\"\n\t\tReferenceInformationType: \"Direct\"\n";
        list("Normals", 3 * d.normals.size(), [&](size_t i) {
            const Vector3& n = d.normals[i / 3];
            return i % 3 == 0 ? n.x : i % 3 == 1 ? n.y : n.z;
        });
        out << "\t\t}\n";
    }
    if (!d.uvs.empty()) {
        out << "\t\tLayerElementUV: 0 {\n\t\tVersion: 101\n\t\tName: \"map1\"\n"
            << "\t\tMappingInformationType: \"ByVertice\"\n\t\tReferenceInformationType: \"Direct\"\n";
        list("UV", d.uvs.size(), [&](size_t i) { return d.uvs[i]; });
        out << "\t\t}\n";
    }
    // The layer refers to the elements above by type and index 0, so each entry is written under
    // the same condition as its element.
    out << "\t\tLayer: 0 {\n\t\t\tVersion: 100\n";
    if (!d.normals.empty()) out << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
    if (!d.uvs.empty()) out << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
    // The connections attach geometry 1000 to model 2000 and the model to the root, 0; these ids
    // must match those in the objects.
    out << "\t\t}\n\t}\n\tModel: 2000, \"Model::fixture\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
        << "Connections:  {\n\tC: \"OO\",2000,0\n\tC: \"OO\",1000,2000\n}\n";
    return out.str();
}

}  // namespace

// Corners are not shared between faces, since each face needs its own normal and UVs: 24 vertices
// and 36 indices.
MeshData uv_cube() {
    MeshData d;
    const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& n : normals) {
        Vector3 u = cube_u_axis(n);
        Vector3 v = cross(n, u);
        uint32_t base = static_cast<uint32_t>(d.positions.size());
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            // Maps a UV of 0 or 1 to -1 or 1 along each axis. On the +x face, u is -z and v is +y,
            // so UV (0, 0) lands on (1, -1, 1). Because v is n cross u, going round the corners in
            // this order is counter-clockwise from outside.
            d.positions.push_back(n + (2 * c[0] - 1) * u + (2 * c[1] - 1) * v);
            d.normals.push_back(n);
            d.uvs.push_back(c[0]);
            d.uvs.push_back(c[1]);
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) d.indices.push_back(base + i);
    }
    return d;
}

// Expects a unit normal along an axis. Using the sign of n on the x and z faces makes n cross u
// point to +y on all four sides, so their v runs upwards.
Vector3 cube_u_axis(Vector3 n) {
    if (n.x != 0) return {0, 0, -n.x};
    if (n.y != 0) return {1, 0, 0};
    return {n.z, 0, 0};
}

// Both counts must be at least 1, as they are divisors. The mesh has (segments + 1) * (rings + 1)
// vertices; the rows at the poles shrink to a point, so one triangle of each quad there has
// practically no area.
MeshData uv_sphere(int segments, int rings) {
    MeshData d;
    for (int j = 0; j <= rings; ++j) {
        double polar = pi * (1.0 - static_cast<double>(j) / rings);  // from the south pole
        // Runs to segments inclusive: the last column repeats the first one's place but has u = 1,
        // so the texture does not run backwards across the closing strip.
        for (int i = 0; i <= segments; ++i) {
            double azimuth = 2.0 * pi * i / segments;
            Vector3 p = {static_cast<float>(sin(polar) * sin(azimuth)), static_cast<float>(cos(polar)),
                         static_cast<float>(sin(polar) * cos(azimuth))};
            // On a unit sphere about the origin the position is also the normal.
            d.positions.push_back(p);
            d.normals.push_back(p);
            d.uvs.push_back(static_cast<float>(i) / segments);
            d.uvs.push_back(static_cast<float>(j) / rings);
        }
    }
    // Row j starts at j * columns. With 8 segments, j = 1 and i = 2 give a = 11, b = 12, c = 20, e
    // = 21, where c and e lie one ring further north.
    uint32_t columns = static_cast<uint32_t>(segments) + 1;
    for (uint32_t j = 0; j < static_cast<uint32_t>(rings); ++j) {
        for (uint32_t i = 0; i < static_cast<uint32_t>(segments); ++i) {
            uint32_t a = j * columns + i, b = a + 1, c = a + columns, e = c + 1;
            // Counter-clockwise seen from outside.
            for (uint32_t k : {a, b, e, a, e, c}) d.indices.push_back(k);
        }
    }
    return d;
}

MeshData turned_uvs(MeshData data) {
    for (size_t i = 0; i < data.uvs.size(); i += 2) {
        // Both values are read before either is overwritten. (0.25, 0.75) becomes (0.75, -0.25),
        // so v leaves the 0 to 1 range.
        float u = data.uvs[i], v = data.uvs[i + 1];
        data.uvs[i] = v;
        data.uvs[i + 1] = -u;
    }
    return data;
}

MeshData without_uvs(MeshData data) {
    data.uvs.clear();
    return data;
}

const char* extension(Format format) {
    switch (format) {
        case Format::obj: return ".obj";
        case Format::ply: return ".ply";
        case Format::gltf: return ".gltf";
        case Format::fbx: return ".fbx";
    }
    return "";
}

bool write_model(const std::string& path, const MeshData& data, Format format) {
    std::string text = format == Format::obj    ? obj(data)
                       : format == Format::ply  ? ply(data)
                       : format == Format::gltf ? gltf(data)
                                                : fbx(data);
    // Binary mode keeps newlines as they are on every platform. If the file cannot be opened, the
    // stream stays failed and the result is false.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string obj_of_materials(int count) {
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // The faces reuse the same three vertices, so the count grows the materials and not the
    // points; each name is new, m0, m1 and so on. A count of 0 leaves vertices without a face.
    for (int i = 0; i < count; ++i) obj += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    return obj;
}

MeshData stacked_triangles(size_t count, float jitter, uint32_t seed) {
    printf("stacked_triangles: seed %u\n", seed);
    uint32_t state = seed;
    auto next = [&] {  // -1 to 1
        // A linear congruential step that relies on unsigned wraparound at 2^32, so a seed gives
        // the same sequence everywhere.
        state = state * 1664525u + 1013904223u;
        // Drops the weakest low bits and keeps 24, which a float holds exactly. Dividing by 2^23
        // gives 0 up to but not including 2: a shifted value of 0 yields -1, and 12582912 yields
        // 0.5.
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    };
    MeshData data;
    const Vector3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (size_t t = 0; t < count; ++t)
        for (const Vector3& c : corners) {
            // Three draws in a fixed order, nine a triangle; reordering them would change the mesh
            // a seed stands for. A jitter of 0 gives exact copies.
            float dx = jitter * next(), dy = jitter * next(), dz = jitter * next();
            data.indices.push_back(static_cast<uint32_t>(data.positions.size()));
            data.positions.push_back({c.x + dx, c.y + dy, c.z + dz});
        }
    return data;
}

std::string gltf_claiming_past_its_buffer(size_t nodes) {
    std::string gltf = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[";
    gltf += "{\"mesh\":0}";
    gltf.reserve(gltf.size() + 3 * nodes + 400);
    // The scene names node 0 alone, so these nodes are parsed without being part of it. Each takes
    // three characters, which the reservation above counts.
    for (size_t n = 0; n < nodes; ++n) gltf += ",{}";
    // The view and the accessor agree with the data, three points of 12 bytes making 36; the
    // buffer's declared length is the one that does not.
    return gltf + "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
                  "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"type\":\"VEC3\",\"count\":3}],"
                  "\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
                  "\"buffers\":[{\"byteLength\":1000,\"uri\":\"data:application/octet-stream;base64,"
                  "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA\"}]}";
}

std::string ply_with_an_empty_face() {
    std::string file = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                       "property float y\nproperty float z\nelement face 2\n"
                       "property list uchar int vertex_indices\nend_header\n";
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int32_t face[3] = {0, 1, 2};
    // The lengths are passed explicitly because the raw bytes contain zeros, which would end a C
    // string. They are copied in host order, so the host must be little-endian as the header
    // declares.
    file.append(reinterpret_cast<const char*>(corners), sizeof corners);
    file += '\3';
    file.append(reinterpret_cast<const char*>(face), sizeof face);
    // Added as a char, since the literal "\0" would append nothing. The count byte is the whole
    // record of this face, which still makes up the two the header promises.
    file += '\0';  // a face of no corners
    return file;
}

}  // namespace fixtures

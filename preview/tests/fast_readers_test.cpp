// The readers made for speed (PLY, glTF, OBJ) against Assimp: the same arrays,
// to the bit, for every file they take, and the files they leave to
// Assimp left.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "io/mesh_import.h"
#include "io/gltf_reader.h"
#include "io/obj_reader.h"
#include "io/ply_reader.h"
#include "model_fixtures.h"
#include "scratch_folder.h"
#include "scene/mesh.h"

namespace preview {
namespace {

// A vertex's values, in the order of the header's properties.
using Row = std::vector<double>;

// The tests edit this form of a PLY file, and write() turns it into bytes. In the binary formats a
// row needs a property for each of its values, since write() looks up the type by the value's
// place in the row; a test that adds or drops a column changes both.
struct PlyFile {
    std::string format = "binary_little_endian";
    std::vector<std::pair<std::string, std::string>> vertex_properties;  // type, name
    std::vector<Row> vertices;
    std::string count_type = "uchar", index_type = "int";
    std::vector<std::vector<int64_t>> faces;
    // It goes in the header only, and nothing is written for it in the body, so an element added
    // here has to state a count of 0 for the file to stay whole. A bare "property" line here still
    // belongs to the face element.
    std::string extra_header;  // lines after the face element's
};

// Appends `value` as the PLY type named, cast from double, so it has to fit that type; corner
// numbers pass through double exactly. A type not listed leaves `n` at 0 and appends nothing,
// which would shift everything after it in the file.
void put(std::string* out, const std::string& type, double value, bool big) {
    unsigned char b[8];
    size_t n = 0;
    auto bytes = [&](const void* p, size_t size) {
        memcpy(b, p, size);
        n = size;
    };
    if (type == "float") { float f = static_cast<float>(value); bytes(&f, 4); }
    else if (type == "double") { bytes(&value, 8); }
    else if (type == "uchar") { uint8_t x = static_cast<uint8_t>(value); bytes(&x, 1); }
    else if (type == "char") { int8_t x = static_cast<int8_t>(value); bytes(&x, 1); }
    else if (type == "short") { int16_t x = static_cast<int16_t>(value); bytes(&x, 2); }
    else if (type == "ushort") { uint16_t x = static_cast<uint16_t>(value); bytes(&x, 2); }
    else if (type == "int") { int32_t x = static_cast<int32_t>(value); bytes(&x, 4); }
    else if (type == "uint") { uint32_t x = static_cast<uint32_t>(value); bytes(&x, 4); }
    // The bytes in `b` are in the host's order, which is taken to be little-endian: they go out as
    // they are for a little-endian file and last first for a big-endian one. A ushort of 258 goes
    // out as 02 01, or as 01 02 when `big` is set.
    for (size_t i = 0; i < n; ++i) out->push_back(static_cast<char>(b[big ? n - 1 - i : i]));
}

// Nine significant digits are enough to tell any two floats apart, so a float printed here and
// read back properly rounded is the same float. With fewer, the ASCII cases could differ from
// their binary twins. Minus zero prints as "-0" and keeps its sign.
std::string number(double v) {
    char text[64];
    snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// `text` with its first `from` replaced by `to`.
std::string replaced_in(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    // An expectation rather than an assertion, because a fatal one can only be used in a function
    // that returns void. Without the check, an edit that no longer matches would leave the text
    // unchanged, and the case would test the unedited file.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The element counts in the header come from the sizes of the vectors, so an edit that adds or
// clears a face still gives a file that agrees with itself. Damage to the text itself is done
// afterwards, on the string returned here.
std::string write(const PlyFile& f) {
    std::string out = "ply\nformat " + f.format + " 1.0\ncomment made by the tests\nelement vertex " +
                      std::to_string(f.vertices.size()) + "\n";
    for (const auto& p : f.vertex_properties) out += "property " + p.first + " " + p.second + "\n";
    out += "element face " + std::to_string(f.faces.size()) + "\nproperty list " + f.count_type + " " +
           f.index_type + " vertex_indices\n" + f.extra_header + "end_header\n";
    bool ascii = f.format == "ascii", big = f.format == "binary_big_endian";
    for (const Row& row : f.vertices) {
        for (size_t i = 0; i < row.size(); ++i) {
            // The separator comes before each value but the first, so a row has single spaces and
            // none at its end. The tests' text replacements rely on this: "0 0 1 0 0\n" matches
            // the end of vertex 0's row.
            if (ascii) out += (i ? " " : "") + number(row[i]);
            else put(&out, f.vertex_properties[i].first, row[i], big);
        }
        if (ascii) out += "\n";
    }
    for (const auto& face : f.faces) {
        // In ASCII the declared types show only in the header: the "float count" and "float
        // corners" cases change one word there and leave the body as it was. In binary the same
        // types decide how many bytes each count and corner takes.
        if (ascii) out += std::to_string(face.size());
        else put(&out, f.count_type, static_cast<double>(face.size()), big);
        for (int64_t c : face) {
            if (ascii) out += " " + std::to_string(c);
            else put(&out, f.index_type, static_cast<double>(c), big);
        }
        if (ascii) out += "\n";
    }
    return out;
}

// A strip of quads as triangles, each vertex twice (the second an exact
// copy, or its normal a little off, or its UV elsewhere), one -0 and one
// vertex no face uses: what Assimp's joining tells apart.
PlyFile strip(const std::string& format) {
    PlyFile f;
    f.format = format;
    for (const char* name : {"x", "y", "z", "nx", "ny", "nz", "s", "t"}) f.vertex_properties.push_back({"float", name});
    // Column i adds vertex 2i at y = 0 and vertex 2i + 1 at y = 1, so the six columns are vertices
    // 0 to 11 and the four added below are 12 to 15. The tests' edits rely on the total of 16.
    for (int i = 0; i < 6; ++i) {
        double x = 0.25 * i;
        // Only vertex 4 has z = -0. It compares equal to 0 but has another bit pattern, so
        // expect_same_bits tells the two apart where == would not.
        f.vertices.push_back({x, 0, i == 2 ? -0.0 : 0.0, 0, 0, 1, x, 0});
        f.vertices.push_back({x, 1, 0, 0, 0, 1, x, 1});
    }
    f.vertices.push_back({0.5, 0, 0, 0, 0, 1 + 2e-6, 0.5, 0});  // joins 4 (normal within 1e-5)
    f.vertices.push_back({0.5, 1, 0, 0, 0, 1, 0.75, 1});        // apart from 5 (its UV)
    f.vertices.push_back({9, 9, 9, 0, 0, 1, 0, 0});              // used by no face
    f.vertices.push_back({0.75, 0, 0, 0, 0, 1, 0.75, 0});        // 6 again, exactly
    for (int i = 0; i < 5; ++i) {
        // Quad i is split into (a, b, c) and (a, c, d): for i = 0 that is (0, 2, 3) and (0, 3, 1).
        // Quad 2 takes 12 and 13 for b and c, giving (4, 12, 13) and (4, 13, 5), and quad 3 starts
        // from 15, giving (15, 8, 9) and (15, 9, 7). This is how the added vertices come into
        // faces; `d` is computed before `a` is changed, so it stays 7.
        int64_t a = 2 * i, b = a + 2, c = a + 3, d = a + 1;
        if (i == 2) b = 12, c = 13;
        if (i == 3) a = 15;
        f.faces.push_back({a, b, c});
        f.faces.push_back({a, c, d});
    }
    return f;
}

// Compares bytes, not values: -0 differs from 0, a NaN matches itself, and a difference in the
// last bit of a float fails. The order of vertices and triangles counts too, so a reader that
// joins the same vertices but numbers them otherwise does not pass.
void expect_same_bits(const MeshData& a, const MeshData& b) {
    auto same = [](const auto& x, const auto& y) {
        // Sizes are compared first so that memcmp stays within both arrays. Empty arrays are let
        // through before it, as their data() may be null, which memcmp must not be given even for
        // a length of 0.
        return x.size() == y.size() && (x.empty() || memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
    };
    EXPECT_TRUE(same(a.positions, b.positions)) << a.positions.size() << " / " << b.positions.size();
    EXPECT_TRUE(same(a.normals, b.normals)) << a.normals.size() << " / " << b.normals.size();
    EXPECT_TRUE(same(a.uvs, b.uvs)) << a.uvs.size() << " / " << b.uvs.size();
    EXPECT_TRUE(same(a.indices, b.indices)) << a.indices.size() << " / " << b.indices.size();
    EXPECT_TRUE(same(a.triangle_has_normals, b.triangle_has_normals));
    EXPECT_TRUE(same(a.triangle_has_uvs, b.triangle_has_uvs));
}

struct Case {
    const char* name;
    PlyFile file;
};

// Files that read_plain_ply has to take itself. Each case gets its own copy of the PlyFile, so one
// can be changed further and added again under another name.
std::vector<Case> taken() {
    std::vector<Case> cases;
    for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"})
        cases.push_back({format, strip(format)});
    PlyFile typed = strip("binary_big_endian");
    typed.vertex_properties = {{"double", "x"}, {"float", "y"},  {"short", "z"}, {"uchar", "red"},
                               {"float", "nx"}, {"float", "ny"}, {"float", "nz"}, {"double", "u"}, {"float", "v"}};
    // The 200 is the value of the new "red" property, fourth in the list above, so that the rows
    // have nine values for nine properties. A reader that skipped this one byte wrongly would
    // misread every normal and UV after it.
    for (Row& row : typed.vertices) row.insert(row.begin() + 3, 200);
    typed.count_type = "int";
    typed.index_type = "uint";
    // An element the mesh has no use for, with a list among its properties. Its count is 0, so the
    // body has no bytes for it and the header alone is tested.
    typed.extra_header = "element camera 0\nproperty list uchar float view\n";
    cases.push_back({"other types and elements", typed});
    PlyFile bare = strip("ascii");
    // Properties and rows are cut to x, y and z together. In ASCII, rows left long would still be
    // written whole, with five values more than the header declares.
    bare.vertex_properties.resize(3);
    for (Row& row : bare.vertices) row.resize(3);
    cases.push_back({"positions only", bare});
    // Quads, which Assimp triangulates: convex ones fanned from their first
    // corner, a concave one from its concave corner, triangles among them
    // starting where a quad's fan starts (turned by Assimp's encoding).
    PlyFile quads = strip("binary_little_endian");
    // Replaces the strip's triangles but keeps its 16 vertices, so the vertices pushed next are
    // numbered from 16. The triangle (0, 2, 4) follows a quad that also starts at 0, and (6, 7, 9)
    // comes before one that starts at 6.
    quads.faces = {{0, 2, 3, 1}, {0, 2, 4}, {2, 4, 5, 3}, {4, 6, 7, 5}, {6, 7, 9}, {6, 8, 9, 7}, {8, 10, 11, 9}};
    quads.vertices.push_back({2, 0, 0, 0, 0, 1, 0, 0});      // 16: a concave quad of 16, 17, 18, 19
    quads.vertices.push_back({4, 0, 0, 0, 0, 1, 1, 0});      // 17
    quads.vertices.push_back({2.5, 0.5, 0, 0, 0, 1, 0.2, 0.2});  // 18, the concave corner
    quads.vertices.push_back({2, 2, 0, 0, 0, 1, 0, 1});      // 19
    // The turn at 17 has a cross product of 2 * 0.5 - 0 * (-1.5) = 1, and the one at 18 has (-1.5)
    // * 1.5 - 0.5 * (-0.5) = -2. The opposite sign makes 18 the concave corner, where a plain fan
    // from 16 would not match the cut Assimp makes.
    quads.faces.push_back({16, 17, 18, 19});
    quads.faces.push_back({16, 18, 17});
    cases.push_back({"quads", quads});
    quads.format = "ascii";
    cases.push_back({"quads, ascii", quads});
    PlyFile sphere;
    MeshData s = fixtures::uv_sphere(12, 6);
    for (const char* name : {"x", "y", "z", "nx", "ny", "nz", "s", "t"}) sphere.vertex_properties.push_back({"float", name});
    for (size_t i = 0; i < s.positions.size(); ++i)
        sphere.vertices.push_back({s.positions[i].x, s.positions[i].y, s.positions[i].z, s.normals[i].x, s.normals[i].y,
                                   s.normals[i].z, s.uvs[2 * i], s.uvs[2 * i + 1]});
    for (size_t t = 0; t < s.indices.size(); t += 3) sphere.faces.push_back({s.indices[t], s.indices[t + 1], s.indices[t + 2]});
    sphere.format = "ascii";
    cases.push_back({"sphere, ascii", sphere});
    sphere.format = "binary_little_endian";
    cases.push_back({"sphere, binary", sphere});
    return cases;
}

// read_plain_ply returns false to leave a file to Assimp, so true is asserted before comparing: a
// reader that declined everything would otherwise have nothing wrong in it. Assimp is given the
// very same bytes, so no expected arrays are kept here.
TEST(PlyReader, GivesAssimpsArraysToTheBit) {
    for (const Case& c : taken()) {
        SCOPED_TRACE(c.name);
        std::string bytes = write(c.file);
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        MeshData plain;
        ASSERT_TRUE(read_plain_ply(data, bytes.size(), "--mesh: t.ply", &plain));
        expect_same_bits(plain, assimp_mesh_data(data, bytes.size(), ".ply", "--mesh: t.ply"));
    }
}

TEST(PlyReader, LeavesToAssimpWhatItDoesNotTakeAsPlainly) {
    // Takes the PlyFile by value, so the edit changes a copy and each case starts from the same
    // strip. Edits made here change the model before it is written; `replaced` below changes the
    // finished text.
    auto edited = [](PlyFile f, const std::function<void(PlyFile*)>& edit) {
        edit(&f);
        return write(f);
    };
    const PlyFile base = strip("ascii");
    std::string text = write(base);
    auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
    // Each case departs from a plain strip in one respect. The text edits hit the first match
    // only: no vertex row starts with "3 ", so "\n3 " finds the first face, and "a value short"
    // puts a face of count 3 with only two corners before it. The elements added with a count of 0
    // have no data, so their declaration alone has to make the reader decline.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a pentagon", edited(base, [](PlyFile* f) { f->faces[0].push_back(1), f->faces[0].push_back(4); })},
        {"a face of no corners", edited(strip("binary_little_endian"), [](PlyFile* f) { f->faces[1].clear(); })},
        {"a corner beyond the vertices", edited(base, [](PlyFile* f) { f->faces[3][1] = 99; })},
        {"a negative corner", edited(base, [](PlyFile* f) { f->faces[3][1] = -1; })},
        {"float corners", edited(base, [](PlyFile* f) { f->index_type = "float"; })},
        {"a float count", edited(base, [](PlyFile* f) { f->count_type = "float"; })},
        {"materials", edited(base, [](PlyFile* f) { f->extra_header = "element material 0\nproperty float shine\n"; })},
        {"strips", edited(base, [](PlyFile* f) { f->extra_header = "element tristrips 0\nproperty list int int vertex_indices\n"; })},
        {"UVs per corner", edited(base, [](PlyFile* f) { f->extra_header = "property list uchar float texcoord\n"; })},
        {"no z", edited(base, [](PlyFile* f) { f->vertex_properties[2].second = "w"; })},
        {"\\r\\n", replaced("ply\n", "ply\r\n")},
        {"two spaces", replaced("element vertex", "element  vertex")},
        {"a texture comment", replaced("comment made", "comment TextureFile a.png\ncomment made")},
        {"obj_info", replaced("comment made", "obj_info made")},
        {"a word Assimp reads part of", replaced("\n3 ", "\n3v ")},
        {"a value short", replaced("\n3 ", "\n3 0 1\n3 ")},
        {"a value more", replaced("0 0 1 0 0\n", "0 0 1 0 0 7\n")},
        {"a plus", replaced("\n3 0", "\n3 +0")},
        {"truncated", write(strip("binary_little_endian")).substr(0, write(strip("binary_little_endian")).size() - 1)},
        {"no end_header", text.substr(0, text.find("end_header"))},
        {"faces before vertices", replaced("element vertex 16", "element face 0\nelement vertex 16")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData plain;
        // A mark to show that a declined file leaves the output alone. A reader that filled
        // `plain` as it went and gave up halfway would lose the 7, and the caller would go on to
        // Assimp with half a mesh.
        plain.indices.push_back(7);
        EXPECT_FALSE(read_plain_ply(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(),
                                    "--mesh: t.ply", &plain));
        EXPECT_EQ(plain.indices, std::vector<uint32_t>{7});
    }
}

// A count over the limit is an error for the user, not a file to leave to Assimp, so it is thrown
// rather than returned as false. The file is a header with no body: the refusal has to come from
// the count itself, 70000000 against 67108864 (2^26), before the missing vertices are looked for.
TEST(PlyReader, RefusesCountsBeyondTheLimits) {
    std::string file = "ply\nformat binary_little_endian 1.0\nelement vertex 70000000\nproperty float x\n"
                       "property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                       "end_header\n";
    MeshData plain;
    try {
        read_plain_ply(reinterpret_cast<const unsigned char*>(file.data()), file.size(), "--mesh: t.ply", &plain);
        // Reached when nothing is thrown, whether the call returned true or false; without it the
        // test would pass silently in both cases.
        ADD_FAILURE() << "read";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "--mesh: t.ply: 70000000 vertices, more than the 67108864 the preview takes");
    }
}

// A glTF model of one mesh: its JSON and its one buffer.
struct GltfFile {
    // Not yet valid JSON: it holds the word BUFFER_URI after the buffer's length, which with_uri()
    // has to replace before the text can be parsed. This lets one model be written with its buffer
    // inside the text, in a .glb, or in a file beside it.
    std::string json;
    std::string buffer;
};

struct GltfShape {
    bool normals = true, uvs = true, indices = true;
    int index_type = 5125;              // unsigned int
    // Pasted as it stands between the brackets of the "nodes" array, so it can hold several nodes
    // separated by commas. The scene names node 0 only; others are reached as its children.
    std::string node = "{\"mesh\":0}";  // the one node
    // This and the next are pasted after existing members, so a text that is not empty has to
    // start with its own comma.
    std::string primitive_extra;        // more of the primitive
    std::string attributes_extra;       // more attributes
};

// Copies the values as they lie in memory. glTF data is little-endian, so this relies on a
// little-endian host, and for positions and normals on Vector3 being three floats without padding.
template <typename T>
void append_values(std::string* bytes, const T* values, size_t count) {
    bytes->append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

// Writes the mesh as a single primitive, with the arrays one after another in the buffer. With 24
// vertices, the positions take bytes 0 to 287 and the normals' view starts at 288. `d.uvs` is flat
// and has to hold two floats for each position, as 2 * n of them are read.
GltfFile gltf_of(const MeshData& d, const GltfShape& shape) {
    GltfFile f;
    std::string views, accessors, attributes;
    int count = 0;
    auto add = [&](const std::string& data, size_t elements, const char* type, int component) {
        while (f.buffer.size() % 4) f.buffer += '\0';
        if (count > 0) {
            views += ',';
            accessors += ',';
        }
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(f.buffer.size()) + ",\"byteLength\":" +
                 std::to_string(data.size()) + "}";
        accessors += "{\"bufferView\":" + std::to_string(count) + ",\"componentType\":" + std::to_string(component) +
                     ",\"count\":" + std::to_string(elements) + ",\"type\":\"" + type + "\"}";
        f.buffer += data;
        // Each call adds one view and one accessor, so the same number names both, and it is what
        // the attributes and "indices" refer to. Attributes pasted in by a test with the number 0
        // point at the positions.
        return count++;
    };
    size_t n = d.positions.size();
    std::string bytes;
    append_values(&bytes, d.positions.data(), n);
    attributes = "\"POSITION\":" + std::to_string(add(bytes, n, "VEC3", 5126));
    if (shape.normals) {
        bytes.clear();
        append_values(&bytes, d.normals.data(), n);
        attributes += ",\"NORMAL\":" + std::to_string(add(bytes, n, "VEC3", 5126));
    }
    if (shape.uvs) {
        bytes.clear();
        append_values(&bytes, d.uvs.data(), 2 * n);
        attributes += ",\"TEXCOORD_0\":" + std::to_string(add(bytes, n, "VEC2", 5126));
    }
    std::string primitive = "{\"attributes\":{" + attributes + shape.attributes_extra + "}";
    if (shape.indices) {
        bytes.clear();
        // The narrower types keep only the low bits, so the mesh has to have few enough vertices:
        // up to 65536 for 16-bit corners and 256 for 8-bit ones. The 8-bit case uses a smaller
        // sphere for this.
        for (uint32_t i : d.indices) {
            if (shape.index_type == 5125) append_values(&bytes, &i, 1);
            else if (shape.index_type == 5123) { uint16_t x = static_cast<uint16_t>(i); append_values(&bytes, &x, 1); }
            else { uint8_t x = static_cast<uint8_t>(i); append_values(&bytes, &x, 1); }
        }
        primitive += ",\"indices\":" + std::to_string(add(bytes, d.indices.size(), "SCALAR", shape.index_type));
    }
    primitive += shape.primitive_extra + "}";
    // Put together last because the buffer's length is known only once every array has been added.
    f.json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + shape.node +
             "],\"meshes\":[{\"primitives\":[" + primitive + "]}],\"buffers\":[{\"byteLength\":" +
             std::to_string(f.buffer.size()) + "BUFFER_URI}],\"bufferViews\":[" + views + "],\"accessors\":[" +
             accessors + "]}";
    return f;
}

std::string base64_of(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make a 24-bit number, cut into four digits of 6 bits; missing bytes count as
        // 0 and their digits become '='. For "M" (0x4D), n is 0x4D0000 and the digits are 19 and
        // 16: "TQ==". The casts to unsigned char matter where char is signed, as a byte over 127
        // would otherwise set the high bits of n and put the index past the table.
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

std::string with_uri(std::string json, const std::string& uri) {
    // 10 is the length of BUFFER_URI. An empty `uri` removes the word and leaves a buffer without
    // a "uri" member, which in a .glb means the binary chunk.
    json.replace(json.find("BUFFER_URI"), 10, uri.empty() ? "" : ",\"uri\":\"" + uri + "\"");
    return json;
}

std::string gltf_text(const GltfFile& f) {
    return with_uri(f.json, "data:application/octet-stream;base64," + base64_of(f.buffer));
}

// The binary container: a 12-byte header, then the JSON and the buffer as chunks, each after 8
// bytes of length and type. Chunks are padded to 4 bytes, the JSON with spaces so that it still
// parses and the buffer with zeros. The lengths count the padding: JSON of 500 bytes and a buffer
// of 912 give 12 + 8 + 500 + 8 + 912 = 1440.
std::string glb(const GltfFile& f) {
    std::string json = with_uri(f.json, "");
    while (json.size() % 4) json += ' ';
    std::string bin = f.buffer;
    while (bin.size() % 4) bin += '\0';
    std::string out = "glTF";
    auto u32 = [&](uint32_t x) { append_values(&out, &x, 1); };
    u32(2);
    u32(static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(static_cast<uint32_t>(json.size()));
    u32(0x4e4f534a);
    out += json;
    u32(static_cast<uint32_t>(bin.size()));
    u32(0x004e4942);
    out += bin;
    return out;
}

// The cube (every vertex a corner of three faces: joined only where the
// normal and UV agree) and the sphere (its seam's vertices repeated).
MeshData gltf_cube() {
    MeshData cube = fixtures::uv_cube();
    cube.positions.push_back(cube.positions[0]);  // one vertex more, a copy of the first that no face uses
    cube.normals.push_back(cube.normals[0]);
    // Two pushes, as `uvs` holds a u and a v for each vertex. With one fewer, gltf_of() would read
    // past the end of the array.
    cube.uvs.push_back(0);
    cube.uvs.push_back(0);
    cube.indices[4] = 24;
    return cube;
}

TEST(GltfReader, GivesAssimpsArraysToTheBit) {
    GltfShape plain, bare, shorts, bytes_, unindexed, parent;
    bare.normals = bare.uvs = false;
    shorts.index_type = 5123;
    bytes_.index_type = 5121;
    unindexed.indices = false;
    // Closes the first node and adds a second, its child, which has no mesh. The mesh is still
    // placed once and without a transform, so the reader has to take it, unlike the "two
    // placements" case of the next test.
    parent.node = "{\"mesh\":0,\"children\":[1]},{\"name\":\"empty\"}";
    MeshData long_normals = fixtures::uv_sphere(12, 6);
    for (Vector3& n : long_normals.normals) n = 3.0f * n;
    const struct {
        const char* name;
        MeshData data;
        GltfShape shape;
    } cases[] = {
        {"cube", gltf_cube(), plain},
        {"sphere", fixtures::uv_sphere(12, 6), plain},
        {"positions only", fixtures::uv_sphere(12, 6), bare},
        {"16-bit corners", gltf_cube(), shorts},
        {"8-bit corners", fixtures::uv_sphere(8, 4), bytes_},
        {"without corners", fixtures::uv_cube(), unindexed},
        {"a node beneath", gltf_cube(), parent},
        {"normals not of unit length", long_normals, plain},
    };
    for (const auto& c : cases) {
        GltfFile f = gltf_of(c.data, c.shape);
        // Each model is written both ways from the same JSON and buffer, so a failure in only one
        // of them points to the container and not to the mesh.
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (binary ? ", .glb" : ", .gltf"));
            std::string bytes = binary ? glb(f) : gltf_text(f);
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
            MeshData plain_data;
            ASSERT_TRUE(read_plain_gltf(data, bytes.size(), binary, "--mesh: t", &plain_data));
            expect_same_bits(plain_data, assimp_mesh_data(data, bytes.size(), binary ? ".glb" : ".gltf", "--mesh: t"));
        }
    }
}

TEST(GltfReader, LeavesToAssimpWhatItDoesNotTakeAsPlainly) {
    const MeshData cube = fixtures::uv_cube();
    MeshData beyond = cube;
    beyond.indices[5] = 99;
    auto shaped = [&](const std::function<void(GltfShape*)>& edit) {
        GltfShape shape;
        edit(&shape);
        return gltf_text(gltf_of(cube, shape));
    };
    GltfFile plain = gltf_of(cube, GltfShape());
    std::string text = gltf_text(plain);
    auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
    // The cases are .gltf text with the buffer inside, apart from "a buffer beside it". In "an
    // accessor beyond its view", each view is exactly as long as its accessor's values, so
    // starting 4 bytes later takes the last value past the end.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a translation", shaped([](GltfShape* s) { s->node = "{\"mesh\":0,\"translation\":[1,0,0]}"; })},
        {"a matrix", shaped([](GltfShape* s) {
             // The identity matrix: it would move nothing, yet its presence alone is enough for
             // the file to be left to Assimp.
             s->node = "{\"mesh\":0,\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}";
         })},
        {"two placements", shaped([](GltfShape* s) { s->node = "{\"mesh\":0,\"children\":[1]},{\"mesh\":0}"; })},
        {"a node its own child", shaped([](GltfShape* s) { s->node = "{\"mesh\":0,\"children\":[0]}"; })},
        {"strips", shaped([](GltfShape* s) { s->primitive_extra = ",\"mode\":5"; })},
        {"tangents", shaped([](GltfShape* s) { s->attributes_extra = ",\"TANGENT\":0"; })},
        {"colours", shaped([](GltfShape* s) { s->attributes_extra = ",\"COLOR_0\":0"; })},
        {"a missing material", shaped([](GltfShape* s) { s->primitive_extra = ",\"material\":3"; })},
        {"a buffer beside it", with_uri(plain.json, "cube.bin")},
        {"a corner beyond the vertices", gltf_text(gltf_of(beyond, GltfShape()))},
        {"an accessor beyond its view", replaced("\"count\":36", "\"count\":36,\"byteOffset\":4")},
        {"no scene", replaced("\"scene\":0,\"scenes\":[{\"nodes\":[0]}],", "")},
        {"a required extension", replaced("{\"asset\"", "{\"extensionsRequired\":[\"KHR_draco_mesh_compression\"],\"asset\"")},
        {"broken JSON", text.substr(0, text.size() / 2)},
        {"glTF 1.0", replaced("\"version\":\"2.0\"", "\"version\":\"1.0\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData data;
        data.indices.push_back(7);
        EXPECT_FALSE(read_plain_gltf(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), false,
                                     "--mesh: t.gltf", &data));
        EXPECT_EQ(data.indices, std::vector<uint32_t>{7});
    }
    std::string binary = glb(plain);
    MeshData data;
    // Only the size passed is 8 bytes short; the lengths stated in the file still describe all of
    // it. The reader has to check them against the bytes it was given and decline.
    EXPECT_FALSE(read_plain_gltf(reinterpret_cast<const unsigned char*>(binary.data()), binary.size() - 8, true,
                                 "--mesh: t.glb", &data));
}

// A fixture's OBJ text, as the tests' other models are written.
std::string obj_text(const MeshData& d) {
    // Static, so one folder serves every call in the run, and each call writes over the same
    // model.obj. The text is returned as a copy and does not depend on the file afterwards.
    static fixtures::ScratchFolder folder("glintwork-preview-fast-readers-test");
    std::string path = (folder / "model.obj").string();
    EXPECT_TRUE(fixtures::write_model(path, d, fixtures::Format::obj));
    // Opened as binary so that the text has the file's own line ends; text mode on Windows would
    // turn \r\n into \n and hide it from the reader.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ObjReader, GivesAssimpsArraysToTheBit) {
    MeshData sphere = fixtures::uv_sphere(12, 6), faceted = sphere;
    faceted.normals.clear();
    std::string cube = obj_text(fixtures::uv_cube());
    // Two objects and smoothing lines.
    std::string objects = "o first\ns 1\n" + replaced_in(cube, "f ", "o second\ns off\nf ");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cube", cube},
        {"sphere", obj_text(sphere)},
        {"without UVs", obj_text(fixtures::without_uvs(sphere))},
        {"without normals", obj_text(faceted)},
        {"positions only", obj_text(fixtures::without_uvs(faceted))},
        {"objects", objects},
        {"comments, blank lines, tabs", "# a triangle\n\nv 0 0 0\nv\t1 0 0\nv 0 1e-05 -2.5\n\nf 1 2\t3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const unsigned char*>(c.text.data());
        MeshData plain;
        ASSERT_TRUE(read_plain_obj(data, c.text.size(), "--mesh: t.obj", &plain));
        expect_same_bits(plain, assimp_mesh_data(data, c.text.size(), ".obj", "--mesh: t.obj"));
    }
}

// A file read a part at a time, its lines split across the parts, as the
// reader child reads an OBJ file.
TEST(ObjReader, ReadsLinesSplitAcrossTheFilesParts) {
    std::string text = obj_text(fixtures::uv_sphere(64, 32));
    for (size_t piece : {size_t(1), size_t(777), size_t(1) << 20}) {
        SCOPED_TRACE(piece);
        size_t at = 0;
        MeshData plain;
        ASSERT_TRUE(read_plain_obj(
            [&](unsigned char* out, size_t capacity) {
                // Gives at most `piece` bytes, whatever room the reader offers, and 0 once the
                // text is used up, which is how the end is told. A piece of 1 splits every line at
                // every byte, 777 cuts lines at changing places, and 1 MiB fills the reader's
                // part.
                size_t n = std::min({capacity, piece, text.size() - at});
                memcpy(out, text.data() + at, n);
                at += n;
                return n;
            },
            "--mesh: t.obj", &plain));
        expect_same_bits(plain, assimp_mesh_data(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                                 ".obj", "--mesh: t.obj"));
    }
    // A line longer than the reader's part (1 MiB) is Assimp's.
    std::string comment = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ns " + std::string(1u << 20, 'x') + "\n";
    MeshData plain;
    // The last line is "s " and 1048576 letters, 1048578 characters, so it cannot fit in a part of
    // 1 MiB.
    EXPECT_FALSE(read_plain_obj(reinterpret_cast<const unsigned char*>(comment.data()), comment.size(), "--mesh: t.obj",
                                &plain));
}

TEST(ObjReader, LeavesToAssimpWhatItDoesNotTakeAsPlainly) {
    const std::string cube = obj_text(fixtures::uv_cube());
    // Four vertices but one face: the fourth is there for the cases that add a quad or another
    // triangle, and corner 9 is still beyond them. Corners count from 1 in OBJ, which is why 0 has
    // a case of its own.
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\n";
    // Replacements change the first match only, so the \r\n case has a single such line end, the
    // first, and that has to be enough for the reader to decline. "Forms mixed" likewise takes the
    // UV from one corner and leaves the others as they were.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a quad", triangle + "f 1 2 4 3\n"},
        {"a material", "usemtl shiny\n" + triangle},
        {"a material library", "mtllib a.mtl\n" + triangle},
        {"a group", "g part\n" + triangle},
        {"a line", triangle + "l 1 2\n"},
        {"an object named twice", "o a\n" + triangle + "o b\nf 1 2 4\no a\nf 2 3 4\n"},
        {"a relative corner", triangle + "f -1 -2 -3\n"},
        {"corner 0", triangle + "f 0 1 2\n"},
        {"a corner beyond the vertices", triangle + "f 1 2 9\n"},
        {"forms mixed", replaced_in(cube, "f 1/1/1 ", "f 1//1 ")},
        {"a UV before any", "f 1/1 2/2 3/3\n" + triangle + "vt 0 0\n"},
        {"a line starting with a space", " " + triangle},
        {"\\r\\n", replaced_in(triangle, "\n", "\r\n")},
        {"a continued line", replaced_in(triangle, "v 1 0 0", "v 1 \\\n0 0")},
        {"four coordinates", replaced_in(triangle, "v 1 0 0", "v 1 0 0 1")},
        {"three UV coordinates", triangle + "vt 0 0 0\n"},
        {"a coordinate Assimp does not count", replaced_in(triangle, "v 1 0 0", "v .5 0 0")},
        {"a coordinate Assimp reads part of", replaced_in(triangle, "v 1 0 0", "v 1x 0 0")},
        {"a leading zero", replaced_in(triangle, "f 1 2 3", "f 01 2 3")},
        {"no faces", "v 0 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData plain;
        plain.indices.push_back(7);
        EXPECT_FALSE(read_plain_obj(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(),
                                    "--mesh: t.obj", &plain));
        EXPECT_EQ(plain.indices, std::vector<uint32_t>{7});
    }
}

}  // namespace
}  // namespace preview

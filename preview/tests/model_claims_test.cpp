// Model files' claims: what a model states about its own size is refused
// before Assimp believes it, format by format (io/claims/).
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <math.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "io/model_claims.h"
#include "io/model_reader.h"
#include "scene/mesh.h"
#include "scratch_folder.h"

namespace preview {
namespace {

namespace fs = std::filesystem;

// The folder is made on the first call and shared by the tests of this process, as a static local
// lives until exit. Files of different tests therefore need different names, unless overwriting is
// intended.
fs::path scratch(const std::string& name) {
    static fixtures::ScratchFolder folder("glintwork-preview-claims-test");
    return folder / name;
}

// `elements` must end with a line end, and `data` must hold the elements' values in the order they
// are declared, since nothing in the binary part separates them.
std::string binary_ply(const std::string& elements, const std::string& data) {
    return "ply\nformat binary_little_endian 1.0\n" + elements + "end_header\n" + data;
}

// Copies the integer's bytes as they lie in memory, which gives little-endian output on a
// little-endian machine.
std::string le32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

const std::string ply_vertices = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
// The list's count is an int, so that a file can claim 2147483647 or -1 corners; an unsigned byte
// could state neither.
const std::string ply_faces = "element face 1\nproperty list int int vertex_indices\n";
// Three vertices of three 4-byte floats make the 36 bytes that ply_vertices announces. With them
// in place, the face data after them is read from the right position.
const std::string ply_corners(36, '\0');

// A glTF of one triangle's accessor, `accessor` and `buffer` spliced in.
std::string gltf(const std::string& accessor, const std::string& buffer, const std::string& nodes = "[{\"mesh\":0}]",
                 const std::string& scene_nodes = "[0]") {
    // The arguments are spliced in as raw JSON, so each must be complete by itself. The buffer
    // view is fixed at 36 bytes, room for three positions of 12 bytes, and the claims of the
    // accessor and the buffer are made against it.
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":" + scene_nodes +
           "}],\"nodes\":" + nodes +
           ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
           "\"accessors\":[" + accessor + "],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
           "\"buffers\":[" + buffer + "]}";
}
// Left open on purpose: the caller adds the count, any further keys and the closing brace. A count
// of 3 fills the 36-byte view exactly, which makes the accessor valid where a case is about
// something else.
const std::string position_accessor = "{\"bufferView\":0,\"componentType\":5126,\"type\":\"VEC3\",\"count\":";
const std::string thirty_six_bytes = "{\"byteLength\":36,\"uri\":\"data:application/octet-stream;base64,"
                                     "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA\"}";

// Nodes that place each other twice over, `depth` deep: 2^depth placements
// of one mesh from a few hundred bytes.
std::string doubling_nodes(int depth) {
    // Node n lists node n + 1 twice, and the last node, number `depth`, carries the mesh. For a
    // depth of 2 the nodes are placed 1 + 2 + 4 = 7 times, and for 20 that is 2^21 - 1 = 2097151
    // times, the number in the expected message.
    std::string nodes = "[";
    for (int n = 0; n < depth; ++n)
        nodes += "{\"children\":[" + std::to_string(n + 1) + "," + std::to_string(n + 1) + "]},";
    return nodes + "{\"mesh\":0}]";
}

// `polygons` polygons of `corners` corners each, as a binary PLY.
std::string ply_polygons(int polygons, int corners) {
    std::string data;
    for (int p = 0; p < polygons; ++p)
        for (int i = 0; i < corners; ++i) {
            // The corners lie on a unit circle, and each polygon has its own height and its own
            // vertices, so these are proper polygons that only their size rules out.
            float v[3] = {cosf(6.2831853f * i / corners), sinf(6.2831853f * i / corners), 0.1f * p};
            data.append(reinterpret_cast<const char*>(v), sizeof v);
        }
    for (int p = 0; p < polygons; ++p) {
        // A face is its count and then its corners' indices, which continue from the polygon
        // before: with 4000 corners, polygon 1 uses 4000 to 7999. Seventeen such polygons each
        // stay under the limit of 4096 corners, but 17 * 4000 * 4000 = 272000000 exceeds the
        // 268435456 allowed in all; sixteen would not.
        data += le32(corners);
        for (int i = 0; i < corners; ++i) data += le32(p * corners + i);
    }
    return binary_ply("element vertex " + std::to_string(polygons * corners) +
                          "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                          std::to_string(polygons) + "\nproperty list int int vertex_indices\n",
                      data);
}

// `depth` binary FBX nodes (7.4) from `offset` of the file, each holding
// the next.
std::string fbx_nested(uint32_t offset, int depth) {
    if (depth == 0) return "";
    // A child starts right after its parent's 14 bytes, which are three 4-byte words, the name's
    // length and the one-letter name. Offsets count from the start of the file, so each level
    // needs its own. From offset 27 with a depth of 2, the child takes 41 to 55, 13 zero bytes
    // follow, and the outer node ends at 68.
    std::string inner = fbx_nested(offset + 14, depth - 1);
    if (depth > 1) inner += std::string(13, '\0');  // the end of a node's children
    // The first word is where the node ends, which is known only once its children are built;
    // hence the recursion comes first. The two zeros say that it has no properties.
    return le32(static_cast<int32_t>(offset + 14 + inner.size())) + le32(0) + le32(0) + '\x01' + "N" + inner;
}

// A GLB of this JSON (padded) and, if given, a binary chunk stated as
// `bin_length` bytes holding `bin`; `json_length` the JSON chunk's stated
// length (0: its own).
std::string glb(std::string json, uint32_t json_length = 0, const std::string& bin = "", uint32_t bin_length = 0) {
    // GLB chunks are aligned to four bytes, and JSON is padded with spaces. The outer remainder
    // keeps a text that already fits from getting four more: 27 bytes get 1 and 28 get none.
    json.append((4 - json.size() % 4) % 4, ' ');
    std::string body = le32(static_cast<int32_t>(json_length != 0 ? json_length : json.size())) + "JSON" + json;
    // The explicit length of 4 keeps the zero byte of the chunk's type, at which a plain literal
    // would end.
    if (bin_length != 0) body += le32(static_cast<int32_t>(bin_length)) + std::string("BIN\0", 4) + bin;
    // The total length in the header is the true one, so a chunk's stated length is the only false
    // claim in the file.
    return "glTF" + le32(2) + le32(static_cast<int32_t>(12 + body.size())) + body;
}

// An OBJ of one triangle, each of `lines` before its face.
std::string obj_with(const std::vector<std::string>& lines) {
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (const std::string& line : lines) obj += line + "\n";
    return obj + "f 1 2 3\n";
}

std::vector<std::string> numbered(const std::string& start, int count, const std::string& end = "") {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(start + std::to_string(i) + end);
    return lines;
}

// A complete ASCII file but for its face line, which each case adds, so that the line alone
// decides how it is refused.
const std::string ascii_ply_triangle_head = "ply\nformat ascii 1.0\n" + ply_vertices +
                                            "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                                            "0 0 0\n1 0 0\n0 1 0\n";

std::string le_float(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

struct ClaimCase {
    const char* name;
    const char* extension;
    // A function rather than the bytes, so that the large files are built when their case runs and
    // not when the suite is registered. The name serves as both file name and test name, so it
    // must be unique and made of letters, digits and underscores.
    std::function<std::string()> file;
    const char* message;  // what the refusal says after the file's name
};

// Binary mode keeps the bytes as given on Windows too. The stream closes on return, so the file is
// complete before load_mesh() opens it, and an earlier file of the same name is replaced.
void write_file_at(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class ModelClaims : public ::testing::TestWithParam<ClaimCase> {};

// Tiny files that claim what they do not hold, or polygons that would take
// Assimp's triangulation minutes: each refused with its reason, at once and
// without allocating for the claim (the generous bounds only catch a
// reader that believed it; the times are measured in bench/).
TEST_P(ModelClaims, AreRefusedBeforeAssimpBelievesThem) {
    const ClaimCase& c = GetParam();
    // The placements a glTF may make follow the reader's memory: 1 GiB,
    // which the 32-bit reader can have too.
    unsigned long long memory = model_reader_memory();
    // The expected message about placements names 1 GiB and 262144 placements, so the limit must
    // not depend on the machine. The setting is global to the process and is put back right after
    // the load, before the checks.
    set_model_reader_memory(1ull << 30);
    fs::path path = scratch(std::string(c.name) + c.extension);
    write_file_at(path, c.file());
    // The buffer that one of the glTF cases names by a relative path. It has to lie beside the
    // model, and its 36 bytes are the size that the refusal states.
    write_file_at(scratch("small.bin"), std::string(36, '\0'));
    auto begin = std::chrono::steady_clock::now();
    // Stays empty if the file is accepted, and the comparison below then fails. It compares the
    // whole text, so the reason, its numbers and the line are all fixed by the case.
    std::string message;
    try {
        load_mesh(path.string(), MeshPlacement());
    } catch (const UsageError& e) {
        message = e.what();
    }
    set_model_reader_memory(memory);
    EXPECT_EQ(message, "--mesh: " + path.string() + ": " + c.message);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 10.0);
#ifndef _WIN32
    // The peaks, which POSIX keeps for the children too.
    rusage own, children;
    getrusage(RUSAGE_SELF, &own);
    getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(own.ru_maxrss, 300 * 1024) << "KiB";
    EXPECT_LT(children.ru_maxrss, 300 * 1024) << "KiB";
#endif
}

// Each case must get past the checks that come before the one it names, so its other values are
// chosen to be acceptable. The accessor offset of 2^64 - 36, for one, is such that adding the 36
// bytes of its elements wraps round to 0, and only a comparison that does not wrap refuses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelClaims,
    ::testing::Values(
        ClaimCase{"ply_list_claims_huge", ".ply",
                  [] { return binary_ply(ply_vertices + ply_faces, ply_corners + le32(2147483647) + le32(0)); },
                  "PLY face 0 is a polygon of 2147483647 corners, more than the 4096 the preview triangulates"},
        ClaimCase{"ply_list_beyond_bytes", ".ply",
                  [] {
                      // The element is not called face, so the limit on a polygon's corners does
                      // not apply and the list is measured against the file: a million ints need
                      // 4000000 bytes where 4 follow.
                      return binary_ply(ply_vertices + "element strip 1\nproperty list int int vertex_indices\n",
                                        ply_corners + le32(1000000) + le32(0));
                  },
                  "PLY strip 0 claims a list of 1000000 values, more than the file holds after it"},
        ClaimCase{"ply_list_negative", ".ply",
                  [] { return binary_ply(ply_vertices + ply_faces, ply_corners + le32(-1) + le32(0)); },
                  "PLY face 0 has a list of -1 values"},
        ClaimCase{"ply_ascii_list_beyond_line", ".ply",
                  [] {
                      // The count of 4000 is below the corner limit. The 20000 spaces make the
                      // file long enough for 4000 short values, so its size alone does not give
                      // the claim away; the values themselves have to be looked for.
                      return "ply\nformat ascii 1.0\n" + ply_vertices + ply_faces +
                             "end_header\n0 0 0\n1 0 0\n0 1 0\n4000 0 1 2\n" + std::string(20000, ' ');
                  },
                  "PLY face 0 claims a list of 4000 values, more than the file holds after it"},
        ClaimCase{"ply_float_count_2e8", ".ply",
                  [] {
                      // With a float count, "2e8" is a valid way to write 200000000, and reading
                      // only its leading digit would give 2. The replaced text, "list uchar", is
                      // 10 characters long.
                      std::string text = ascii_ply_triangle_head + "2e8 0 1 2\n";
                      return text.replace(text.find("list uchar"), 10, "list float");
                  },
                  "PLY face 0 is a polygon of 200000000 corners, more than the 4096 the preview triangulates"},
        ClaimCase{"ply_binary_float_count_2e8", ".ply",
                  [] {
                      // The same count as a 4-byte float. 2e8 is exactly representable, so the
                      // message can state it without rounding.
                      return binary_ply(ply_vertices + "element face 1\nproperty list float int vertex_indices\n",
                                        ply_corners + le_float(2e8f) + le32(0) + le32(1) + le32(2));
                  },
                  "PLY face 0 is a polygon of 200000000 corners, more than the 4096 the preview triangulates"},
        ClaimCase{"ply_ascii_face_word_not_an_integer", ".ply",
                  [] { return ascii_ply_triangle_head + "3 0 1 1v 0 0 0\n"; },
                  "PLY face 0 has '1v' where it has an integer"},
        ClaimCase{"ply_ascii_face_count_not_an_integer", ".ply", [] { return ascii_ply_triangle_head + "3v nan\n"; },
                  "PLY face 0 has '3v' where it has an integer"},
        ClaimCase{"ply_ascii_face_corner_beyond_vertices", ".ply",
                  [] { return ascii_ply_triangle_head + "3 0 1 3\n"; },
                  "PLY face 0 has the corner 3, which is not one of its 3 vertices"},
        ClaimCase{"ply_ascii_face_corner_negative", ".ply", [] { return ascii_ply_triangle_head + "3 0 -1 2\n"; },
                  "PLY face 0 has the corner -1, which is not one of its 3 vertices"},
        ClaimCase{"ply_ascii_face_without_corners", ".ply", [] { return ascii_ply_triangle_head + "3\n"; },
                  "PLY face 0 claims a list of 3 values, more than the file holds after it"},
        ClaimCase{"ply_polygon_of_5000_corners", ".ply", [] { return ply_polygons(1, 5000); },
                  "PLY face 0 is a polygon of 5000 corners, more than the 4096 the preview triangulates"},
        ClaimCase{"ply_polygons_too_large_in_all", ".ply", [] { return ply_polygons(17, 4000); },
                  "its polygons of more than four corners are too large to triangulate in all (272000000 corners "
                  "squared summed, more than the 268435456 the preview takes)"},
        ClaimCase{"obj_polygon_of_5000_corners", ".obj",
                  [] {
                      // The indices repeat 1 to 3, so each corner names an existing vertex and the
                      // number of corners is the only thing to refuse.
                      std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
                      for (int i = 0; i < 5000; ++i) obj += " " + std::to_string(1 + i % 3);
                      return obj + "\n";
                  },
                  "line 4: a polygon of more than the 4096 corners the preview triangulates"},
        ClaimCase{"obj_polygon_continued_over_lines", ".obj",
                  [] {
                      std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
                      for (int i = 0; i < 5000; ++i) obj += " " + std::to_string(1 + i % 3) + " \\\n";
                      return obj + "\n";
                  },
                  "line 4100: a polygon of more than the 4096 corners the preview triangulates"},
        ClaimCase{"obj_materials_beyond_limit", ".obj", [] { return obj_with(numbered("usemtl m", 4097)); },
                  "line 4100: more than the 4096 materials (usemtl names) the preview takes"},
        // Names are told apart by all their bytes, their spaces within
        // too, but not the spaces around them.
        ClaimCase{"obj_materials_apart_only_late", ".obj",
                  [] {
                      // The names share their first 101 characters and differ only in the number
                      // after the space. A comparison that stopped at the space, or cut long names
                      // short, would count them as one material. The ten lines after them repeat
                      // the name ending in 7 with other spacing around it.
                      std::vector<std::string> lines = numbered("usemtl " + std::string(100, 'm') + " ", 4097);
                      for (int i = 0; i < 10; ++i) lines.push_back("usemtl\t " + std::string(100, 'm') + " 7 \t");
                      return obj_with(lines);
                  },
                  "line 4100: more than the 4096 materials (usemtl names) the preview takes"},
        ClaimCase{"obj_objects_beyond_limit", ".obj", [] { return obj_with(numbered("o part", 65537)); },
                  "line 65540: more than the 65536 objects (o lines) the preview takes"},
        // Plain lines, which the fast reader checks as it reads them, and a
        // vertex that only a line end inside a comment shows.
        ClaimCase{"obj_coordinate_overflowing", ".obj", [] { return obj_with({"v 1e999 0 0"}); },
                  "line 4: the vertex coordinate '1e999' is not a finite number"},
        ClaimCase{"obj_coordinate_infinite", ".obj", [] { return obj_with({"o a", "s 1", "v 0 -inf 0"}); },
                  "line 6: the vertex coordinate '-inf' is not a finite number"},
        ClaimCase{"obj_coordinate_behind_comment_line_end", ".obj", [] { return obj_with({"# c\rv 0 0 1e999"}); },
                  "line 4: the vertex coordinate '1e999' is not a finite number"},
        ClaimCase{"fbx_array_after_nodes_66_deep", ".fbx",
                  [] {
                      // The nodes start at byte 27, after 23 bytes of signature and 4 of version.
                      // Their 66 levels are well within the limit of 1000, so the walk has to come
                      // back out of them and still check the array that follows.
                      std::string deep = fbx_nested(27, 66);
                      uint32_t at = static_cast<uint32_t>(27 + deep.size());
                      // The node is 44 bytes long: 12 for its three words, 1 for the name's
                      // length, 8 for the name and 23 for its property. The property is a type
                      // letter, three 4-byte words and 10 bytes of data.
                      std::string node = le32(static_cast<int32_t>(at + 44)) + le32(1) + le32(23) + '\x08' + "Vertices" +
                                         'd' + le32(2147483647) + le32(1) + le32(10) + std::string(10, '\x78');
                      // The signature contains zero bytes, so its length is given. The 13 zero
                      // bytes at the end close the top level's list of nodes.
                      return std::string("Kaydara FBX Binary  \0\x1a\0", 23) + le32(7400) + deep + node +
                             std::string(13, '\0');
                  },
                  "its FBX node 'Vertices' claims an array of 2147483647 values in 10 compressed bytes, more than they "
                  "can inflate to"},
        ClaimCase{"fbx_binary_nested_1001_deep", ".fbx",
                  [] {
                      return std::string("Kaydara FBX Binary  \0\x1a\0", 23) + le32(7400) + fbx_nested(27, 1001) +
                             std::string(13, '\0');
                  },
                  "its FBX nests deeper than the 1000 levels the preview reads"},
        ClaimCase{"fbx_ascii_nested_1001_deep", ".fbx",
                  [] {
                      std::string text = "; FBX 7.4.0 project file\n";
                      for (int i = 0; i < 1001; ++i) text += "A: \"{\", *3 {\n";
                      for (int i = 0; i < 1001; ++i) text += "}\n";
                      return text;
                  },
                  "line 1002: its FBX nests deeper than the 1000 levels the preview reads"},
        ClaimCase{"fbx_binary_array_beyond_inflation", ".fbx",
                  [] {
                      // The node starts at byte 27 and is 44 bytes long, so it ends at 71.
                      std::string node = le32(71) + le32(1) + le32(23) + '\x08' + "Vertices" + 'd' + le32(2147483647) +
                                         le32(1) + le32(10) + std::string(10, '\x78');
                      return std::string("Kaydara FBX Binary  \0\x1a\0", 23) + le32(7400) + node + std::string(13, '\0');
                  },
                  "its FBX node 'Vertices' claims an array of 2147483647 values in 10 compressed bytes, more than they "
                  "can inflate to"},
        ClaimCase{"fbx_ascii_array_beyond_file", ".fbx",
                  [] {
                      return std::string("; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n"
                                         "\t\tVertices: *2000000000 {\n\t\t\ta: 0,0,0\n\t\t}\n\t}\n}\n");
                  },
                  "line 4: an FBX array claims 2000000000 values, more than the file's 122 bytes hold"},
        ClaimCase{"gltf_accessor_beyond_limit", ".gltf",
                  [] { return gltf(position_accessor + "300000000}", thirty_six_bytes); },
                  "its glTF accessor 0 claims 300000000 elements, more than the 67108864 vertices the preview takes"},
        ClaimCase{"gltf_accessor_beyond_view", ".gltf",
                  [] { return gltf(position_accessor + "1000}", thirty_six_bytes); },
                  "its glTF accessor 0 claims 1000 elements of 12 bytes, more than its buffer view's 36 bytes hold"},
        ClaimCase{"gltf_accessor_offset_near_2_to_the_64", ".gltf",
                  [] { return gltf(position_accessor + "3,\"byteOffset\":18446744073709551580}", thirty_six_bytes); },
                  "its glTF accessor 0 claims 3 elements of 12 bytes, more than its buffer view's 36 bytes hold"},
        ClaimCase{"gltf_nested_200000_deep", ".gltf",
                  [] {
                      std::string text = gltf(position_accessor + "3}", thirty_six_bytes);
                      // Index 1 is just inside the outer brace, so the text stays well-formed JSON
                      // and its depth is all that can be refused. A parser that recursed once per
                      // bracket could exhaust its stack on it.
                      return text.insert(1, "\"extras\":" + std::string(200000, '[') + std::string(200000, ']') + ",");
                  },
                  "its glTF nests deeper than the 1000 levels the preview reads"},
        ClaimCase{"gltf_version_1", ".gltf",
                  [] {
                      std::string text = gltf(position_accessor + "3}", thirty_six_bytes);
                      // Replaces the version together with its quotes, so it becomes the number 1
                      // where glTF 2.0 has a string; the refusal must cope with both forms.
                      return text.replace(text.find("\"2.0\""), 5, "1");
                  },
                  "its glTF is of version 1, and the preview reads glTF 2.0"},
        ClaimCase{"glb_version_1", ".glb",
                  [] {
                      std::string json = "{\"asset\":{\"version\":\"1.0\"}}";
                      // Written out because glb() makes version 2 files. The header here is five
                      // 4-byte words, the 20 bytes added to the total: the signature, the version,
                      // the total length, the JSON's length and its format.
                      return "glTF" + le32(1) + le32(static_cast<int32_t>(20 + json.size())) +
                             le32(static_cast<int32_t>(json.size())) + le32(0) + json;
                  },
                  "its glTF is of version 1, and the preview reads glTF 2.0"},
        ClaimCase{"gltf_claims_before_a_zero_byte", ".gltf",
                  [] { return gltf(position_accessor + "300000000}", thirty_six_bytes) + std::string("\0 and on", 8); },
                  "its glTF accessor 0 claims 300000000 elements, more than the 67108864 vertices the preview takes"},
        ClaimCase{"gltf_json_not_utf8", ".gltf",
                  [] { return gltf(position_accessor + "300000000}", thirty_six_bytes).insert(1, "\"name\":\"W\xfc\","); },
                  "cannot read its glTF JSON: at line 1, column 11: syntax error while parsing value - invalid string: "
                  "ill-formed UTF-8 byte; last read: '\"W?'"},
        // What the check does not keep is read through, and what follows it
        // is checked.
        ClaimCase{"gltf_claim_after_a_skipped_tree", ".gltf",
                  [] {
                      // The skipped value mixes objects, arrays and a bare number, so losing track
                      // of its end would also lose the accessor's claim after it.
                      return gltf(position_accessor + "300000000}", thirty_six_bytes)
                          .insert(1, "\"skins\":[{\"extras\":{\"a\":[1,{\"b\":[[2]]}]}},3],");
                  },
                  "its glTF accessor 0 claims 300000000 elements, more than the 67108864 vertices the preview takes"},
        ClaimCase{"gltf_key_named_twice_where_nothing_is_kept", ".gltf",
                  [] { return gltf(position_accessor + "3}", thirty_six_bytes).insert(1, "\"skins\":[{\"x\":1,\"x\":2}],"); },
                  "its glTF names the key 'x' twice in one object"},
        ClaimCase{"gltf_count_named_twice", ".gltf",
                  [] {
                      // A reader that keeps the first count sees 60000000 and one that keeps the
                      // last sees 3. Refusing the repeated key means that the check and Assimp
                      // cannot disagree about it.
                      return gltf("{\"componentType\":5126,\"type\":\"VEC3\",\"count\":60000000,\"count\":3}",
                                  thirty_six_bytes);
                  },
                  "its glTF names the key 'count' twice in one object"},
        ClaimCase{"gltf_sparse_over_a_strided_view", ".gltf",
                  [] {
                      // Two elements at a stride of 24 need 24 + 12 = 36 bytes, which the view
                      // has. The accessor therefore passes the length check, and the combination
                      // of sparse and stride is what is refused.
                      std::string text = gltf(position_accessor +
                                                  "2,\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":0,"
                                                  "\"componentType\":5125},\"values\":{\"bufferView\":0}}}",
                                              thirty_six_bytes);
                      // The bracket at the end picks out the buffer view; the buffer's own
                      // byteLength of 36 is followed by a comma.
                      std::string view = "\"byteLength\":36}]";
                      return text.replace(text.find(view), view.size(), "\"byteLength\":36,\"byteStride\":24}]");
                  },
                  "its glTF accessor 0 is sparse over a buffer view of stride 24, which Assimp reads past its end"},
        ClaimCase{"gltf_sparse_values_beyond_view", ".gltf",
                  [] {
                      // The indices fit, as three single bytes from offset 30 end at 33. The
                      // values do not: three of 12 bytes from offset 12 would end at 48 in a view
                      // of 36.
                      return gltf(position_accessor +
                                      "3,\"sparse\":{\"count\":3,\"indices\":{\"bufferView\":0,\"byteOffset\":30,"
                                      "\"componentType\":5121},\"values\":{\"bufferView\":0,\"byteOffset\":12}}}",
                                  thirty_six_bytes);
                  },
                  "its glTF accessor 0 claims 3 sparse values, more than their buffer view's 36 bytes hold"},
        ClaimCase{"gltf_buffer_beyond_data", ".gltf",
                  [] {
                      std::string buffer = thirty_six_bytes;
                      // The first "36" is the stated byteLength, so the claim grows while the data
                      // stays 36 bytes long.
                      buffer.replace(buffer.find("36"), 2, "1000000000");
                      return gltf(position_accessor + "3}", buffer);
                  },
                  "its glTF buffer 0 claims 1000000000 bytes, more than the 36 it has"},
        ClaimCase{"gltf_buffer_beyond_file", ".gltf",
                  [] { return gltf(position_accessor + "3}", "{\"byteLength\":4000000000,\"uri\":\"small.bin\"}"); },
                  "its glTF buffer 0 claims 4000000000 bytes, more than the 36 it has"},
        ClaimCase{"gltf_nodes_placing_a_mesh_2_to_the_30_times", ".gltf",
                  [] { return gltf(position_accessor + "3}", thirty_six_bytes, doubling_nodes(30)); },
                  "its glTF nodes place more meshes than the preview takes"},
        ClaimCase{"gltf_nodes_placing_a_mesh_2_to_the_20_times", ".gltf",
                  [] { return gltf(position_accessor + "3}", thirty_six_bytes, doubling_nodes(20)); },
                  "its glTF nodes are placed 2097151 times in all, more than the 262144 placements the model "
                  "reader's 1 GiB hold"},
        ClaimCase{"glb_json_chunk_beyond_file", ".glb",
                  [] { return glb("{\"asset\":{\"version\":\"2.0\"}}", 0x7fffff00u) + std::string(500, ' '); },
                  "its GLB JSON chunk claims 2147483392 bytes, more than the 528 after its header"},
        ClaimCase{"glb_binary_chunk_beyond_file", ".glb",
                  [] { return glb(gltf(position_accessor + "3}", "{\"byteLength\":36}"), 0, ply_corners, 0x7fffff00u); },
                  "its GLB binary chunk claims 2147483392 bytes, more than the 36 after its start"},
        ClaimCase{"gltf_nodes_in_a_cycle", ".gltf",
                  [] {
                      // The scene starts at node 0, which leads to node 1 and back. Following the
                      // children without noting the path would not end.
                      return gltf(position_accessor + "3}", thirty_six_bytes,
                                  "[{\"children\":[1]},{\"children\":[0],\"mesh\":0}]");
                  },
                  "its glTF nodes form a cycle"},
        ClaimCase{"gltf_triangles_beyond_limit", ".gltf",
                  [] {
                      // The count stays under the limit of 67108864 vertices, but 60000000 / 3
                      // makes 20000000 triangles, more than 16777216. Without a bufferView there
                      // is no length to compare it with.
                      return gltf("{\"componentType\":5126,\"type\":\"VEC3\",\"count\":60000000}", thirty_six_bytes);
                  },
                  "its glTF meshes make more than the 16777216 triangles the preview takes"}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

// A material library of more materials than the preview takes is refused
// before Assimp makes them; one within the limit is read.
TEST(ObjMaterialLibraries, AreHeldToTheCountOfMaterials) {
    fs::create_directories(scratch("materials"));
    // Both sides of the limit are tried, so a check that refused one material too early would fail
    // as well.
    for (int count : {4096, 4097}) {
        std::string library;
        for (int i = 0; i < count; ++i) library += "newmtl m" + std::to_string(i) + "\nKd 1 1 1\n";
        write_file_at(scratch("materials") / "many.mtl", library);
        fs::path path = scratch("materials") / "m.obj";
        // The model uses none of the materials, so it is the library's own count that is held to
        // the limit.
        write_file_at(path, "mtllib many.mtl\n" + obj_with({}));
        std::string message;
        try {
            load_mesh(path.string(), MeshPlacement());
        } catch (const UsageError& e) {
            message = e.what();
        }
        if (count == 4096)
            EXPECT_EQ(message, "");
        else
            EXPECT_EQ(message, "--mesh: " + path.string() + ": " + (scratch("materials") / "many.mtl").string() +
                                   ": line 8193: more than the 4096 materials (newmtl lines) the preview takes");
    }
}

// A binary PLY whose list counts are floats is read as Assimp reads it.
TEST(PlyLists, AFloatCountIsItsValue) {
    fs::path path = scratch("float-count.ply");
    // The zeros and ones make the corners (0,0,0), (1,0,0) and (0,1,0), the second run of 12 zero
    // bytes reaching into the third vertex. Taken for an integer, the bytes of the float 3 would
    // be 1077936128 corners; read by value they give the one triangle expected below.
    write_file_at(path, binary_ply(ply_vertices + "element face 1\nproperty list float int vertex_indices\n",
                                   std::string(12, '\0') + le_float(1) + std::string(12, '\0') + le_float(1) +
                                       std::string(4, '\0') + le_float(3.0f) + le32(0) + le32(1) + le32(2)));
    EXPECT_EQ(load_mesh(path.string(), MeshPlacement())->mesh.triangle_count(), 1u);
}

// A glTF buffer naming a file outside the model's folder is refused, but
// not with that file's size.
TEST(GltfBufferFiles, NoSizeIsToldOfOneOutsideTheModelsFolder) {
    fs::create_directories(scratch("inner"));
    write_file_at(scratch("outside_12345.bin"), std::string(12345, '\0'));
    // The file is named both by a path that climbs out of the model's folder and by its absolute
    // path, as each could lead outside.
    for (const std::string& uri : {std::string("../outside_12345.bin"), scratch("outside_12345.bin").string()}) {
        fs::path path = scratch("inner") / "m.gltf";
        write_file_at(path, gltf(position_accessor + "3}", "{\"byteLength\":4000000000,\"uri\":\"" + uri + "\"}"));
        std::string message;
        try {
            load_mesh(path.string(), MeshPlacement());
        } catch (const UsageError& e) {
            message = e.what();
        }
        EXPECT_NE(message, "") << uri;
        // Searches for the words that follow the size in a refusal, not for the number alone,
        // because 12345 is also part of the file's name, which the message may quote.
        EXPECT_EQ(message.find("12345 it has"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace preview

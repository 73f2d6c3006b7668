/*
 * Builds a knurled knob as a surface of revolution and saves it as GLB, PLY or OBJ, chosen by the
 * path's extension. An outline of radius and height is sampled once per ring and swept around the
 * y axis into a grid of points, with ridges cut into the grip. Normals are then summed from the
 * grid's quads, and the writers read points and normals through the same two lambdas. The formats
 * share the grid's numbering, ring by ring, and the same triangle winding, so a change to the
 * grid's layout must reach the normals, the vertex loops and the face loops together.
 */
#include "knob.h"

#include <ctype.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace preview {

namespace {

const double pi = 3.141592653589793;

struct ProfilePoint {
    double radius, height;
    // True only on the grip, where write_knob cuts the ridges into the radius.
    bool knurled;
};

// From the bottom edge up the side, over a rounded shoulder, across the top
// to the axis; t runs from 0 to 1 along it.
ProfilePoint profile(double t) {
    // The top gets the remaining 0.3. These shares set how many rings each part receives, not its
    // size.
    const double side = 0.55, shoulder = 0.15;  // shares of t
    const double r = 1.0, h = 1.1, round = 0.18;
    // The side stops at h - round = 0.92, where the shoulder's arc begins. The grip leaves a
    // smooth band at either end: it runs from t = 0.06 to 0.51, about height 0.10 to 0.85.
    if (t <= side) return {r, (h - round) * t / side, t > 0.06 && t < side - 0.04};
    if (t <= side + shoulder) {
        // A quarter circle: a = 0 gives radius 1 and height 0.92, meeting the side, and a = pi/2
        // gives radius 0.82 and height 1.1, meeting the top.
        double a = (t - side) / shoulder * 0.5 * pi;
        return {r - round + round * cos(a), h - round + round * sin(a), false};
    }
    // At t = 0.85, s is 0.5, so the radius is 0.41 and the height 1.0625. At t = 1 the divisor
    // equals the dividend, so s is exactly 1 and the radius exactly 0, closing the top on the
    // axis.
    double s = (t - side - shoulder) / (1.0 - side - shoulder);
    // A shallow dish, flat at the centre.
    return {(r - round) * (1.0 - s), h - 0.05 * (1.0 - (1.0 - s) * (1.0 - s)), false};
}

// Four-byte values least significant byte first, whatever the machine.
template <typename T>
void write_little_endian(FILE* file, const T* values, int count) {
    static_assert(sizeof(T) == 4, "four-byte values");
    for (int k = 0; k < count; ++k) {
        uint32_t bits;
        // Copying the bits lets floats and integers take the same path without reading one type
        // through a pointer to another.
        memcpy(&bits, &values[k], 4);
        unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
        fwrite(bytes, 1, 4, file);
    }
}

}  // namespace

// Both counts must be at least 1, as they serve as divisors. Returns false for an unsupported
// extension, a file that cannot be opened, or a failed write or close.
bool write_knob(const std::string& path, int segments, int rings) {
    const int ridges = 48;
    const int columns = segments + 1;
    // The seam repeats its first column with u = 1, so UVs stay continuous.
    std::vector<double> position(3 * static_cast<size_t>(columns) * (rings + 1));
    // Column i of ring j. The index is widened before multiplying, and position must not be
    // resized while these pointers are in use.
    auto at = [&](int i, int j) { return &position[3 * (static_cast<size_t>(j) * columns + i)]; };
    for (int j = 0; j <= rings; ++j) {
        ProfilePoint p = profile(static_cast<double>(j) / rings);
        for (int i = 0; i <= segments; ++i) {
            double u = static_cast<double>(i) / segments;
            double radius = p.radius;
            if (p.knurled) {
                // Triangular ridges around the grip.
                double phase = u * ridges - floor(u * ridges);
                // The groove is deepest where the phase is 0 and the crest is at 0.5. With 96
                // segments, column 0 has radius 0.965 and column 1 has 1.0. As 48 is whole, u = 0
                // and u = 1 both fall in a groove and the seam closes.
                radius -= 0.035 * fabs(2.0 * phase - 1.0);
            }
            double* v = at(i, j);
            v[0] = radius * cos(2.0 * pi * u);
            v[1] = p.height;
            // The minus sign makes u run anticlockwise seen from above, which lets the face order
            // a, b, d point outward.
            v[2] = -radius * sin(2.0 * pi * u);
        }
    }
    // Vertex normals: the area-weighted normals of the quads around each
    // vertex, the seam's two columns summed together; straight up at the
    // centre of the top.
    std::vector<double> normal(position.size(), 0.0);
    for (int j = 0; j < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            const double *a = at(i, j), *b = at(i + 1, j), *c = at(i, j + 1), *d = at(i + 1, j + 1);
            // The cross product of the quad's diagonals points outward and is twice its area long,
            // which gives the weighting without a separate step. It also works in the last ring,
            // where c and d meet on the axis.
            double e[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]}, f[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
            for (int k : {0, 1})
                for (int l : {0, 1}) {
                    // The last column wraps to column 0, so the repeated column's own entries stay
                    // zero and must be read through the same modulo, as unit_normal does.
                    int column = (i + k) % segments;
                    double* target = &normal[3 * (static_cast<size_t>(j + l) * columns + column)];
                    for (int m = 0; m < 3; ++m) target[m] += n[m];
                }
        }
    }
    // One vertex per grid point, with its UV and its unit normal.
    auto unit_normal = [&](int i, int j, double out[3]) {
        const double* n = &normal[3 * (static_cast<size_t>(j) * columns + i % segments)];
        double length = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The negated test also catches a length that is not a number, so the division below has a
        // positive divisor.
        if (j == rings || !(length > 0)) {
            out[0] = 0, out[1] = 1, out[2] = 0;
            return;
        }
        for (int m = 0; m < 3; ++m) out[m] = n[m] / length;
    };
    size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    bool ply = extension == ".ply", glb = extension == ".glb";
    // Checked before opening, so an unsupported extension neither creates nor empties a file.
    if (!ply && !glb && extension != ".obj") return false;
    // Text mode could turn newline bytes inside binary data into two bytes on Windows.
    FILE* file = fopen(path.c_str(), ply || glb ? "wb" : "w");
    if (file == nullptr) return false;
    size_t vertices = static_cast<size_t>(columns) * (rings + 1);
    if (glb) {
        // Binary glTF: positions, normals, UVs (v from the top, as glTF
        // has it) and the corners, one after the other in its buffer.
        std::vector<float> floats;
        // One pass per attribute keeps each in a contiguous block, in the order the byte offsets
        // below assume.
        for (int pass = 0; pass < 3; ++pass) {
            for (int j = 0; j <= rings; ++j) {
                for (int i = 0; i <= segments; ++i) {
                    const double* v = at(i, j);
                    double n[3];
                    unit_normal(i, j, n);
                    if (pass == 0) floats.insert(floats.end(), {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
                    if (pass == 1) floats.insert(floats.end(), {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
                    if (pass == 2)
                        floats.insert(floats.end(), {static_cast<float>(static_cast<double>(i) / segments),
                                                     static_cast<float>(1.0 - static_cast<double>(j) / rings)});
                }
            }
        }
        std::vector<uint32_t> corners;
        for (int j = 0; j < rings; ++j) {
            for (int i = 0; i < segments; ++i) {
                uint32_t a = static_cast<uint32_t>(j * columns + i), b = a + 1,
                         c = a + static_cast<uint32_t>(columns), d = c + 1;
                corners.insert(corners.end(), {a, b, d, a, d, c});
            }
        }
        // Block sizes in bytes. With 4 segments and 2 rings there are 15 vertices and 48 corners:
        // p = 180, uv = 120, ix = 192, so the blocks start at 0, 180, 360 and 480 and the buffer
        // holds 672.
        size_t p = 12 * vertices, uv = 8 * vertices, ix = 4 * corners.size();
        char json[1024];
        int length = snprintf(json, sizeof json,
                 "{\"asset\":{\"version\":\"2.0\",\"generator\":\"glintwork-knob %d %d\"},\"scene\":0,"
                 "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{"
                 "\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3}]}],"
                 "\"buffers\":[{\"byteLength\":%zu}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":%zu},"
                 "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},{\"buffer\":0,\"byteOffset\":%zu,"
                 "\"byteLength\":%zu},{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}],\"accessors\":["
                 "{\"bufferView\":0,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\"},"
                 "{\"bufferView\":1,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\"},"
                 "{\"bufferView\":2,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC2\"},"
                 "{\"bufferView\":3,\"componentType\":5125,\"count\":%zu,\"type\":\"SCALAR\"}]}",
                 segments, rings, 2 * p + uv + ix, p, p, p, 2 * p, uv, 2 * p + uv, ix, vertices, vertices,
                 vertices, corners.size());
        // The JSON must fit in the array with its terminator, since snprintf returns the full
        // length even when it cuts the text. The padding spaces keep the next chunk on a four-byte
        // boundary and count towards its length.
        std::string text(json, static_cast<size_t>(length));
        while (text.size() % 4 != 0) text += ' ';
        uint32_t json_bytes = static_cast<uint32_t>(text.size()), bin_bytes = static_cast<uint32_t>(2 * p + uv + ix);
        // The total covers the 12-byte file header and two 8-byte chunk headers besides the
        // contents. The binary part needs no padding, being made of four-byte values.
        const uint32_t head[5] = {0x46546c67u, 2, 12 + 8 + json_bytes + 8 + bin_bytes, json_bytes, 0x4e4f534au};
        write_little_endian(file, head, 5);
        fwrite(text.data(), 1, text.size(), file);
        const uint32_t bin[2] = {bin_bytes, 0x004e4942u};
        write_little_endian(file, bin, 2);
        write_little_endian(file, floats.data(), static_cast<int>(floats.size()));
        write_little_endian(file, corners.data(), static_cast<int>(corners.size()));
        // The error flag is read before fclose ends the stream's life. Closing flushes buffered
        // data, so its result counts too.
        bool ok = ferror(file) == 0;
        return fclose(file) == 0 && ok;
    }
    if (ply) {
        // Binary, which Assimp reads many times faster than OBJ text.
        fprintf(file,
                "ply\nformat binary_little_endian 1.0\ncomment knurled knob: %d segments, %d rings, "
                "cylindrical UVs\nelement vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
                "property float nx\nproperty float ny\nproperty float nz\nproperty float s\nproperty float t\n"
                "element face %zu\nproperty list uchar uint vertex_indices\nend_header\n",
                segments, rings, vertices, 2 * static_cast<size_t>(segments) * rings);
    } else {
        fprintf(file, "# knurled knob: %d segments, %d rings, cylindrical UVs\n", segments, rings);
    }
    for (int j = 0; j <= rings; ++j) {
        for (int i = 0; i <= segments; ++i) {
            const double* v = at(i, j);
            double n[3];
            unit_normal(i, j, n);
            double u = static_cast<double>(i) / segments, w = static_cast<double>(j) / rings;
            if (ply) {
                // The order must match the header's properties. Here w rises with the ring,
                // whereas the GLB branch stores 1 - w.
                float record[8] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                                   static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]),
                                   static_cast<float>(u),    static_cast<float>(w)};
                write_little_endian(file, record, 8);
            } else {
                fprintf(file, "v %.6f %.6f %.6f\nvt %.6f %.6f\nvn %.5f %.5f %.5f\n", v[0], v[1], v[2], u, w, n[0],
                        n[1], n[2]);
            }
        }
    }
    for (int j = 0; j < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            uint32_t a = static_cast<uint32_t>(j * columns + i), b = a + 1, c = a + static_cast<uint32_t>(columns),
                     d = c + 1;
            if (ply) {
                // Two triangles per quad, even in the last ring where the second has no area, so
                // the header's face count of 2 * segments * rings holds.
                const uint32_t faces[2][3] = {{a, b, d}, {a, d, c}};
                for (const uint32_t* face : faces) {
                    fputc(3, file);
                    write_little_endian(file, face, 3);
                }
            } else {
                ++a, ++b, ++c, ++d;  // OBJ counts from 1
                // One index serves position, UV and normal because the three lines were written
                // together for each grid point.
                fprintf(file, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, d, d, d);
                fprintf(file, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, d, d, d, c, c, c);
            }
        }
    }
    bool ok = ferror(file) == 0;
    return fclose(file) == 0 && ok;
}

}  // namespace preview

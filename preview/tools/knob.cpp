#include "knob.h"

#include <math.h>
#include <stdio.h>

#include <vector>

namespace preview {

namespace {

const double pi = 3.141592653589793;

struct ProfilePoint {
    double radius, height;
    bool knurled;
};

// From the bottom edge up the side, over a rounded shoulder, across the top
// to the axis; t runs from 0 to 1 along it.
ProfilePoint profile(double t) {
    const double side = 0.55, shoulder = 0.15;  // shares of t
    const double r = 1.0, h = 1.1, round = 0.18;
    if (t <= side) return {r, (h - round) * t / side, t > 0.06 && t < side - 0.04};
    if (t <= side + shoulder) {
        double a = (t - side) / shoulder * 0.5 * pi;
        return {r - round + round * cos(a), h - round + round * sin(a), false};
    }
    double s = (t - side - shoulder) / (1.0 - side - shoulder);
    // A shallow dish towards the centre.
    return {(r - round) * (1.0 - s), h - 0.06 * sin(s * pi), false};
}

}  // namespace

bool write_knob_obj(const std::string& path, int segments, int rings) {
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    fprintf(file, "# knurled knob: %d segments, %d rings, cylindrical UVs\n", segments, rings);
    const int ridges = 48;
    // The seam repeats its first column with u = 1, so UVs stay continuous.
    for (int j = 0; j <= rings; ++j) {
        double t = static_cast<double>(j) / rings;
        ProfilePoint p = profile(t);
        for (int i = 0; i <= segments; ++i) {
            double u = static_cast<double>(i) / segments;
            double angle = 2.0 * pi * u;
            double radius = p.radius;
            if (p.knurled) {
                // Triangular ridges around the grip.
                double phase = u * ridges - floor(u * ridges);
                radius -= 0.035 * fabs(2.0 * phase - 1.0);
            }
            fprintf(file, "v %.6f %.6f %.6f\n", radius * cos(angle), p.height, -radius * sin(angle));
            fprintf(file, "vt %.6f %.6f\n", u, t);
        }
    }
    int columns = segments + 1;
    for (int j = 0; j < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            int a = j * columns + i + 1, b = a + 1, c = a + columns, d = c + 1;  // OBJ counts from 1
            fprintf(file, "f %d/%d %d/%d %d/%d\n", a, a, b, b, d, d);
            fprintf(file, "f %d/%d %d/%d %d/%d\n", a, a, d, d, c, c);
        }
    }
    bool ok = ferror(file) == 0;
    return fclose(file) == 0 && ok;
}

}  // namespace preview

// glintwork-knob FILE.obj|FILE.ply|FILE.glb [SEGMENTS RINGS]: writes the knurled knob, the
// manual's model (docs/models.md) (and, with many segments, the benchmark's).
#include <stdio.h>
#include <stdlib.h>

#include "knob.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: glintwork-knob FILE.obj|FILE.ply|FILE.glb [SEGMENTS RINGS]\n");
        return 2;
    }
    int segments = argc == 4 ? atoi(argv[2]) : 384;
    int rings = argc == 4 ? atoi(argv[3]) : 96;
    if (segments < 3 || rings < 1 || segments > 100000 || rings > 100000) {
        fprintf(stderr, "glintwork-knob: SEGMENTS from 3, RINGS from 1, both up to 100000\n");
        return 2;
    }
    if (!preview::write_knob(argv[1], segments, rings)) {
        fprintf(stderr, "glintwork-knob: %s: cannot write (.obj, .ply or .glb)\n", argv[1]);
        return 2;
    }
    return 0;
}

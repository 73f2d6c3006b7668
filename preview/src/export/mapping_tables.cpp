// Written by scripts/fit-export-mapping; run it again to make these anew.
// Fitted at 128x96, 32 Cycles samples, to mean CIEDE2000 over the ball.
#include "export/look_mapping.h"

namespace preview {

namespace {

// Spreads must ascend for interpolate: 20 degrees falls halfway between 0.066 and 0.12, giving
// 0.093, a cone of about 8.4 degrees.
const CurvePoint toon_size[] = {{0, 0}, {2.5f, 0.008f}, {5, 0.012f}, {10, 0.036f}, {15, 0.066f}, {25, 0.12f}, {35, 0.18f}, {45, 0.24f}, {60, 0.36f}, {90, 0.825f}, {180, 1}};
const CurvePoint blender_roughness[] = {{0, 0}, {2.5f, 0.008f}, {5, 0.11f}, {10, 0.165f}, {15, 0.2f}, {25, 0.27f}, {35, 0.33f}, {45, 0.4f}, {60, 0.5f}, {90, 0.75f}, {180, 0.9f}};
const CurvePoint ggx_roughness[] = {{0, 0}, {2.5f, 0.01f}, {5, 0.01f}, {10, 0.11f}, {15, 0.135f}, {25, 0.2f}, {35, 0.27f}, {45, 0.33f}, {60, 0.44f}, {90, 0.66f}, {180, 0.75f}};
const CurvePoint anisotropy[] = {{-1, -0.25f}, {-0.6f, -0.2f}, {-0.3f, -0.1f}, {0, 0}, {0.3f, 0.15f}, {0.6f, 0.25f}, {0.9f, 0.3f}, {1, 0.3f}};
// Needs as many points as the anisotropy table, since fitted_tables gives one count for both and a
// shorter one would be read past its end.
const CurvePoint anisotropy_roughness[] = {{-1, 1.1f}, {-0.6f, 1.1f}, {-0.3f, 1}, {0, 1}, {0.3f, 1}, {0.6f, 0.9f}, {0.9f, 0.9f}, {1, 0.9f}};

}  // namespace

// Filled by position, so the order must follow FittedTables' fields: two swapped curves would
// still compile. The sizeof counts follow the tables when points are added.
const FittedTables fitted_tables = {
    toon_size, sizeof toon_size / sizeof toon_size[0], 60,
    "BECKMANN",
    blender_roughness, sizeof blender_roughness / sizeof blender_roughness[0],
    ggx_roughness, sizeof ggx_roughness / sizeof ggx_roughness[0],
    anisotropy, anisotropy_roughness, sizeof anisotropy / sizeof anisotropy[0],
    1,
};

}  // namespace preview

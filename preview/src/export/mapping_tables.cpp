// Written by scripts/fit-export-mapping; run it again to make these anew.
// Fitted at 128x96, 32 Cycles samples, to mean CIEDE2000 over the ball.
#include "export/look_mapping.h"

namespace preview {

namespace {

// This and the two roughness curves below start at (0, 0), so a mirror, which map_look passes as
// spread 0, gets roughness 0. Keep x ascending in every curve, since interpolate takes the first
// point not below its input.
const CurvePoint toon_size[] = {{0, 0}, {2.5f, 0.008f}, {5, 0.012f}, {10, 0.036f}, {15, 0.066f}, {25, 0.12f}, {35, 0.18f}, {45, 0.24f}, {60, 0.36f}, {90, 0.825f}, {180, 1}};
const CurvePoint blender_roughness[] = {{0, 0}, {2.5f, 0.008f}, {5, 0.11f}, {10, 0.165f}, {15, 0.2f}, {25, 0.27f}, {35, 0.33f}, {45, 0.4f}, {60, 0.5f}, {90, 0.75f}, {180, 0.9f}};
const CurvePoint ggx_roughness[] = {{0, 0}, {2.5f, 0.01f}, {5, 0.01f}, {10, 0.11f}, {15, 0.135f}, {25, 0.2f}, {35, 0.27f}, {45, 0.33f}, {60, 0.44f}, {90, 0.66f}, {180, 0.75f}};
// Shares one count with anisotropy_roughness, so the two need the same number of points, now eight
// each.
const CurvePoint anisotropy[] = {{-1, -0.25f}, {-0.6f, -0.2f}, {-0.3f, -0.1f}, {0, 0}, {0.3f, 0.15f}, {0.6f, 0.25f}, {0.9f, 0.3f}, {1, 0.3f}};
const CurvePoint anisotropy_roughness[] = {{-1, 1.1f}, {-0.6f, 1.1f}, {-0.3f, 1}, {0, 1}, {0.3f, 1}, {0.6f, 0.9f}, {0.9f, 0.9f}, {1, 0.9f}};
const float fresnel_ior_grid[] = {1, 1.1f, 1.25f, 1.33f, 1.5f, 1.75f, 2, 2.5f, 3, 4, 6, 10};
const float fresnel_weight_grid[] = {0, 0.25f, 0.5f, 0.75f, 1};
// One row of five weights for each of the twelve iors, 60 values in all. The entry for ior 1.5 and
// weight 0.5 is at 4 * 5 + 2 = 22: IOR 100 here, and 0.5726 in fitted_specular. Changing the
// length of either grid means refitting both tables, as the row length is taken from the weight
// grid.
const float fitted_ior[] = {100, 100, 100, 100, 100, 100, 100, 6.11f, 3.194f, 1.1f, 100, 100, 100, 3, 1.249f, 100, 100, 100, 3.194f, 1.329f, 100, 100, 100, 3.389f, 1.499f, 100, 100, 100, 3.583f, 1.748f, 100, 100, 100, 3.972f, 2.003f, 100, 100, 100, 4.555f, 2.501f, 100, 100, 100, 5.138f, 3, 100, 100, 100, 6.499f, 3.972f, 100, 100, 100, 100, 6.11f, 100, 100, 100, 35.07f, 9.998f};
const float fitted_specular[] = {1, 1, 1, 1, 1, 1, 0.7948f, 1, 0.9116f, 1, 1, 0.8019f, 0.5523f, 1, 1, 1, 0.8053f, 0.5591f, 1, 1, 1, 0.8121f, 0.5726f, 1, 1, 1, 0.8215f, 0.5913f, 1, 1, 1, 0.8303f, 0.6089f, 1, 0.9987f, 1, 0.8465f, 0.6414f, 1, 0.9995f, 1, 0.8609f, 0.6702f, 1, 1, 1, 0.8849f, 0.7181f, 1, 1, 1, 0.9188f, 0.7859f, 0.6531f, 0.9888f, 1, 0.9572f, 0.8629f, 0.8389f, 1};

}  // namespace

// Filled by position, so the order has to match the fields of FittedTables. Counts come from the
// arrays' sizes and follow an edit by themselves. The header's extern declaration gives this const
// object external linkage; the arrays stay private to this file and are reached through its
// pointers.
const FittedTables fitted_tables = {
    toon_size, sizeof toon_size / sizeof toon_size[0], 60,
    "BECKMANN",
    blender_roughness, sizeof blender_roughness / sizeof blender_roughness[0],
    ggx_roughness, sizeof ggx_roughness / sizeof ggx_roughness[0],
    anisotropy, anisotropy_roughness, sizeof anisotropy / sizeof anisotropy[0],
    1,
    fresnel_ior_grid, sizeof fresnel_ior_grid / sizeof fresnel_ior_grid[0],
    fresnel_weight_grid, sizeof fresnel_weight_grid / sizeof fresnel_weight_grid[0],
    fitted_ior, fitted_specular,
};

}  // namespace preview

// Written by scripts/fit-export-mapping; run it again to make these anew.
#include "export/look_mapping.h"

namespace preview {

namespace {

const CurvePoint blender_roughness[] = {{0, 0}, {5, 0.08f}, {12, 0.14f}, {25, 0.23f}, {45, 0.36f}, {180, 1}};
const CurvePoint ggx_roughness[] = {{0, 0}, {5, 0.08f}, {12, 0.14f}, {25, 0.23f}, {45, 0.36f}, {180, 1}};
const CurvePoint anisotropy[] = {{-1, 0.9f}, {0, 0}, {1, -0.9f}};
const CurvePoint anisotropy_roughness[] = {{-1, 1}, {0, 1}, {1, 1}};
const float fresnel_ior_grid[] = {1, 3};
const float fresnel_weight_grid[] = {0, 1};
const float fitted_ior[] = {50, 1, 50, 3};
const float fitted_specular[] = {1, 1, 1, 1};

}  // namespace

const FittedTables fitted_tables = {
    "MULTI_GGX",
    blender_roughness, sizeof blender_roughness / sizeof blender_roughness[0],
    ggx_roughness, sizeof ggx_roughness / sizeof ggx_roughness[0],
    anisotropy, anisotropy_roughness, sizeof anisotropy / sizeof anisotropy[0],
    1.0f,
    fresnel_ior_grid, sizeof fresnel_ior_grid / sizeof fresnel_ior_grid[0],
    fresnel_weight_grid, sizeof fresnel_weight_grid / sizeof fresnel_weight_grid[0],
    fitted_ior, fitted_specular,
};

}  // namespace preview

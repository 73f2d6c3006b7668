// The preview's scene in numbers: camera, ball, floor and studio. The
// renderer reads this table and the Blender export writes it into its
// script's SCENE, so one edit here changes both scenes.
#ifndef GLINTWORK_PREVIEW_SCENE_LAYOUT_H
#define GLINTWORK_PREVIEW_SCENE_LAYOUT_H

#include "glintwork/records.h"

namespace preview {

// A rectangular soft box on the sky, placed by azimuth and elevation
// (radians) with half sizes in radians. Azimuth 0 is -z (behind the ball),
// pi is +z (behind the camera): the ball mirrors mostly what is behind the
// camera.
struct SoftBox {
    float azimuth, elevation, half_width, half_height;
    Color light;
};

struct SceneLayout {
    static constexpr float pi = 3.14159265358979f;

    // The ball, standing on the floor (the plane y = 0, +y up). A model
    // takes its place by its bounding sphere, and the camera and the floor's
    // lengths scale with it: they are in its radii, from its centre.
    Vector3 ball_centre = {0.0f, 1.0f, 0.0f};
    float ball_radius = 1.0f;

    // The pinhole camera: where it stands and what it looks at.
    Vector3 eye = {0.0f, 0.55f, 5.2f};
    Vector3 aim = {0.0f, -0.15f, 0.0f};
    float vertical_fov_degrees = 38.0f;

    // The floor: a checkered disc lit by the studio, darkened where the
    // ball hides the sky, faded into the horizon from fade_start of its
    // radius on, towards the environment just below the horizon.
    float floor_radius = 24.0f;
    float checker_square = 0.5f;
    float checker_albedo[2] = {0.55f, 0.08f};  // even and odd squares
    float floor_light = 1.1f;
    float floor_tint[3] = {1.0f, 0.97f, 0.92f};
    float floor_fade_start = 0.6f;
    float horizon_dip = 0.02f;

    // Rays start this far from their origin.
    float ray_offset = 1e-4f;

    // The built-in studio: a dark dome, brighter towards the horizon, over
    // a darker ground; a thin bright horizon line; soft boxes with soft rims.
    Color sky_horizon = {0.20f, 0.22f, 0.25f, 1.0f};
    Color sky_zenith = {0.035f, 0.04f, 0.05f, 1.0f};
    Color ground_horizon = {0.16f, 0.15f, 0.14f, 1.0f};
    Color ground_nadir = {0.06f, 0.055f, 0.05f, 1.0f};
    float horizon_line = 0.9f;
    float horizon_line_sharpness = 40.0f;
    Color horizon_line_colour = {1.0f, 0.95f, 0.85f, 1.0f};
    float soft_box_rim = 0.04f;
    SoftBox soft_boxes[4] = {
        {pi - 0.75f, 0.55f, 0.42f, 0.22f, {9.0f, 8.6f, 8.0f, 1}},  // key, upper left
        {pi + 0.95f, 0.20f, 0.07f, 0.55f, {7.5f, 3.6f, 1.2f, 1}},  // tall strip, right, amber gel
        {pi + 0.10f, 1.25f, 0.30f, 0.14f, {3.0f, 3.0f, 3.0f, 1}},  // overhead
        {-0.85f, 0.22f, 0.14f, 0.28f, {1.6f, 3.6f, 5.0f, 1}},      // rim, behind the ball, left, cyan gel
    };
};

inline constexpr SceneLayout scene_layout{};

// The scene's lengths around a ball, or a model's bounding sphere, of this
// centre and radius.
struct ScenePlacement {
    Vector3 eye, aim;
    float floor_radius, checker_square, ray_offset;
    float length_unit;  // the radius: every length above is a multiple of it
};

ScenePlacement place_scene(Vector3 centre, float radius);

}  // namespace preview

#endif

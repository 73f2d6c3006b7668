/*
 * Turns rays into hits and directions into light for the preview, one ray at a time. A Scene is
 * placed first, around the ball or a mesh's bounding sphere, which fixes the camera frame, the
 * floor and the ray offset. After that camera_ray gives a ray, intersect its nearest surface, and
 * floor_colour or environment the light there, all reading the members without changing them. The
 * scene holds its map as const, so clear_unusable_light has to run before set_environment_map.
 */
#include "scene/scene.h"

#include <math.h>

#include <algorithm>

#include "common/preview_limits.h"
#include "platform/platform.h"
#include "scene/scene_layout.h"

namespace preview {

namespace {

const float pi = SceneLayout::pi;
const SceneLayout& layout = scene_layout;

// Needs edge0 below edge1: equal edges would divide by zero.
float smoothstep(float edge0, float edge1, float x) {
    float t = std::min(1.0f, std::max(0.0f, (x - edge0) / (edge1 - edge0)));
    return t * t * (3.0f - 2.0f * t);
}

// Brings a finite angle into -pi to pi by whole turns. The strip box sits at pi + 0.95 = 4.09,
// beyond what atan2f returns, so azimuth -2.19 differs from it by -6.28, which wraps to about 0.
float wrapped(float angle) {
    while (angle > pi) angle -= 2 * pi;
    while (angle < -pi) angle += 2 * pi;
    return angle;
}

}  // namespace

ScenePlacement place_scene(Vector3 centre, float radius) {
    ScenePlacement p;
    p.length_unit = radius;
    p.floor_radius = layout.floor_radius * radius;
    p.checker_square = layout.checker_square * radius;
    p.ray_offset = layout.ray_offset * radius;
    // Eye and aim are offsets in radii: a sphere of radius 2 centred at (0, 2, 0) puts the eye at
    // (0, 3.1, 10.4).
    p.eye = centre + radius * layout.eye;
    p.aim = centre + radius * layout.aim;
    return p;
}

Scene::Scene()
    : ball_centre_(layout.ball_centre),
      ball_radius_(layout.ball_radius),
      occluder_centre_(layout.ball_centre),
      occluder_radius_(layout.ball_radius) {
    place(ball_centre_, ball_radius_);
}

void Scene::place(Vector3 centre, float radius) {
    ScenePlacement p = place_scene(centre, radius);
    length_unit_ = p.length_unit;
    floor_radius_ = p.floor_radius;
    square_ = p.checker_square;
    epsilon_ = p.ray_offset;
    eye_ = p.eye;
    forward_ = normalized(p.aim - eye_);
    // The view must not be vertical, or this cross product vanishes. The layout looks along (0,
    // -0.7, -5.2), which makes right +x; up needs no normalizing, being the product of two
    // perpendicular unit vectors.
    right_ = normalized(cross(forward_, {0.0f, 1.0f, 0.0f}));
    up_ = cross(right_, forward_);
    tan_half_fov_ = tanf(0.5f * layout.vertical_fov_degrees * pi / 180.0f);
}

void Scene::set_environment_map(EnvironmentMap map) {
    map_ = std::make_shared<const EnvironmentMap>(std::move(map));
}

size_t Scene::environment_bytes() const { return map_ ? map_->rgb.size() * sizeof(float) : 0; }

// The mesh must not be null. The ball's own centre and radius stay as they were; intersect passes
// over the ball once a mesh is set.
void Scene::set_mesh(std::shared_ptr<const MeshSurface> mesh) {
    mesh_ = std::move(mesh);
    const Mesh& m = mesh_->mesh;
    // The bounding sphere takes the ball's place: the camera sees it as it
    // sees the ball, and the floor is as large against it.
    float s = m.radius;
    Vector3 c = m.centre;
    place(c, s);
    // A sphere standing on the floor is no larger than its height allows,
    // however wide the model.
    Vector3 extent = m.upper - m.lower;
    occluder_centre_ = c;
    // The second term is the mean half-width: a model 4 by 2 across with its centre at height 1
    // gets min(1, 1.5) = 1.
    occluder_radius_ = std::min(c.y, 0.25f * (extent.x + extent.z));
}

void Scene::camera_ray(float x, float y, int width, int height, Vector3* origin,
                       Vector3* direction) const {
    // The field of view is fixed vertically, so only u widens with the aspect: at 800 by 400 the
    // right edge has u = 2 * tan_half_fov_.
    float aspect = static_cast<float>(width) / static_cast<float>(height);
    float u = (2.0f * x / static_cast<float>(width) - 1.0f) * tan_half_fov_ * aspect;
    float v = (1.0f - 2.0f * y / static_cast<float>(height)) * tan_half_fov_;
    *origin = eye_;
    *direction = normalized(forward_ + u * right_ + v * up_);
}

// Expects a unit direction, as intersect_ball solves its quadratic without the squared length.
Hit Scene::intersect(Vector3 origin, Vector3 direction) const {
    const float epsilon = epsilon_;
    Hit hit;
    MeshHit mesh_hit;
    if (mesh_) {
        if (mesh_->bvh->intersect(origin, direction, epsilon, &mesh_hit)) {
            MeshShading shading = mesh_shading(mesh_->mesh, mesh_hit.triangle, mesh_hit.u, mesh_hit.v, direction);
            hit.surface = Surface::mesh;
            hit.distance = mesh_hit.distance;
            hit.point = origin + mesh_hit.distance * direction;
            hit.normal = shading.normal;
            hit.longitude_derivative = shading.derivative;
            hit.has_derivative = shading.has_derivative;
            hit.bump_x = shading.bump_x;
        }
    } else {
        hit = intersect_ball(origin, direction);
    }
    // Floor: the plane y = 0, a large disc.
    if (direction.y < 0.0f && origin.y > 0.0f) {
        float t = -origin.y / direction.y;
        Vector3 p = origin + t * direction;
        // A miss leaves distance at 0, so the surface has to be tested before the distances are
        // compared.
        if (t > epsilon && (hit.surface == Surface::none || t < hit.distance) &&
            p.x * p.x + p.z * p.z < floor_radius_ * floor_radius_) {
            // Starts afresh so that no tangent or bump basis of a farther mesh hit survives in the
            // floor's hit.
            hit = Hit();
            hit.surface = Surface::floor;
            hit.distance = t;
            hit.point = p;
            hit.normal = {0.0f, 1.0f, 0.0f};
        }
    }
    return hit;
}

Hit Scene::intersect_ball(Vector3 origin, Vector3 direction) const {
    const float epsilon = epsilon_;
    Hit hit;
    Vector3 offset = origin - ball_centre_;
    float b = dot(offset, direction);
    float c = dot(offset, offset) - ball_radius_ * ball_radius_;
    // Roots of t * t + 2 * b * t + c = 0. From 5 in front of the centre of a unit ball, b = -5 and
    // c = 24, so the near root is 5 - 1 = 4.
    float discriminant = b * b - c;
    if (discriminant > 0.0f) {
        float root = sqrtf(discriminant);
        float t = -b - root;
        // The near root is behind the start when the ray begins inside the ball, so the far one is
        // tried. A ray leaving the surface outwards has both at or below epsilon and misses.
        if (t <= epsilon) t = -b + root;
        if (t > epsilon) {
            hit.surface = Surface::ball;
            hit.distance = t;
            hit.point = origin + t * direction;
            hit.normal = normalized(hit.point - ball_centre_);
            // Points the way the azimuth in studio grows, about the y axis.
            hit.longitude_derivative =
                ball_radius_ * Vector3{-hit.normal.z, 0.0f, hit.normal.x};
        }
    }
    return hit;
}

Color Scene::floor_colour(Vector3 point) const {
    const float square = square_;
    // Rounds down rather than towards zero, which would join the two squares beside each axis:
    // with squares of 0.5, x = -0.2 falls in square -1.
    int ix = static_cast<int>(floorf(point.x / square));
    int iz = static_cast<int>(floorf(point.z / square));
    // Masking keeps the index at 0 or 1 for negative sums too, where a remainder could be -1.
    float albedo = layout.checker_albedo[(ix + iz) & 1];
    // The ball hides part of the sky: its form factor from a point below it.
    Vector3 to_ball = occluder_centre_ - point;
    float distance_squared = dot(to_ball, to_ball);
    float cosine = std::max(0.0f, to_ball.y) / sqrtf(distance_squared);
    // Stays within 1 on the floor because the occluder's radius never exceeds its centre's height.
    // Right under the unit ball it is 1 and the light is 0.
    float occlusion = distance_squared > 0.0f
                          ? cosine * occluder_radius_ * occluder_radius_ / distance_squared
                          : 0.0f;
    float light = layout.floor_light * (1.0f - occlusion);
    // Fade into the horizon so the floor's edge does not show.
    float fade = smoothstep(layout.floor_fade_start * floor_radius_, floor_radius_,
                            sqrtf(point.x * point.x + point.z * point.z));
    const float* tint = layout.floor_tint;
    Color own = rgb(albedo * light * tint[0], albedo * light * tint[1], albedo * light * tint[2]);
    // The dip keeps the direction just below the horizon, and scaling it by length_unit_ keeps the
    // same angle for a model of any size.
    return mix(own, environment(normalized({point.x, -layout.horizon_dip * length_unit_, point.z})), fade);
}

Color Scene::environment(Vector3 direction) const {
    // An empty map falls back to the studio, as map_lookup would take a remainder by its zero
    // width.
    return map_ && map_->width > 0 ? map_lookup(direction) : studio(direction);
}

Color Scene::studio(Vector3 d) const {
    // Rounding can push a unit vector's y just past 1, where asinf gives no number.
    float y = std::max(-1.0f, std::min(1.0f, d.y));
    float elevation = asinf(y);
    float azimuth = atan2f(d.x, -d.z);
    Color c;
    if (y >= 0.0f) {
        // A dark studio dome, brighter towards the horizon.
        c = mix(layout.sky_horizon, layout.sky_zenith, sqrtf(y));
    } else {
        c = mix(layout.ground_horizon, layout.ground_nadir, sqrtf(-y));
    }
    // A bright, thin horizon line.
    c = c + (layout.horizon_line * expf(-fabsf(y) * layout.horizon_line_sharpness)) * layout.horizon_line_colour;
    for (const SoftBox& box : layout.soft_boxes) {
        // Azimuth lines close up towards the zenith; the cosine turns the difference into an angle
        // across the sky, comparable with half_width.
        float du = wrapped(azimuth - box.azimuth) * cosf(elevation);
        float dv = elevation - box.elevation;
        const float rim = layout.soft_box_rim;
        // The rim straddles the edge: the key light, half_width 0.42, is full up to 0.38, half at
        // 0.42 and gone at 0.46. Where boxes overlap, the later one is mixed over the earlier.
        float w = (1.0f - smoothstep(box.half_width - rim, box.half_width + rim, fabsf(du))) *
                  (1.0f - smoothstep(box.half_height - rim, box.half_height + rim, fabsf(dv)));
        if (w > 0.0f) c = mix(c, box.light, w);
    }
    return c;
}

Color Scene::map_lookup(Vector3 d) const {
    const EnvironmentMap& map = *map_;
    float y = std::max(-1.0f, std::min(1.0f, d.y));
    // -z lands at 0.5, the map's centre, and +x at 0.75.
    float u = 0.5f + atan2f(d.x, -d.z) / (2.0f * pi);
    float v = acosf(y) / pi;
    // Bilinear, wrapping around in u.
    float fx = u * static_cast<float>(map.width) - 0.5f;
    // Texel centres lie at half steps, hence the 0.5. Rows are clamped, not wrapped, since the row
    // past a pole is not the one at the other pole.
    float fy = std::max(0.0f, std::min(v * static_cast<float>(map.height) - 0.5f,
                                       static_cast<float>(map.height - 1)));
    int x0 = static_cast<int>(floorf(fx));
    int y0 = static_cast<int>(floorf(fy));
    float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    auto texel = [&](int x, int row) {
        // fx can reach -0.5, making x0 = -1; adding the width before the second remainder turns
        // that into the last column.
        x = ((x % map.width) + map.width) % map.width;
        row = std::min(row, map.height - 1);
        const float* p = &map.rgb[3 * (static_cast<size_t>(row) * map.width + x)];
        return rgb(p[0], p[1], p[2]);
    };
    Color top = mix(texel(x0, y0), texel(x0 + 1, y0), tx);
    Color bottom = mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), tx);
    return mix(top, bottom, ty);
}

bool load_environment_map(const std::string& path, EnvironmentMap* map, std::string* error) {
    platform::InputFile file;
    std::vector<unsigned char> data;
    // The byte limit bounds the read; the decoder then applies its own limits on width, height and
    // pixels.
    if (!file.open(path, error) || !file.read_all(limits::max_environment_file, &data, error))
        return false;
    const RadianceLimits bounds = {limits::max_environment_width, limits::max_environment_height,
                                   limits::max_environment_pixels};
    return decode_radiance(data.data(), data.size(), bounds, map, error);
}

size_t clear_unusable_light(EnvironmentMap* map) {
    size_t cleared = 0;
    for (float& v : map->rgb) {
        // Not-a-number and infinity fail isfinite. The count is of channel values, so one pixel
        // can add three.
        if (isfinite(v) && v >= 0.0f) continue;
        v = 0.0f;
        ++cleared;
    }
    return cleared;
}

}  // namespace preview

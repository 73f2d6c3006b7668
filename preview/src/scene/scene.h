// The preview scene: a shader ball on a checkered floor under a studio
// environment (built in, or an equirectangular .hdr image), seen by a fixed
// pinhole camera.
#ifndef GLINTWORK_PREVIEW_SCENE_H
#define GLINTWORK_PREVIEW_SCENE_H

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "scene/mesh.h"
#include "scene/radiance.h"
#include "scene/vec.h"

namespace preview {

enum class Surface { none, ball, floor, mesh };

struct Hit {
    Surface surface = Surface::none;
    float distance = 0.0f;
    Vector3 point = {0, 0, 0};
    Vector3 normal = {0, 0, 0};
    // The ball's derivative of position along the longitude: its tangent
    // for anisotropy. Zero at the poles.
    Vector3 longitude_derivative = {0, 0, 0};
    // A mesh hit's dP/du in longitude_derivative, and its bump basis; no
    // derivative list where its triangle has no usable UVs.
    bool has_derivative = true;
    Vector3 bump_x = {1, 0, 0};
};

// An equirectangular environment's image.
using EnvironmentMap = Image;

class Scene {
public:
    Scene();
    // Replaces the studio by an equirectangular map (+y up, the map's
    // centre towards -z, behind the ball as the camera sees it).
    void set_environment_map(EnvironmentMap map);
    // Replaces the ball by a mesh standing on the floor; the camera, the
    // floor and the ray offsets scale with its bounds.
    void set_mesh(std::shared_ptr<const MeshSurface> mesh);
    const MeshSurface* mesh() const { return mesh_.get(); }
    // What the environment image holds; a copy of the scene shares it.
    size_t environment_bytes() const;
    // The environment image; null for the built-in studio.
    const EnvironmentMap* environment_map() const { return map_.get(); }

    // The nearest hit beyond a small offset from the origin.
    Hit intersect(Vector3 origin, Vector3 direction) const;
    Color environment(Vector3 direction) const;
    // The floor's own shading: checker albedo under the studio's light,
    // darkened where the ball hides the sky.
    Color floor_colour(Vector3 point) const;
    // A camera ray through image position (x, y) in pixels from the top left.
    void camera_ray(float x, float y, int width, int height, Vector3* origin,
                    Vector3* direction) const;

    Vector3 ball_centre() const { return ball_centre_; }
    float ball_radius() const { return ball_radius_; }
    float floor_radius() const { return floor_radius_; }

private:
    // The camera, the floor and the ray offset around this centre and radius.
    void place(Vector3 centre, float radius);
    Hit intersect_ball(Vector3 origin, Vector3 direction) const;
    Color studio(Vector3 direction) const;
    Color map_lookup(Vector3 direction) const;

    // From scene_layout.h, placed around the ball or a mesh.
    Vector3 ball_centre_;
    float ball_radius_;
    float floor_radius_;
    float length_unit_;  // every length below is a multiple of it
    float square_;       // of the checker
    float epsilon_;      // rays start this far from their origin
    // What hides the sky from the floor: the ball, or a sphere for a mesh.
    Vector3 occluder_centre_;
    float occluder_radius_;
    Vector3 eye_;
    Vector3 forward_, right_, up_;
    float tan_half_fov_;
    std::shared_ptr<const EnvironmentMap> map_;  // null: the studio
    std::shared_ptr<const MeshSurface> mesh_;
};

// Reads a Radiance .hdr file (a regular file, within the limits in
// limits.h); false with what is wrong in *error.
bool load_environment_map(const std::string& path, EnvironmentMap* map, std::string* error);

// Sets every value of the map that is no light (not a number, infinite or
// negative) to 0, which lights as black, and returns how many there were.
size_t clear_unusable_light(EnvironmentMap* map);

}  // namespace preview

#endif

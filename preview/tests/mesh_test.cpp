// Models: what the loader makes of each format's fixture, the shading state
// at a hit, and what UVs do to the picture.
#include <string.h>
#include <math.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "io/mesh_import.h"
#include "io/model_claims.h"
#include "io/model_reader.h"
#include "options/options.h"
#include "model_fixtures.h"
#include "scratch_folder.h"
#include "render/render.h"
#include "render/shader_library.h"
#include "scene/mesh.h"
#include "scene/scene.h"

namespace preview {
namespace {

namespace fs = std::filesystem;
using fixtures::Format;

// The function-local static loads the shader library on the first call and hands the same function
// out afterwards, so tests that only build or read meshes do not touch the library.
GlintworkFn shader() {
    static GlintworkFn loaded = load_shader_library(default_library_path());
    return loaded;
}

fs::path scratch(const std::string& name) {
    static fixtures::ScratchFolder folder("glintwork-preview-mesh-test");
    return folder / name;
}

// Goes the whole way round: writes the fixture in the given format, then reads it back with
// load_mesh, so a test sees what the loader makes of a real file rather than the MeshData itself.
// The format's extension keeps "cube" in four formats as four files.
std::shared_ptr<const MeshSurface> load(const MeshData& data, Format format, const std::string& name,
                                        const MeshPlacement& placement = MeshPlacement()) {
    fs::path path = scratch(name + fixtures::extension(format));
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
    // function has to return one.
    EXPECT_TRUE(fixtures::write_model(path.string(), data, format));
    return load_mesh(path.string(), placement);
}

// The shading state where a ray from far out along `axis` meets the mesh
// through its centre.
MeshShading shading_towards(const MeshSurface& surface, Vector3 axis, Vector3 offset = {0, 0, 0}) {
    const Mesh& m = surface.mesh;
    // Ten radii out puts the origin outside the model whatever its size. The offset shifts the
    // whole ray sideways without turning it, so a caller can avoid an edge or a vertex, where more
    // than one triangle could be the one hit.
    Vector3 origin = m.centre + offset + 10.0f * m.radius * axis;
    Vector3 direction = -1.0f * axis;
    MeshHit hit;
    EXPECT_TRUE(surface.bvh->intersect(origin, direction, 0.0f, &hit));
    return mesh_shading(m, hit.triangle, hit.u, hit.v, direction);
}

// The tolerance is absolute and applies to each component separately, so it suits vectors of about
// unit size and not lengths of an arbitrary scale.
void expect_near(Vector3 a, Vector3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Carries no state of its own; it only ties the tests below to a Format parameter, and the
// instantiation further down lists the formats they run for.
class EachFormat : public ::testing::TestWithParam<Format> {};

// The expectations are the same for all formats, so a writer or importer that flips an axis,
// reverses V or splits faces differently shows up here. Six faces of two triangles make the 12.
TEST_P(EachFormat, CubeHasItsNormalsAndUTangentOnEveryFace) {
    auto surface = load(fixtures::uv_cube(), GetParam(), "cube");
    const Mesh& m = surface->mesh;
    EXPECT_EQ(m.triangle_count(), 12u);
    EXPECT_EQ(m.triangles_without_uvs, 0u);
    EXPECT_EQ(m.triangles_degenerate_uvs, 0u);
    // Standing on the floor, centred on the y axis.
    expect_near(m.lower, {-1, 0, -1}, 1e-6f);
    // The cube has sides of 2, so standing on y = 0 it reaches y = 2 while x and z run from -1 to
    // 1.
    expect_near(m.upper, {1, 2, 1}, 1e-6f);
    const Vector3 faces[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& n : faces) {
        SCOPED_TRACE(::testing::Message() << n.x << "," << n.y << "," << n.z);
        // Off the diagonal, so the ray meets one triangle's inside.
        Vector3 off = 0.3f * fixtures::cube_u_axis(n) + 0.1f * cross(n, fixtures::cube_u_axis(n));
        MeshShading s = shading_towards(*surface, n, off);
        expect_near(s.normal, n, 1e-5f);
        // ASSERT leaves the test here, because the comparisons below mean nothing without a
        // derivative.
        ASSERT_TRUE(s.has_derivative);
        // The derivative's length depends on how far the UVs stretch over the face, so only its
        // direction is compared. The bump_x below is compared as it comes, which also requires it
        // to have unit length.
        expect_near(normalized(s.derivative), fixtures::cube_u_axis(n), 1e-5f);
        expect_near(s.bump_x, fixtures::cube_u_axis(n), 1e-5f);
    }
}

TEST_P(EachFormat, SphereTangentRunsAlongTheParallels) {
    auto surface = load(fixtures::uv_sphere(32, 16), GetParam(), "sphere");
    const Mesh& m = surface->mesh;
    // Two triangles for each cell of the 32 by 16 grid, 1024 in all; an importer that dropped or
    // merged some of them would change the count.
    EXPECT_EQ(m.triangle_count(), 2u * 32 * 16);
    EXPECT_NEAR(m.radius, 1.0f, 1e-3f);
    // From +z, +x and a point above the equator: dP/du points east.
    const Vector3 axes[3] = {{0, 0, 1}, {1, 0, 0}, normalized({0, 0.5f, 1})};
    // East is the y axis crossed with the viewing axis: y cross z gives (1, 0, 0), y cross x gives
    // (0, 0, -1), and tilting the third axis upwards leaves its east at (1, 0, 0).
    const Vector3 east[3] = {{1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The small offset keeps the ray off the exact axis, where it could run through a vertex
        // or an edge of the grid.
        MeshShading s = shading_towards(*surface, axes[i], {0.013f, 0.007f, 0.0f});
        // The interpolated vertex normal, close to the sphere's own.
        EXPECT_GT(dot(s.normal, axes[i]), 0.995f);
        ASSERT_TRUE(s.has_derivative);
        Vector3 t = normalized(s.derivative);
        // A cell spans 360 / 32 = 11.25 degrees, so a flat triangle's direction is off the true
        // parallel by up to about 5.6 degrees at the cell's ends. A cosine of 0.99 allows about 8
        // degrees, which covers that but not a tangent along the meridian.
        EXPECT_GT(dot(t, east[i]), 0.99f);
    }
}

// Skips the extension's leading dot, so ".obj" becomes "obj": gtest accepts only letters, digits
// and underscores in a parameter's name.
std::string format_name(const ::testing::TestParamInfo<Format>& info) {
    return fixtures::extension(info.param) + 1;
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat,
                         ::testing::Values(Format::obj, Format::ply, Format::gltf, Format::fbx), format_name);

// Each triangle has to be counted as lacking UVs, and the shading state has to say so through
// has_derivative instead of handing on an invented tangent.
TEST(MeshLoad, WithoutUvsTheShaderGetsNoDerivative) {
    auto surface = load(fixtures::without_uvs(fixtures::uv_sphere(16, 8)), Format::obj, "bare");
    EXPECT_EQ(surface->mesh.triangles_without_uvs, surface->mesh.triangle_count());
    EXPECT_FALSE(shading_towards(*surface, {0, 0, 1}, {0.01f, 0.02f, 0}).has_derivative);
}

TEST(MeshLoad, WithoutNormalsTheFaceNormalFacesTheRay) {
    MeshData data = fixtures::uv_sphere(16, 8);
    data.normals.clear();
    auto surface = load(data, Format::obj, "faceted");
    // Rays from opposite sides: whatever way the triangles wind, a normal with a fixed sign rule
    // that ignored the ray could not be relied on to pass both.
    for (Vector3 axis : {Vector3{0, 0, 1}, Vector3{0, 0, -1}}) {
        MeshShading s = shading_towards(*surface, axis, {0.01f, 0.02f, 0});
        const Mesh& m = surface->mesh;
        MeshHit hit;
        // Repeats the ray that shading_towards casts, with the same offset and distance, because
        // that helper does not return which triangle it hit. The two have to stay in step.
        ASSERT_TRUE(surface->bvh->intersect(m.centre + Vector3{0.01f, 0.02f, 0} + 10.0f * axis, -1.0f * axis, 0, &hit));
        // Indices are a flat array of three per triangle, so triangle t owns entries 3t to 3t + 2.
        const uint32_t* i = &m.indices[3 * hit.triangle];
        Vector3 face = normalized(cross(m.positions[i[1]] - m.positions[i[0]], m.positions[i[2]] - m.positions[i[0]]));
        // Compares the line only, since the cross product's sign depends on the winding; the next
        // check settles the side. Its 0.9 leaves room for the tilt of a coarse facet against the
        // axis.
        EXPECT_NEAR(fabsf(dot(s.normal, face)), 1.0f, 1e-6f);
        EXPECT_GT(dot(s.normal, axis), 0.9f);
    }
}

TEST(MeshBuild, DegenerateUvTrianglesFallBackOneByOne) {
    // A good triangle; one whose UVs are all one point; and one of no area
    // (never hit, so not counted), its UVs one point too.
    MeshData d;
    // The three triangles share no vertices, even where positions coincide, so each one can have
    // UVs of its own.
    d.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    // Two floats per vertex: vertex v has its pair at 2v and 2v + 1, and each six numbers here
    // serve one triangle.
    d.uvs = {0, 0, 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    d.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    Mesh m = build_mesh(d, MeshPlacement(), "--mesh: test");
    ASSERT_EQ(m.triangle_count(), 3u);
    EXPECT_EQ(m.triangles_degenerate_uvs, 1u);  // not the one without area
    // The hit at (0.25, 0.25) lies inside the triangle, and the direction looks down on the z = 0
    // plane, so a normal facing the ray is +z. In this triangle u grows from 0 to 1 as x does,
    // which makes dP/du point along +x.
    MeshShading good = mesh_shading(m, 0, 0.25f, 0.25f, {0, 0, -1});
    MeshShading bad = mesh_shading(m, 1, 0.25f, 0.25f, {0, 0, -1});
    ASSERT_TRUE(good.has_derivative);
    expect_near(normalized(good.derivative), {1, 0, 0}, 1e-6f);
    // The neighbour's bad UVs did not cost the first triangle its derivative, and this one still
    // gets a usable normal.
    EXPECT_FALSE(bad.has_derivative);
    expect_near(bad.normal, {0, 0, 1}, 1e-6f);
}

// The message is only a fragment to be found in the refusal; the test checks the prefix naming the
// option and the file separately.
struct BadMesh {
    const char* name;
    MeshData data;
    const char* message;
};

TEST(MeshBuild, RefusesWhatCannotBeTraced) {
    MeshData nan_vertex = fixtures::uv_cube();
    nan_vertex.positions[5].y = NAN;
    MeshData infinite = fixtures::uv_cube();
    infinite.positions[0].x = INFINITY;
    MeshData no_triangles = fixtures::uv_cube();
    no_triangles.indices.clear();
    MeshData bad_index = fixtures::uv_cube();
    bad_index.indices[4] = 1000;
    MeshData one_point;
    one_point.positions = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    one_point.indices = {0, 1, 2};
    MeshData collinear;
    collinear.positions = {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    collinear.indices = {0, 1, 2, 3, 3, 0};
    const BadMesh cases[] = {{"collinear", collinear, "none of its 2 triangles has any area"},
                             {"nan", nan_vertex, "not a finite number"},
                             {"inf", infinite, "not a finite number"},
                             {"empty", no_triangles, "no triangles"},
                             {"index", bad_index, "missing vertex"},
                             {"point", one_point, "one point"}};
    for (const BadMesh& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            build_mesh(c.data, MeshPlacement(), "--mesh: m.obj");
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find("--mesh: m.obj: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    for (float scale : {3e38f, 1e20f, 1e-20f}) {
        MeshPlacement placement;
        placement.scale = scale;
        EXPECT_THROW(build_mesh(fixtures::uv_cube(), placement, "--mesh: m.obj"), UsageError) << scale;
    }
    // As small as is taken, and its triangles' areas are still there to be
    // seen.
    MeshPlacement tiny;
    tiny.scale = 6e-7f;
    EXPECT_EQ(build_mesh(fixtures::uv_cube(), tiny, "--mesh: m.obj").triangle_count(), 12u);
}

// OBJ text, and the line whose vertex coordinate is refused (0: none).
struct ObjText {
    const char* text;
    int refused_line;
};

TEST(ObjNumbers, RefusesAVertexCoordinateThatIsNotAFiniteNumber) {
    const ObjText cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 nan\nf 1 2 3\n", 3},
        {"v nan 0 0\n", 1},
        {"v 1 -inf 0\n", 1},
        {"v 1 0 NaN", 1},
        {"v 1 0 1e999\n", 1},
        {"v 0 0 0\r\n\tv\t1 2 infinity\r\n", 2},
        {"# nan\nvn nan 0 0\nvt inf 0\ng nan\nv 0 0 0 # nan\nv 1 2 3 0.5 0.5 0.5\n", 0},
        {"v 1e38 -0 .5\nv 1 2 3\n", 0},
        {"vnan 1 2 3\n", 0},
        // Assimp joins a line ending in a backslash to the next, and ends
        // one at \r and \f (and \0) too.
        {"v 0 0 0\nv 1 2 \\\n  nan\n", 3},
        {"v 1 2 \\\r\n1e999\n", 2},
        {"f 1 2 3\rv 0 nan 0\n", 1},
        {"# a comment\fv inf 0 0\n", 1},
        {"# a comment \\\nv nan 0 0\n", 0},
        {"v 1 0 \\ nan\nv 0 0 0\n", 1},
    };
    for (const ObjText& c : cases) {
        std::string text = c.text;
        // Whole, and a byte at a time: a word may span two pieces.
        for (size_t piece : {text.size(), size_t(1)}) {
            SCOPED_TRACE(::testing::Message() << text << " in pieces of " << piece);
            ObjNumberCheck check("--mesh: m.obj");
            try {
                // With a piece of 1 the checker has to carry the word, the line count and a
                // pending backslash from one call to the next; std::min guards the last piece.
                for (size_t at = 0; at < text.size(); at += piece)
                    check.feed(reinterpret_cast<const unsigned char*>(text.data()) + at,
                               std::min(piece, text.size() - at));
                // Some cases end without a line break, such as "v 1 0 NaN": only this call tells
                // the checker that the text, and with it the last word, is over.
                check.finish();
                // Got here without a refusal, which is right only for the cases marked 0.
                EXPECT_EQ(c.refused_line, 0) << "accepted";
            } catch (const UsageError& e) {
                std::string line = "--mesh: m.obj: line " + std::to_string(c.refused_line) + ": ";
                EXPECT_EQ(std::string(e.what()).rfind(line, 0), 0u) << e.what();
                EXPECT_NE(std::string(e.what()).find("is not a finite number"), std::string::npos) << e.what();
            }
        }
    }
}

// Scaled by 0.5, the legs of 4 and 1 become 2 and 0.5. Turned about z, the long leg lies along x,
// from -2 to 0, and is then centred to run from -1 to 1 with the lowest point at y = 0. Standing
// the model on the floor before turning it would give another lower corner.
TEST(MeshBuild, PlacementTurnsAndScalesBeforeStandingOnTheFloor) {
    MeshData tall;
    tall.positions = {{0, 0, 0}, {0, 4, 0}, {1, 0, 0}};
    tall.indices = {0, 1, 2};
    MeshPlacement p;
    p.scale = 0.5f;
    p.rotate_degrees = {0, 0, 90};  // about z: +y turns to -x
    Mesh m = build_mesh(tall, p, "--mesh: t");
    expect_near(m.upper - m.lower, {2.0f, 0.5f, 0.0f}, 1e-6f);
    expect_near(m.lower, {-1.0f, 0.0f, 0.0f}, 1e-6f);
    p.rotate_degrees = {0, 90, 0};  // about y: +x turns to -z
    m = build_mesh(tall, p, "--mesh: t");
    expect_near(m.upper - m.lower, {0.0f, 2.0f, 0.5f}, 1e-6f);
}

// Renders of a sphere model lit by one small bright patch of an otherwise
// black environment.
RenderResult render_sphere(const MeshData& data, const std::string& name, float anisotropy) {
    Scene scene;
    EnvironmentMap map;
    map.width = 128;
    map.height = 64;
    // Three floats per texel, row after row, all black to begin with. The lit patch is 6 by 6
    // texels, as wide as it is high, so a long streak in the picture comes from the shading and
    // not from the light's shape.
    map.rgb.assign(static_cast<size_t>(map.width) * map.height * 3, 0.0f);
    // Behind the camera, a little up and to the side: its highlight lies
    // inside the sphere's outline, above the floor's reflection.
    for (int y = 24; y < 30; ++y)
        for (int x = 114; x < 120; ++x)
            for (int c = 0; c < 3; ++c) map.rgb[3 * (static_cast<size_t>(y) * map.width + x) + c] = 400.0f;
    scene.set_environment_map(std::move(map));
    scene.set_mesh(load(data, Format::obj, name));
    RenderSettings s;
    s.width = 128;
    s.height = 96;
    s.pixel_samples = 1;
    s.threads = 4;
    // The defaults come first, as this assignment replaces the whole set; the changes below would
    // be lost in the other order.
    s.params = default_shader_params();
    s.params.spread = 60;
    s.params.samples = 64;
    // The one setting that differs between calls, so differences between two renders come from it
    // or from the model's UVs.
    s.params.anisotropy = anisotropy;
    return render(scene, shader(), s);
}

// The highlight's elongation (major over minor axis) and its major axis'
// angle in degrees, from the second moments of the pixels above a share of
// the brightest one.
struct Elongation {
    double ratio, angle;
};
// Two passes over the picture: the first finds the brightest value on the mesh, the second gathers
// the pixels above 0.3 of it. Each such pixel counts the same whatever its brightness, so the
// result describes the highlight's outline and not its peak.
Elongation highlight_shape(const RenderResult& r) {
    const Image& im = r.image;
    // Only pixels wholly covered by the mesh count; those at the outline mix in the background and
    // would pull on the shape.
    auto on_mesh = [&](int x, int y) { return r.ball_coverage[static_cast<size_t>(y) * im.width + x] >= 1.0f; };
    double brightest = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (on_mesh(x, y)) brightest = std::max(brightest, static_cast<double>(im.pixel(x, y)[1]));
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (on_mesh(x, y) && im.pixel(x, y)[1] > 0.3 * brightest) {
                n += 1;
                sx += x;
                sy += y;
                sxx += double(x) * x;
                syy += double(y) * y;
                sxy += double(x) * y;
            }
    // With nothing lit on the mesh n is 0 and the results become NaN, which fails the callers'
    // comparisons instead of passing them.
    double mx = sx / n, my = sy / n;
    double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    // Mean plus and minus spread are the two eigenvalues of the covariance matrix, the variances
    // along the highlight's own axes. With cxx = 9, cyy = 1 and cxy = 0 the mean is 5 and the
    // spread 4, giving 9 and 1: a ratio of 3 at 0 degrees.
    double mean = 0.5 * (cxx + cyy), spread = sqrt(0.25 * (cxx - cyy) * (cxx - cyy) + cxy * cxy);
    // The floor keeps a highlight one pixel thin, or rounding slightly below zero, from dividing
    // by zero or taking the root of a negative number.
    double major = mean + spread, minor = std::max(mean - spread, 1e-9);
    return {sqrt(major / minor), 0.5 * atan2(2 * cxy, cxx - cyy) * 180.0 / 3.141592653589793};
}

TEST(MeshRender, TurningTheUvsTurnsTheStreaks) {
    MeshData sphere = fixtures::uv_sphere(96, 48);
    Elongation along = highlight_shape(render_sphere(sphere, "streaks", 0.9f));
    Elongation turned = highlight_shape(render_sphere(fixtures::turned_uvs(sphere), "turned", 0.9f));
    // The control: without anisotropy the highlight has to be nearly round, or the stretching
    // measured in the other two could come from the sphere or the light.
    Elongation round = highlight_shape(render_sphere(sphere, "round", 0.0f));
    EXPECT_LT(round.ratio, 1.3);
    // A clear elongation is needed before the angles are compared, as the major axis of a nearly
    // round shape is mostly noise.
    EXPECT_GT(along.ratio, 2.0);
    EXPECT_GT(turned.ratio, 2.0);
    // Each angle lies between -90 and 90 and names an axis without a direction, so 180 apart means
    // the same axis and folds to 0. Axes at 80 and -10 degrees differ by 90, and so do axes at -80
    // and 10.
    double turn = fmod(fabs(along.angle - turned.angle), 180.0);
    EXPECT_NEAR(turn, 90.0, 15.0) << along.angle << " against " << turned.angle;
}

TEST(MeshRender, WithoutUvsExactlyAsWithUvsAtAnisotropyZero) {
    MeshData sphere = fixtures::uv_sphere(24, 12);
    RenderResult flat = render_sphere(sphere, "plain", 0.0f);
    // Asks for an anisotropy of 0.9 that the missing UVs have to cancel. The comparison is exact,
    // value for value, so even a slight leftover of the setting would show.
    RenderResult bare = render_sphere(fixtures::without_uvs(sphere), "bare-render", 0.9f);
    RenderResult streaked = render_sphere(sphere, "streaked", 0.9f);
    EXPECT_EQ(bare.image.rgb, flat.image.rgb);
    EXPECT_NE(streaked.image.rgb, flat.image.rgb);  // the comparison can see anisotropy
}

// The same model in any unit renders the same image: every length of the
// scene (the camera, the floor and its fade, the ray offsets) follows the
// model's size. Only float rounding may differ: a few pixels where the
// checker's edge falls, nothing across the image.
// From end to end of the radii the preview takes, with and without
// anisotropy.
TEST(MeshRender, OneLookAtEveryScale) {
    for (float anisotropy : {0.0f, 0.7f}) {
        SCOPED_TRACE(anisotropy);
        auto render_at = [&](float scale) {
            MeshData sphere = fixtures::uv_sphere(24, 12);
            for (Vector3& v : sphere.positions) v = scale * v;
            Scene scene;
            scene.set_mesh(load(sphere, Format::obj, "scale-" + std::to_string(scale)));
            RenderSettings s;
            s.width = 96;
            s.height = 72;
            s.pixel_samples = 1;
            s.threads = 4;
            s.params = default_shader_params();
            s.params.spread = 10;
            s.params.anisotropy = anisotropy;
            return render(scene, shader(), s).image;
        };
        const Image unit = render_at(1.0f);
        for (float scale : {1.001e-6f, 0.001f, 0.01f, 0.1f, 1000.0f, 0.999e8f}) {
            SCOPED_TRACE(scale);
            const Image other = render_at(scale);
            ASSERT_EQ(other.rgb.size(), unit.rgb.size());
            double total = 0.0;
            size_t far_off = 0;
            for (size_t i = 0; i < unit.rgb.size(); ++i) {
                double d = fabs(static_cast<double>(other.rgb[i]) - unit.rgb[i]);
                total += d;
                if (d > 0.05) ++far_off;
            }
            EXPECT_LT(total / unit.rgb.size(), 2e-3);
            EXPECT_LT(far_off, unit.rgb.size() / 100);
        }
    }
}

TEST(MeshRender, SameImageForAnyThreadCount) {
    Scene scene;
    scene.set_mesh(load(fixtures::uv_sphere(24, 12), Format::obj, "threads"));
    RenderSettings s;
    s.width = 40;
    s.height = 30;
    // More than one sample per pixel, so that random numbers tied to a thread or to the order of
    // work would change the picture.
    s.pixel_samples = 2;
    s.params = default_shader_params();
    s.params.spread = 15;
    s.params.anisotropy = 0.7f;
    s.threads = 1;
    RenderResult one = render(scene, shader(), s);
    s.threads = 6;
    // Exact equality: a value may depend on its pixel but not on which thread rendered it or when.
    EXPECT_EQ(render(scene, shader(), s).image.rgb, one.image.rgb);
}

}  // namespace
// Copies of one triangle are traced once (a stack of 2 M of them had every
// ray near it walk them all: minutes a ray); the hits name the mesh's own
// triangles.
TEST(MeshBvhWalk, CopiesOfATriangleAreTracedOnce) {
    Mesh copies;
    copies.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    for (int i = 0; i < 1000; ++i) copies.indices.insert(copies.indices.end(), {0, 1, 2});
    copies.indices.insert(copies.indices.end(), {2, 0, 1});  // the same points, listed otherwise
    copies.indices.insert(copies.indices.end(), {3, 4, 5});
    MeshBvh bvh(copies);
    EXPECT_EQ(bvh.repeated_triangles(), 1000u);
    MeshHit hit;
    ASSERT_TRUE(bvh.intersect({0.2f, 0.2f, -1}, {0, 0, 1}, 0, &hit));
    EXPECT_EQ(hit.triangle, 0u);
    ASSERT_TRUE(bvh.intersect({5.2f, 0.2f, -1}, {0, 0, 1}, 0, &hit));
    EXPECT_EQ(hit.triangle, 1001u);
    EXPECT_FALSE(bvh.intersect({0.8f, 0.8f, -1}, {0, 0, 1}, 0, &hit));

}

// Triangles over one another that are not copies: within 1/65536 of the
// model's size they are traced once; spread wider, a ray's walk stops after
// walk_limit of them. Either way a ray still hits the stack, and a model
// of no such triangles is traced as it is.
struct StackCase {
    const char* name;
    size_t triangles;
    float jitter;
    size_t near, stopped_after;
};

class MeshBvhStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(MeshBvhStack, IsTracedWithinItsBound) {
    const StackCase& c = GetParam();
    Mesh mesh = build_mesh(fixtures::stacked_triangles(c.triangles, c.jitter), MeshPlacement(), "stack");
    MeshBvh bvh(mesh);
    EXPECT_EQ(bvh.repeated_triangles(), 0u);
    EXPECT_EQ(bvh.near_triangles(), c.near);
    EXPECT_EQ(bvh.walks_stopped_after(), c.stopped_after);
    // Square onto the stack's middle (it stands upright once placed): the
    // nearest of those walked; away from it, nothing.
    MeshHit hit;
    Vector3 middle = (1.0f / 3.0f) * (mesh.positions[0] + mesh.positions[1] + mesh.positions[2]);
    Vector3 front = {middle.x, middle.y, mesh.upper.z + 1};
    ASSERT_TRUE(bvh.intersect(front, {0, 0, -1}, 0, &hit));
    EXPECT_LT(hit.triangle, c.triangles);
    EXPECT_NEAR(hit.distance, front.z - middle.z, 4 * c.jitter + 1e-4f);
    EXPECT_FALSE(bvh.intersect(front, {0, 0, 1}, 0, &hit));
    EXPECT_EQ(stacked_triangles_notice(bvh).empty(), c.near == 0 && c.stopped_after == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeshBvhStack,
                         ::testing::Values(StackCase{"near", 2000, 1e-6f, 1999, 0},
                                           StackCase{"spread", 2000, 1e-2f, 0, walk_limit},
                                           StackCase{"one_too_many", walk_limit + 1, 1e-2f, 0, walk_limit},
                                           StackCase{"as_many_as_walked", walk_limit, 1e-2f, 0, 0}),
                         [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

TEST(MeshBvhStack, AModelOfNoneIsTracedAsItIs) {
    Mesh sphere = build_mesh(fixtures::uv_sphere(48, 24), MeshPlacement(), "sphere");
    MeshBvh bvh(sphere);
    EXPECT_EQ(bvh.near_triangles(), 0u);
    EXPECT_EQ(bvh.walks_stopped_after(), 0u);
    EXPECT_EQ(stacked_triangles_notice(bvh), "");
}

}  // namespace preview

// The server with the model reader's child process: a model that crashes
// the reader ends only that child.
#include "server_fixture.h"

#include "scene/mesh.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace server_tests {
namespace {

// A model that crashes Assimp ends only the child that read it.
TEST_F(Server, AModelThatCrashesTheReaderGets400AndTheServerServesOn) {
    std::ofstream(dir_ / "models" / "empty-face.ply", std::ios::binary) << fixtures::ply_with_an_empty_face();
    start();
    for (int round = 0; round < 2; ++round) {
        auto bad = render("width=8&height=6&spp=1&mesh=empty-face.ply");
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400);
        // Assimp's failed assertion aborts, named alike on every system.
        EXPECT_EQ(bad->body, "--mesh: empty-face.ply: the model reader crashed (signal 6)\n") << bad->body;
#ifndef _WIN32
        // The child was waited for: none is left, not even a zombie.
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
#endif
        auto good = render("width=8&height=6&spp=1&mesh=cube.ply");
        ASSERT_TRUE(good);
        EXPECT_EQ(good->status, 200) << good->body;
    }
}

// A model that takes more memory than the reader may have is refused with
// the limit named, and the server serves on.
TEST_F(Server, AModelPastTheReadersMemoryGets400NamingTheLimit) {
    std::ofstream(dir_ / "models" / "materials.obj", std::ios::binary) << fixtures::obj_of_materials(3000);
    unsigned long long memory = preview::model_reader_memory();
    preview::set_model_reader_memory(64ull << 20);
    start();
    auto bad = render("width=8&height=6&spp=1&mesh=materials.obj");
    preview::set_model_reader_memory(memory);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    // Named as the page lists it, not by its path on the server.
    EXPECT_EQ(bad->body, "--mesh: materials.obj: the model reader used more than its 64 MiB\n") << bad->body;
    auto good = render("width=8&height=6&spp=1&mesh=cube.ply");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200) << good->body;
}

// The claims check runs in the reader child, not in the server before it:
// a glTF whose refused claim comes after millions of nodes gets the claim's
// message, and where the check's hold of those nodes is more than the
// reader may have, the limit's.
TEST_F(Server, AModelsClaimsAreCheckedUnderTheReadersLimits) {
    std::string gltf = fixtures::gltf_claiming_past_its_buffer(3000000);
    std::ofstream(dir_ / "models" / "nodes.gltf", std::ios::binary) << gltf;
    std::ofstream(dir_ / "models" / "more-nodes.gltf", std::ios::binary) << gltf;
    start();
    auto claimed = render("width=8&height=6&spp=1&mesh=nodes.gltf");
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->status, 400);
    EXPECT_EQ(claimed->body, "--mesh: nodes.gltf: its glTF buffer 0 claims 1000 bytes, more than the 36 it has\n");
    unsigned long long memory = preview::model_reader_memory();
    preview::set_model_reader_memory(64ull << 20);
    auto bounded = render("width=8&height=6&spp=1&mesh=more-nodes.gltf");
    preview::set_model_reader_memory(memory);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->status, 400);
    EXPECT_EQ(bounded->body, "--mesh: more-nodes.gltf: the model reader used more than its 64 MiB\n");
}

// The command line's notice of triangles over one another comes with the
// image, for the page to show; a model of none has none.
TEST_F(Server, TrianglesOverOneAnotherComeWithTheNotice) {
    ASSERT_TRUE(fixtures::write_model((dir_ / "models" / "stack.ply").string(), fixtures::stacked_triangles(2000, 1e-2f),
                                      fixtures::Format::ply));
    start();
    auto stacked = render("width=8&height=6&spp=1&mesh=stack.ply");
    ASSERT_TRUE(stacked);
    EXPECT_EQ(stacked->status, 200) << stacked->body;
    EXPECT_EQ(stacked->get_header_value("X-Notice"),
              "a ray meets more than 64 of its triangles lying over one another, so each ray stops once it has met "
              "65 and hits the nearest of those, which may miss a nearer one");
    auto plain = render("width=8&height=6&spp=1&mesh=cube.ply");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200) << plain->body;
    EXPECT_FALSE(plain->has_header("X-Notice"));
}

}  // namespace
}  // namespace server_tests

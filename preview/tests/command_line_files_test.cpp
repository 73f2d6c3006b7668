// The real program with the files it reads and writes beyond PNG: OpenEXR
// out and in, environments, models and the files they name.
#include "program_fixture.h"

namespace program_tests {
namespace {

// Renders the same look in both precisions, reads the header with OpenEXR itself, then lights a
// second render with the file just written.
TEST_F(PreviewProgram, ExrOutputKeepsTheSettingsInItsHeaderAndReadsBackAsAnEnvironment) {
    fixtures::write_model(file("cube.obj").string(), fixtures::uv_cube(), fixtures::Format::obj);
    const char* precisions[2] = {"half", "float"};
    for (int full = 0; full < 2; ++full) {
        SCOPED_TRACE(precisions[full]);
        std::vector<std::string> args = {"--width", "20", "--height", "10", "--spp", "2", "--spread", "7.5",
                                         "--tint", "1,0.5,0.25", "--mesh", file("cube.obj").string(),
                                         "--mesh-rotate", "10,20,30", "-o", file("out.exr").string()};
        if (full) args.push_back("--exr-float");
        ProgramRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Imf::InputFile exr(file("out.exr").string().c_str());
        const Imf::Header& h = exr.header();
        // The data window's maximum is inclusive, so 20 by 10 pixels end at 19 and 9.
        EXPECT_EQ(h.dataWindow().max.x, 19);
        EXPECT_EQ(h.dataWindow().max.y, 9);
        EXPECT_EQ(h.channels().findChannel("G")->type, full ? Imf::FLOAT : Imf::HALF);
        // 7.5, like the tint's 0.5 and 0.25, is exact in binary, so plain equality holds.
        EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("glintwork.spread").value(), 7.5f);
        // Not given on the command line: settings left at their defaults are written too.
        EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("glintwork.samples").value(), 16);
        EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("glintwork.spp").value(), 2);
        EXPECT_EQ(h.typedAttribute<Imf::V3fAttribute>("glintwork.tint").value(), Imath::V3f(1, 0.5f, 0.25f));
        EXPECT_EQ(h.typedAttribute<Imf::V3fAttribute>("glintwork.mesh_rotate").value(), Imath::V3f(10, 20, 30));
        EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("glintwork.mesh").value(), file("cube.obj").string());
        EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("glintwork.environment").value(), "studio");
        r = run({"--width", "8", "--height", "6", "--env", file("out.exr").string(), "-o", file("lit.png").string()});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// Values of an environment that are no light (not a number, infinite,
// negative) light as black, and one notice line says how many there were;
// a clean environment gets none.
TEST_F(PreviewProgram, AnEnvironmentsValuesThatAreNoLightAreNamedAndLightAsBlack) {
    // Written with OpenEXR itself: the preview's writer keeps such values out.
    auto write_sky = [](const fs::path& path, const std::vector<float>& rgb) {
        // Eight by four pixels, three floats each, which is the 96 values of sky below.
        Imf::Header header(8, 4);
        const char* names[] = {"R", "G", "B"};
        Imf::FrameBuffer frame;
        for (int c = 0; c < 3; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
            // The values are interleaved: channel c starts c floats in, the next pixel is 12 bytes
            // on and the next row 96. The const_cast is there because Slice takes a plain char*,
            // though writing a file just reads from it.
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, const_cast<char*>(reinterpret_cast<const char*>(rgb.data() + c)),
                                              3 * sizeof(float), 3 * sizeof(float) * 8));
        }
        Imf::OutputFile out(path.string().c_str(), header);
        out.setFrameBuffer(frame);
        out.writePixels(4);
    };
    std::vector<float> sky(8 * 4 * 3, 1.0f);
    write_sky(file("clean.exr"), sky);
    // Three kinds of bad value in three pixels and channels: index 0 is red of pixel 0, 5 is blue
    // of pixel 1 and 10 is green of pixel 3.
    sky[0] = NAN;
    sky[5] = INFINITY;
    sky[10] = -2.0f;
    write_sky(file("odd.exr"), sky);
    ProgramRun r = run({"--width", "8", "--height", "6", "--env", file("odd.exr").string(), "-o", file("odd.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("notice: " + file("odd.exr").string() + ": 3 values are no light"), std::string::npos) << r.err;
    // The first newline is also the last character, so there is exactly one line. Empty output
    // would pass this too, as npos equals size() - 1 there; the check before it rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    r = run({"--width", "8", "--height", "6", "--env", file("clean.exr").string(), "-o", file("clean.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A FIFO a model names (an OBJ's material library, a glTF's buffer) is
// refused at once, as the model itself would be, instead of holding the
// reader until its time limit: the OBJ reads without its materials, the glTF
// is refused naming the FIFO. The bound is generous; the hang was 120 s.
TEST_F(PreviewProgram, AFifoAModelNamesIsRefusedAtOnce) {
    fixtures::write_model(file("plain.obj").string(), fixtures::uv_cube(), fixtures::Format::obj);
    std::ifstream plain(file("plain.obj"));
    std::string obj((std::istreambuf_iterator<char>(plain)), std::istreambuf_iterator<char>());
    write_file(file("piped.obj"), "mtllib pipe.mtl\n" + obj);
    // Nobody writes to this FIFO, so a plain open for reading would block.
    ASSERT_EQ(mkfifo(file("pipe.mtl").c_str(), 0600), 0);
    fixtures::write_model(file("inline.gltf").string(), fixtures::uv_cube(), fixtures::Format::gltf);
    std::ifstream inline_file(file("inline.gltf"));
    std::string gltf((std::istreambuf_iterator<char>(inline_file)), std::istreambuf_iterator<char>());
    // The model is written with its buffer inline as a data URI, which is swapped for the FIFO's
    // name. The search from uri + 7 skips the seven characters of "uri":" and finds the quote that
    // closes the value.
    size_t uri = gltf.find("\"uri\":\"data:");
    ASSERT_NE(uri, std::string::npos);
    gltf.replace(uri, gltf.find('"', uri + 7) + 1 - uri, "\"uri\":\"pipe.bin\"");
    write_file(file("piped.gltf"), gltf);
    ASSERT_EQ(mkfifo(file("pipe.bin").c_str(), 0600), 0);

    // The clock covers both runs, so together they must stay under the bound.
    auto begin = std::chrono::steady_clock::now();
    ProgramRun r = run({"--width", "16", "--height", "12", "--mesh", file("piped.obj").string(), "-o",
                        file("obj.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"--width", "16", "--height", "12", "--mesh", file("piped.gltf").string(), "-o", file("gltf.png").string()});
    // The buffer holds the geometry, so unlike the OBJ's materials it can't be left out.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("pipe.bin: is a FIFO, not a regular file"), std::string::npos) << r.err;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 20.0);
}

// The claims check runs in the reader child, under its limits: a glTF whose
// refused claim comes after millions of nodes is refused with the claim, and
// where the check's hold of those nodes is more than the reader may have,
// with the limit named, as a model Assimp would fill memory with.
TEST_F(PreviewProgram, AModelsClaimsAreCheckedUnderTheReadersLimits) {
    write_file(file("nodes.gltf"), fixtures::gltf_claiming_past_its_buffer(3000000));
    const std::string where = "glintwork-preview: --mesh: " + file("nodes.gltf").string() + ": ";
    ProgramRun r = run({"--width", "16", "--height", "12", "--mesh", file("nodes.gltf").string(), "-o",
                        file("nodes.png").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, where + "its glTF buffer 0 claims 1000 bytes, more than the 36 it has\n");
    r = run({"--width", "16", "--height", "12", "--mesh", file("nodes.gltf").string(), "--mesh-memory", "0.0625",
             "-o", file("nodes.png").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, where + "the model reader used more than its 64 MiB\n");
    EXPECT_FALSE(fs::exists(file("nodes.png")));
}

// 20,000 triangles over one another, each point moved by up to 1e-6: every
// ray near them walked them all (4.3 s at the default settings on 4 threads,
// 68 s at 200,000), until they were traced once, with a notice.
TEST_F(PreviewProgram, TrianglesOverOneAnotherAreTracedOnceWithANotice) {
    ASSERT_TRUE(fixtures::write_model(file("stack.ply").string(), fixtures::stacked_triangles(20000, 1e-6f),
                                      fixtures::Format::ply));
    ProgramRun r = run({"--mesh", file("stack.ply").string(), "-o", file("stack.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("glintwork-preview: notice: " + file("stack.ply").string() +
                         ": 19999 of its triangles lie over one before them (their points within 1/65536 of its "
                         "size), and are traced once\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(file("stack.png")));
}

// Two spheres that differ just in having UVs, so the notice can be put down to their absence.
TEST_F(PreviewProgram, AModelWithoutUvsGetsOneNoticeLine) {
    fixtures::write_model(file("bare.ply").string(), fixtures::without_uvs(fixtures::uv_sphere(12, 6)),
                          fixtures::Format::ply);
    fixtures::write_model(file("sphere.ply").string(), fixtures::uv_sphere(12, 6), fixtures::Format::ply);
    ProgramRun bare = run({"--width", "16", "--height", "12", "--mesh", file("bare.ply").string(), "-o",
                           file("bare.png").string()});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.err.find("notice: " + file("bare.ply").string() + " has no UVs"), std::string::npos) << bare.err;
    EXPECT_EQ(bare.err.find('\n'), bare.err.size() - 1) << bare.err;
    ProgramRun mapped = run({"--width", "16", "--height", "12", "--mesh", file("sphere.ply").string(), "-o",
                             file("sphere.png").string()});
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_EQ(mapped.err, "");
}

TEST_F(PreviewProgram, TheKnobGeneratorWritesAModelThePreviewRenders) {
    for (const char* name : {"knob.obj", "knob.ply", "knob.glb"}) {
        ASSERT_EQ(system(("\"" KNOB_PROGRAM "\" \"" + file(name).string() + "\" 24 8").c_str()), 0) << name;
        ProgramRun r = run({"--width", "24", "--height", "18", "--anisotropy", "0.8", "--spread", "20", "--mesh",
                            file(name).string(), "-o", file(std::string(name) + ".png").string()});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;  // every triangle that can be hit has UVs
    }
    EXPECT_EQ(read_file(file("knob.ply")).rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
    EXPECT_NE(system(("\"" KNOB_PROGRAM "\" \"" + file("knob.stl").string() + "\" 2>/dev/null").c_str()), 0);
}


}  // namespace
}  // namespace program_tests

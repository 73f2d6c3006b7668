// The real program: its files, its exit status and its messages.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <gtest/gtest.h>

#include "exr_file.h"
#include "model_fixtures.h"
#include "stb_image.h"
#include "stb_image_write.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct ProgramRun {
    int status;
    std::string err;
};

class PreviewProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / ("glintwork-preview-test-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    fs::path file(const std::string& name) const { return dir_ / name; }

    ProgramRun run(const std::vector<std::string>& arguments) const {
        std::string command = "\"" PREVIEW_PROGRAM "\"";
        for (const std::string& a : arguments) command += " \"" + a + "\"";
        fs::path err = dir_ / "stderr.txt";
        command += " 2>\"" + err.string() + "\"";
#if defined(_WIN32)
        command = "\"" + command + "\"";  // cmd.exe strips one pair of quotes
#endif
        int status = system(command.c_str());
#if !defined(_WIN32)
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        ProgramRun r{status, read_file(err)};
        fs::remove(err);
        return r;
    }

    fs::path dir_;
};

TEST_F(PreviewProgram, WritesAPngOfTheRequestedSizeAndSaysNothing) {
    ProgramRun r = run({"--width", "40", "--height", "30", "--spp", "1", "-o", file("ball.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar off a terminal
    int w = 0, h = 0, channels = 0;
    ASSERT_TRUE(stbi_info(file("ball.png").string().c_str(), &w, &h, &channels));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PreviewProgram, ThreadCountDoesNotChangeTheBytes) {
    std::vector<std::string> scene = {"--width", "64", "--height", "48", "--spp", "3",
                                      "--spread", "20", "--anisotropy", "0.5", "--rotation", "30"};
    for (const char* threads : {"1", "3", "8"}) {
        std::vector<std::string> args = scene;
        args.insert(args.end(), {"--threads", threads, "-o", file(std::string(threads) + ".png").string()});
        ASSERT_EQ(run(args).status, 0);
        args.back() = file(std::string(threads) + ".hdr").string();
        ASSERT_EQ(run(args).status, 0);
    }
    EXPECT_EQ(read_file(file("1.png")), read_file(file("3.png")));
    EXPECT_EQ(read_file(file("1.png")), read_file(file("8.png")));
    EXPECT_EQ(read_file(file("1.hdr")), read_file(file("8.hdr")));
}

TEST_F(PreviewProgram, ReadsAnEnvironmentFileAndWritesLinearHdr) {
    // A uniform environment: with no reflection depth the ball shows it.
    std::vector<float> grey(16 * 8 * 3, 0.0f);
    for (size_t i = 0; i < grey.size(); i += 3) {
        grey[i] = 2.0f;
        grey[i + 1] = 1.0f;
        grey[i + 2] = 0.5f;
    }
    ASSERT_TRUE(stbi_write_hdr(file("sky.hdr").string().c_str(), 16, 8, 3, grey.data()));
    ProgramRun r = run({"--width", "32", "--height", "24", "--spp", "1", "--max-depth", "0", "--env",
                 file("sky.hdr").string(), "-o", file("out.hdr").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    int w, h, channels;
    float* pixels = stbi_loadf(file("out.hdr").string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    const float* centre = pixels + 3 * (h / 2 * w + w / 2);  // on the ball
    EXPECT_NEAR(centre[0], 2.0f, 0.02f);
    EXPECT_NEAR(centre[1], 1.0f, 0.01f);
    EXPECT_NEAR(centre[2], 0.5f, 0.01f);
    stbi_image_free(pixels);
}

TEST_F(PreviewProgram, SweepMakesOneCaptionedTilePerValue) {
    ProgramRun r = run({"--width", "48", "--height", "36", "--spp", "1", "--sweep", "spread=0,10,30,60,90",
                 "-o", file("sheet.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    int w, h, channels;
    unsigned char* pixels = stbi_load(file("sheet.png").string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    // Four to a row, two rows, each tile with a caption band below it.
    EXPECT_EQ(w, 4 * 48);
    int band = h / 2 - 36;
    EXPECT_GE(band, 18);
    // The caption is light text on the dark band; the sheet's empty place
    // (the eighth tile) stays dark.
    auto brightest = [&](int x0, int y0, int x1, int y1) {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, int(pixels[3 * (y * w + x) + 1]));
        return best;
    };
    EXPECT_GT(brightest(0, 36, 48, 36 + band), 200);
    EXPECT_LT(brightest(3 * 48, h / 2, w, h), 40);
    stbi_image_free(pixels);
}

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
        EXPECT_EQ(h.dataWindow().max.x, 19);
        EXPECT_EQ(h.dataWindow().max.y, 9);
        EXPECT_EQ(h.channels().findChannel("G")->type, full ? Imf::FLOAT : Imf::HALF);
        EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("glintwork.spread").value(), 7.5f);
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
    ASSERT_EQ(system(("\"" KNOB_PROGRAM "\" \"" + file("knob.obj").string() + "\" 24 8").c_str()), 0);
    ProgramRun r = run({"--width", "24", "--height", "18", "--anisotropy", "0.8", "--spread", "20", "--mesh",
                        file("knob.obj").string(), "-o", file("knob.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // every triangle that can be hit has UVs
}

struct BadInput {
    std::vector<std::string> arguments;  // "@" stands for the test's directory
    std::string named;                   // what the message must name
};

void PrintTo(const BadInput& c, std::ostream* os) {
    for (const std::string& a : c.arguments) *os << a << ' ';
}

class PreviewBadInput : public PreviewProgram, public ::testing::WithParamInterface<BadInput> {
protected:
    // Models and images that must be refused, beside one that reads.
    void write_bad_models() {
        fixtures::MeshData cube = fixtures::uv_cube();
        fixtures::write_model(file("cube.obj").string(), cube, fixtures::Format::obj);
        write_file(file("points.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
        write_file(file("nan.obj"), "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
        write_file(file("overflow.ply"),
                   "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                   "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                   "0 0 0\n1e39 0 0\n0 1 0\n3 0 1 2\n");
        write_file(file("broken.gltf"), "{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [");
        write_file(file("cube.stl"), "solid cube\nendsolid cube\n");
        fs::create_directory(file("folder.obj"));
        preview::Image image;
        image.width = 4;
        image.height = 2;
        image.rgb.assign(24, 0.5f);
        std::vector<unsigned char> exr = preview::encode_exr(image, false, {});
        write_file(file("cut.exr"), std::string(exr.begin(), exr.begin() + static_cast<long>(exr.size() / 2)));
        write_file(file("fake.exr"), "v/1 is not enough");
    }
};

TEST_P(PreviewBadInput, SaysWhatIsWrongInOneLineAndKeepsTheEarlierImage) {
    const std::string earlier = "an earlier image";
    write_file(file("out.png"), earlier);
    write_file(file("picture.png"), "not an hdr");
    write_bad_models();
    auto entries = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    std::vector<std::string> args = {"--width", "16", "--height", "12", "--spp", "1"};
    for (std::string a : GetParam().arguments) {
        if (a[0] == '@') a = dir_.string() + a.substr(1);
        args.push_back(a);
    }
    if (GetParam().arguments[0] != "-o") args.insert(args.end(), {"-o", file("out.png").string()});
    ProgramRun r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("glintwork-preview: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().named), std::string::npos) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(read_file(file("out.png")), earlier);
    // Nothing else left behind: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), entries);
}

std::string case_name(const ::testing::TestParamInfo<BadInput>& info) {
    std::string name;
    for (char c : info.param.arguments[0])
        if (isalnum(static_cast<unsigned char>(c))) name += c;
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewBadInput,
    ::testing::Values(
        BadInput{{"--glossiness", "3"}, "--glossiness"},
        BadInput{{"--spread", "200"}, "--spread"},
        BadInput{{"--spread", "wide"}, "--spread"},
        BadInput{{"--spread", " 5"}, "--spread"},
        BadInput{{"--spread", "0x10"}, "--spread"},
        BadInput{{"--samples", "0x10"}, "--samples"},
        BadInput{{"--samples", "-4"}, "--samples"},
        BadInput{{"--fresnel-weight", "1.5"}, "--fresnel-weight"},
        BadInput{{"--use-fresnel", "perhaps"}, "--use-fresnel"},
        BadInput{{"--tint", "1,0"}, "--tint"},
        BadInput{{"--tint", "1e39"}, "--tint"},
        BadInput{{"--tilt-amount", "1e300"}, "--tilt-amount"},
        BadInput{{"--sweep", "saturation=1,-1e39"}, "1e39"},
        BadInput{{"--width", "0"}, "--width"},
        BadInput{{"--threads", "many"}, "--threads"},
        BadInput{{"--max-depth", "-1"}, "--max-depth"},
        BadInput{{"--sweep", "sharpness=1,2"}, "sharpness"},
        BadInput{{"--sweep", "spread=5,500"}, "500"},
        BadInput{{"--library", "@/missing.so"}, "missing.so"},
        BadInput{{"--library", FAKE_NO_SHADER}, "does not export Glintwork"},
        BadInput{{"--library", FAKE_VERSION_2}, "version 2"},
        BadInput{{"--env", "@/missing.hdr"}, "missing.hdr"},
        BadInput{{"--env", "@/picture.png"}, "picture.png"},
        BadInput{{"-o", "@/no-such-directory/out.png"}, "no-such-directory"},
        BadInput{{"-o", "@/out.jpg"}, "out.jpg"},
        BadInput{{"--mesh", "@/missing.obj"}, "missing.obj: no such file"},
        BadInput{{"--mesh", "@/folder.obj"}, "folder.obj: not a regular file"},
        BadInput{{"--mesh", "@/cube.stl"}, "cube.stl: unknown model format"},
        BadInput{{"--mesh", "@/points.obj"}, "points.obj"},
        BadInput{{"--mesh", "@/nan.obj"}, "nan.obj"},
        BadInput{{"--mesh", "@/overflow.ply"}, "overflow.ply"},
        BadInput{{"--mesh", "@/broken.gltf"}, "broken.gltf: cannot read"},
        BadInput{{"--mesh", "@/cube.obj", "--mesh-scale", "0"}, "--mesh-scale"},
        BadInput{{"--mesh", "@/cube.obj", "--mesh-scale", "-2"}, "--mesh-scale"},
        BadInput{{"--mesh", "@/cube.obj", "--mesh-rotate", "10,20"}, "--mesh-rotate"},
        BadInput{{"--mesh", "@/cube.obj", "--mesh-rotate", "north"}, "--mesh-rotate"},
        BadInput{{"--env", "@/cut.exr"}, "--env: "},
        BadInput{{"--env", "@/fake.exr"}, "fake.exr"},
        BadInput{{"--env", "@/folder.obj"}, "folder.obj"}),
    case_name);

}  // namespace

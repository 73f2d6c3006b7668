// The real program: its files, its exit status and its messages.
#include "program_fixture.h"

namespace program_tests {
namespace {

TEST_F(PreviewProgram, WritesAPngOfTheRequestedSizeAndSaysNothing) {
    // One sample a pixel keeps this a test of the file and the messages, not of the picture.
    ProgramRun r = run({"--width", "40", "--height", "30", "--spp", "1", "-o", file("ball.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar off a terminal
    int w = 0, h = 0, channels = 0;
    // stbi_info reads the image's header alone, enough to prove the format and the size without
    // decoding pixels.
    ASSERT_TRUE(stbi_info(file("ball.png").string().c_str(), &w, &h, &channels));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    // The output must be the only entry, so a temporary file left beside it would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Each mode's help, and what it must name.
struct HelpCase {
    std::vector<std::string> arguments;
    std::vector<std::string> names;
};

// Help must win over the rest of the command line: the row with nowhere.so expects status 0 and
// usage text, though it also names a library.
TEST_F(PreviewProgram, EachModeHasItsHelp) {
    const HelpCase cases[] = {
        {{"--help"}, {"Usage: glintwork-preview", "--spread", "--serve", "--port", "--bind", "--env-dir",
                      "--mesh-dir", "--check", "--mi FILE", "--mesh-memory GIB", "the smaller of 4 GiB",
                      "50 s of CPU time"}},
        {{"-h"}, {"--serve", "--check"}},
        {{"--check", "--help"}, {"Usage: glintwork-preview --check", "--library FILE", "--mi FILE"}},
        {{"--check", "--library", "nowhere.so", "-h"}, {"Usage: glintwork-preview --check"}},
        {{"--serve", "--help"},
         {"glintwork-preview --serve", "--port", "--bind", "--env-dir", "--mesh-dir", "--mesh-memory GIB"}},
    };
    for (const HelpCase& c : cases) {
        // The trace shows the first and last argument, so a row needs at least one; a row with
        // none would index an empty vector.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const std::string& name : c.names) EXPECT_NE(r.out.find(name), std::string::npos) << name;
    }
}

// The same scene is rendered with 1, 3 and 8 threads and the files compared byte for byte, so how
// the work is divided must not reach the pixels or the encoding.
TEST_F(PreviewProgram, ThreadCountDoesNotChangeTheBytes) {
    std::vector<std::string> scene = {"--width", "64", "--height", "48", "--spp", "3",
                                      "--spread", "20", "--anisotropy", "0.5", "--rotation", "30"};
    for (const char* threads : {"1", "3", "8"}) {
        std::vector<std::string> args = scene;
        // The output path has to stay last, because the second run replaces args.back() to get the
        // .hdr name.
        args.insert(args.end(), {"--threads", threads, "-o", file(std::string(threads) + ".png").string()});
        ASSERT_EQ(run(args).status, 0);
        args.back() = file(std::string(threads) + ".hdr").string();
        ASSERT_EQ(run(args).status, 0);
    }
    EXPECT_EQ(read_file(file("1.png")), read_file(file("3.png")));
    EXPECT_EQ(read_file(file("1.png")), read_file(file("8.png")));
    // The .hdr holds linear values with a shared exponent, so it can show small differences that
    // rounding to the levels of a PNG would hide.
    EXPECT_EQ(read_file(file("1.hdr")), read_file(file("8.hdr")));
}

TEST_F(PreviewProgram, ReadsAnEnvironmentFileAndWritesLinearHdr) {
    // A uniform environment: with no reflection depth the ball shows it.
    std::vector<float> grey(16 * 8 * 3, 0.0f);
    // One step is one pixel of three floats. The channels differ so that a swapped order shows,
    // and the 2.0 lies above 1 so that clamping shows too.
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
    // Index of the middle pixel: for 32 x 24 it is 12 * 32 + 16 = 400, so its red value is float
    // 1200.
    const float* centre = pixels + 3 * (h / 2 * w + w / 2);  // on the ball
    // Radiance pixels share one exponent among the channels. With 2.0 as the largest, a step is
    // 1/64, and 2, 1 and 0.5 are exactly 128, 64 and 32 steps, so storing them loses nothing and
    // the tolerances are left for the rendering.
    EXPECT_NEAR(centre[0], 2.0f, 0.02f);
    EXPECT_NEAR(centre[1], 1.0f, 0.01f);
    EXPECT_NEAR(centre[2], 0.5f, 0.01f);
    stbi_image_free(pixels);
}

TEST_F(PreviewProgram, SweepMakesOneCaptionedTilePerValue) {
    // Five values fill one row of four and put one tile in a second row, which leaves three places
    // empty.
    ProgramRun r = run({"--width", "48", "--height", "36", "--spp", "1", "--sweep", "spread=0,10,30,60,90",
                 "-o", file("sheet.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    int w, h, channels;
    unsigned char* pixels = stbi_load(file("sheet.png").string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    // Four to a row, two rows, each tile with a caption band below it.
    EXPECT_EQ(w, 4 * 48);
    // Each row is a 36 pixel tile and its band, so half the height less 36 is the band. A sheet
    // 112 high would have bands of 20.
    int band = h / 2 - 36;
    EXPECT_GE(band, 18);
    // The caption is light text on the dark band; the sheet's empty place
    // (the eighth tile) stays dark.
    auto brightest = [&](int x0, int y0, int x1, int y1) {
        // Takes the largest green value in a rectangle whose right and bottom edges are excluded;
        // green alone is enough to tell light text from a dark ground.
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, int(pixels[3 * (y * w + x) + 1]));
        return best;
    };
    // The band right below the first tile: columns 0 to 47, starting at row 36.
    EXPECT_GT(brightest(0, 36, 48, 36 + band), 200);
    // The fourth place of the second row starts at x = 144 and y = h / 2, and runs to the sheet's
    // corner.
    EXPECT_LT(brightest(3 * 48, h / 2, w, h), 40);
    stbi_image_free(pixels);
}

using fixtures::dumped_scanline;
using fixtures::hdr_header;

// The copies are joined with nothing between them, so cutting the result at a fraction of its size
// lands at a known copy: half of eight copies is exactly four.
std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}


// One command line that must be refused. The member order matters, since the table below fills
// rows by position.
struct BadInput {
    std::vector<std::string> arguments;  // "@" stands for the test's directory
    std::string named;                   // the flag or file the message must name
    // The default lets a row stop after the name when the wording of the message is not pinned.
    std::string says = "";               // and what it must say is wrong
};

// googletest finds this by the type's namespace and prints the arguments when a row fails, in
// place of the object's raw bytes.
void PrintTo(const BadInput& c, std::ostream* os) {
    for (const std::string& a : c.arguments) *os << a << ' ';
}

// Every entry of a directory tree: regular files with their bytes, links
// with their targets, and the kind of anything else (a FIFO is never read).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // A map compares by name and content with ==, so the order in which the directory lists its
    // entries does not matter.
    std::map<std::string, std::string> entries;
    // The iterator does not follow links to directories by default, so an entry is listed under
    // its own place in the tree alone.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        std::string name = e.path().lexically_relative(dir).string();
        // symlink_status looks at the link itself. With status, a link would be taken for its
        // target and the first branch below would never be reached.
        fs::file_status status = e.symlink_status();
        if (fs::is_symlink(status)) {
            // Only the link's text is read, so this works for a dangling link as well.
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
        } else if (fs::is_regular_file(status)) {
            entries[name] = read_file(e.path());
        } else {
            // Directories and FIFOs are recorded by type, which still shows one that appears,
            // vanishes or turns into something else.
            entries[name] = "kind " + std::to_string(static_cast<int>(status.type()));
        }
    }
    return entries;
}

// Joins the program fixture with a BadInput parameter. SetUp runs for each row, so a row starts
// from fresh files whatever an earlier one did to its own.
class PreviewBadInput : public PreviewProgram, public ::testing::WithParamInterface<BadInput> {
protected:
    void SetUp() override {
        PreviewProgram::SetUp();
        // Stands at the default output path, so that a refused run which still wrote its output
        // would change the snapshot.
        write_file(file("out.png"), "an earlier image");
        write_file(file("picture.png"), "not an hdr");
        std::vector<float> sky(16 * 8 * 3, 0.5f);
        // A failed ASSERT in SetUp, or in a helper it calls, makes googletest skip the test body,
        // so no row runs on half-made files.
        ASSERT_TRUE(stbi_write_hdr(file("sky.hdr").string().c_str(), 16, 8, 3, sky.data()));
        // Same file under another name: comparing paths cannot tell that writing here would
        // destroy the input, only the file's identity can.
        fs::create_hard_link(file("sky.hdr"), file("sky-hardlink.hdr"));
        // The link's target is relative to the link's own directory. Its .png ending differs from
        // the target's, so the extension gives no hint either.
        fs::create_symlink("sky.hdr", file("sky-symlink.png"));
        fs::create_directory(file("folder.hdr"));
        // Opening a FIFO for reading blocks until a writer comes, so a program that opened it
        // without checking its type would hang.
        ASSERT_EQ(mkfifo(file("fifo.hdr").c_str(), 0600), 0);
        std::string eight = repeated(dumped_scanline(40), 8);
        // Dropping 90 bytes leaves the cut inside the last scanline, which is why its row expects
        // "scanline 8 of 8".
        write_file(file("truncated.hdr"), hdr_header(40, 8) + eight.substr(0, eight.size() - 90));
        // Half the data is exactly four whole scanlines, so the first one missing is the fifth, as
        // its row expects.
        write_file(file("half-rle.hdr"), hdr_header(40, 8) + eight.substr(0, eight.size() / 2));
        // Flat pixels of four bytes: 4 x 6 needs 24 of them, and only 12 are there.
        write_file(file("half-flat.hdr"), hdr_header(4, 6) + repeated("\x40\x30\x20\x81", 12));
        // After one good scanline, 2, 2, 0, 40 opens another of width 40, and the next 0 is a run
        // count that would make no progress. The 900 bytes behind it ensure that the fault met is
        // the zero, not the end of the file.
        write_file(file("zero-dump.hdr"),
                   hdr_header(40, 8) + dumped_scanline(40) + std::string{2, 2, 0, 40, 0} + std::string(900, 'x'));
        // 117 bytes that claim 13000 x 13000 pixels.
        std::string huge = hdr_header(13000, 13000);
        // The padding brings the file to 117 bytes. The header has to be shorter than that, or the
        // unsigned subtraction wraps to an enormous count.
        write_file(file("claims-13000.hdr"), huge + std::string(117 - huge.size(), '\x02'));
        write_file(file("no-pixels.hdr"), hdr_header(0, 0));
        // The height in the resolution line is -5; the 100 bytes after it keep the file from being
        // merely empty.
        write_file(file("negative.hdr"), hdr_header("-Y -5 +X 5") + std::string(100, '\x80'));
        // Two pixels take 8 bytes, so the 4 bytes of "junk" are what is left over.
        write_file(file("trailing.hdr"), hdr_header(2, 1) + "\x40\x30\x20\x81\x40\x30\x20\x81" + "junk");
        write_bad_models();
    }
    // Models and images that must be refused, beside one that reads.
    void write_bad_models() {
        // The model that reads. Rows about --mesh-scale, --mesh-rotate and --mesh-memory use it,
        // so that the flag is the only thing wrong.
        fixtures::write_model(file("cube.obj").string(), fixtures::uv_cube(), fixtures::Format::obj);
        // Vertices without a single face leave nothing to render.
        write_file(file("points.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
        write_file(file("nan.obj"), "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
        // The bad number is on the third line, and its row expects the message to name that line.
        write_file(file("nan-last.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 nan\nf 1 2 3\n");
        // All three corners lie on the x axis, so the triangle is finite but has no area.
        write_file(file("collinear.obj"), "v 0 0 0\nv 2 0 0\nv 1 0 0\nf 1 2 3\n");
        // 1e39 is a plain number as text but exceeds the largest float, about 3.4e38, so as a
        // float it is infinite.
        write_file(file("overflow.ply"),
                   "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                   "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                   "0 0 0\n1e39 0 0\n0 1 0\n3 0 1 2\n");
        // Debian's Assimp loops on this header, which never ends.
        write_file(file("no-end.ply"), "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\n"
                                       "property float y\nproperty float z\nelement face 4\n");
        // Its row expects a message about a crash by signal 6, which is SIGABRT on Linux, and an
        // ordinary exit with status 2: the model reader may die without taking the program with
        // it.
        write_file(file("empty-face.ply"), fixtures::ply_with_an_empty_face());
        // Used with --mesh-memory 0.0625, which is 64 MiB and the lowest value the flag takes; the
        // 3000 materials have to need more than that.
        write_file(file("materials.obj"), fixtures::obj_of_materials(3000));
        // Headers whose counts the file cannot hold, or the preview would not
        // take: refused before Assimp allocates for them.
        const std::string corners(36, '\0');
        const std::string vertex_properties = "property float x\nproperty float y\nproperty float z\n";
        const std::string faces = "property list uchar int vertex_indices\nend_header\n";
        // The three vertices fit the data exactly; the face count is what passes the limit of
        // 16777216 triangles.
        write_file(file("claims-faces.ply"), "ply\nformat binary_little_endian 1.0\nelement vertex 3\n" +
                                                 vertex_properties + "element face 300000000\n" + faces + corners);
        write_file(file("claims-vertices.ply"), "ply\nformat binary_little_endian 1.0\nelement vertex 300000000\n" +
                                                    vertex_properties + "element face 1\n" + faces + corners);
        // A million vertices are within the limit of 67108864, so this must be caught by size:
        // they need 12 bytes each and the file has 36 in all.
        write_file(file("claims-more.ply"), "ply\nformat binary_little_endian 1.0\nelement vertex 1000000\n" +
                                                vertex_properties + "element face 1\n" + faces + corners);
        // The same check for text, where an element has no fixed size. The data is three lines of
        // 6 bytes and one of 8, the 26 bytes its row expects to read.
        write_file(file("claims-ascii.ply"), "ply\nformat ascii 1.0\nelement vertex 100000\n" + vertex_properties +
                                                 "element face 1\n" + faces + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
        // The 112 zero bytes match the counts, 4 floats and 24 floats of 4 bytes each, so the
        // repeated name is the only thing to object to.
        write_file(file("element-twice.ply"), "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\n"
                                               "element vertex 24\nproperty float nz\nend_header\n" + std::string(112, '\0'));
        write_file(file("no-such-type.ply"), "ply\nformat ascii 1.0\nelement vertex 3\nproperty float y\nproperty floa nz\n"
                                             "end_header\n0 0\n1 0\n0 1\n");
        // The JSON stops inside an array, so it cannot be parsed.
        write_file(file("broken.gltf"), "{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [");
        write_file(file("cube.stl"), "solid cube\nendsolid cube\n");
        // A hard link again, here for a model: its .png name is a valid output, yet writing it
        // would replace the cube.
        fs::create_hard_link(file("cube.obj"), file("cube-hardlink.png"));
        fs::create_directory(file("folder.obj"));
        ASSERT_EQ(mkfifo(file("fifo.obj").c_str(), 0600), 0);
        preview::Image image;
        image.width = 4;
        image.height = 2;
        // 4 x 2 pixels of three channels are 24 floats.
        image.rgb.assign(24, 0.5f);
        std::vector<unsigned char> exr = preview::encode_exr(image, false, {});
        write_file(file("sky.exr"), std::string(exr.begin(), exr.end()));
        // The first half keeps a valid start, so the reader recognises the format and fails only
        // when the data runs out.
        write_file(file("cut.exr"), std::string(exr.begin(), exr.begin() + static_cast<long>(exr.size() / 2)));
        // An EXR file starts with the bytes of "v/1" and then a byte of value 1. Here a space
        // follows, so three matching bytes must not be enough.
        write_file(file("fake.exr"), "v/1 is not enough");
        ASSERT_EQ(mkfifo(file("fifo.exr").c_str(), 0600), 0);
    }
};

TEST_P(PreviewBadInput, SaysWhatIsWrongInOneLineAndTouchesNothing) {
    std::map<std::string, std::string> before = snapshot(dir_);
    // The row's own arguments are added after these, so a row that gives --width again has its
    // value last.
    std::vector<std::string> args = {"--width", "16", "--height", "12", "--spp", "1"};
    bool output_given = false;
    for (std::string a : GetParam().arguments) {
        // Only a leading @ is replaced: "@/sky.hdr" becomes the directory followed by "/sky.hdr".
        if (!a.empty() && a[0] == '@') a = dir_.string() + a.substr(1);
        output_given = output_given || a == "-o";
        args.push_back(a);
    }
    // Without its own -o a row aims at the earlier image, which the snapshot then guards.
    if (!output_given) args.insert(args.end(), {"-o", file("out.png").string()});
    ProgramRun r = run(args);
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 can match at the start only, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("glintwork-preview: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    // Must come before the next check. With no output, find gives npos and size() - 1 wraps to the
    // same value, so an empty message would pass as one line.
    ASSERT_FALSE(r.err.empty());
    // The first newline has to be the last character, which rules out both a second line and a
    // missing line end.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // The earlier image and every input byte for byte, and nothing new.
    EXPECT_EQ(snapshot(dir_), before);
}

// Named for what the case holds, so that a new row renames no other: its
// arguments joined by _, a flag without its dashes, any other character than
// a letter or digit as x and its code ("1e-400": 1ex2d400).
std::string case_name(const ::testing::TestParamInfo<BadInput>& info) {
    std::string name;
    for (const std::string& argument : info.param.arguments) {
        // Dashes are dropped only before a letter: "--spread" gives "spread", while "-4" keeps its
        // sign and gives "x2d4", so it cannot be confused with "4".
        size_t from = argument.find_first_not_of('-');
        if (from == std::string::npos || !isalpha(static_cast<unsigned char>(argument[from]))) from = 0;
        std::string word;
        for (char c : argument.substr(from)) {
            // The cast matters for bytes above 127: where char is signed they would be negative,
            // which isalnum does not accept.
            if (isalnum(static_cast<unsigned char>(c))) {
                word += c;
            } else {
                // Room for x, two hex digits and the terminator; the cast below keeps the code to
                // two digits.
                char code[4];
                snprintf(code, sizeof code, "x%02x", static_cast<unsigned char>(c));
                word += code;
            }
        }
        // An empty argument still leaves a mark, so --env with an empty path is named "env_empty".
        name += (name.empty() ? "" : "_") + (word.empty() ? std::string("empty") : word);
    }
    if (name.empty()) return "no_arguments";
    // A long one keeps its start and a checksum of the whole (FNV-1a).
    if (name.size() > 48) {
        // The checksum is taken over the full name before it is cut. googletest rejects duplicate
        // names, and two long ones may share their first 40 characters.
        uint32_t hash = 2166136261u;
        for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        char tail[16];
        snprintf(tail, sizeof tail, "_%08x", hash);
        // 40 characters, the underscore and 8 hex digits: a shortened name has 49.
        name = name.substr(0, 40) + tail;
    }
    return name;
}

// Counts up from first: values(3, 5) gives "5,6,7". It makes sweeps that are long enough to meet a
// limit.
std::string values(int count, int first) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i == 0 ? "" : ",") + std::to_string(first + i);
    return list;
}

std::vector<BadInput> bad_inputs() {
    // Rows are arguments, the name to report and, for many, the reason. Several sit just past one
    // limit while keeping within the others: 8192 x 4096 has legal sides but 33554432 pixels; 4096
    // x 4096 is exactly 16777216 pixels, so only its rays are too many; sixteen tiles of 1024 x
    // 1024 are exactly 16777216 as well, and the caption bands put the sheet over. 1e-400
    // underflows a double, 1e-50 only a float.
    std::vector<BadInput> cases = {
        {{"--glossiness", "3"}, "--glossiness"},
        {{"--spread", "200"}, "--spread"},
        {{"--spread", "wide"}, "--spread"},
        {{"--spread", " 5"}, "--spread"},
        {{"--spread", "0x10"}, "--spread"},
        {{"--spread", "1e-400"}, "--spread", "underflows"},
        {{"--spread", "1e-50"}, "--spread", "underflows"},
        {{"--spread", "1e400"}, "--spread", "out of range"},
        {{"--samples", "0x10"}, "--samples"},
        {{"--samples", "-4"}, "--samples"},
        {{"--samples", "4097"}, "--samples", "limit of 4096"},
        {{"--samples", "2147483647"}, "--samples", "limit of 4096"},
        {{"--fresnel-weight", "1.5"}, "--fresnel-weight"},
        {{"--use-fresnel", "perhaps"}, "--use-fresnel"},
        {{"--tint", "1,0"}, "--tint"},
        {{"--tint", "1e39"}, "--tint"},
        {{"--tilt-amount", "1e300"}, "--tilt-amount"},
        {{"--sweep", "saturation=1,-1e39"}, "1e39"},
        {{"--width", "0"}, "--width", "must be positive"},
        {{"--width", "-5"}, "--width", "must be positive"},
        {{"--height", "-1"}, "--height", "must be positive"},
        {{"--width", "8193"}, "--width", "limit of 8192"},
        {{"--width", "16384", "--height", "16384"}, "--width", "limit of 8192"},
        {{"--width", "8192", "--height", "4096"}, "--width, --height", "limit of 16777216"},
        {{"--spp", "4097"}, "--spp", "limit of 4096"},
        {{"--width", "4096", "--height", "4096", "--spp", "4096"}, "--spp", "limit of 4294967296 rays"},
        {{"--width", "1024", "--height", "1024", "--sweep", "spread=" + values(16, 1)}, "--sweep",
         "limit of 16777216"},
        {{"--sweep", "spread=" + values(65, 0)}, "--sweep", "at most 64"},
        {{"--sweep", "samples=1,5000"}, "5000", "limit of 4096"},
        {{"--threads", "many"}, "--threads"},
        {{"--max-depth", "-1"}, "--max-depth"},
        {{"--sweep", "sharpness=1,2"}, "sharpness"},
        {{"--sweep", "spread=5,500"}, "500"},
        {{"--library", "@/missing.so"}, "missing.so"},
        {{"--library", FAKE_NO_SHADER}, "does not export Glintwork"},
        {{"--library", FAKE_VERSION_2}, "version 2"},
        {{"--library", ""}, "--library", "empty"},
        {{"--library", "@/fifo.hdr"}, "fifo.hdr", "FIFO"},
        {{"--library", "@/folder.hdr"}, "folder.hdr", "is a directory"},
        {{"--library", "@/picture.png", "-o", "@/picture.png"}, "picture.png", "is the --library file"},
        {{"--env", "@/missing.hdr"}, "missing.hdr"},
        {{"--env", "@/picture.png"}, "picture.png", "not a Radiance .hdr image"},
        {{"--env", ""}, "--env", "empty"},
        {{"--env", "@/fifo.hdr"}, "fifo.hdr", "FIFO"},
        {{"--env", "@/folder.hdr"}, "folder.hdr", "is a directory"},
        {{"--env", "@/truncated.hdr"}, "truncated.hdr", "ends in scanline 8 of 8"},
        {{"--env", "@/half-rle.hdr"}, "half-rle.hdr", "ends in scanline 5 of 8"},
        {{"--env", "@/half-flat.hdr"}, "half-flat.hdr", "claims 4 x 6 pixels"},
        {{"--env", "@/zero-dump.hdr"}, "zero-dump.hdr", "dump of length 0"},
        {{"--env", "@/claims-13000.hdr"}, "claims-13000.hdr", "claims 13000 x 13000 pixels"},
        {{"--env", "@/no-pixels.hdr"}, "no-pixels.hdr", "no pixels (0 x 0)"},
        {{"--env", "@/negative.hdr"}, "negative.hdr", "must be positive"},
        {{"--env", "@/trailing.hdr"}, "trailing.hdr", "4 bytes after its last scanline"},
        {{"--env", "@/sky.hdr", "-o", "@/sky.hdr"}, "sky.hdr", "is the --env file"},
        {{"--env", "@/sky.hdr", "-o", "@/sky-hardlink.hdr"}, "sky-hardlink.hdr", "is the --env file"},
        {{"--env", "@/sky.hdr", "-o", "@/sky-symlink.png"}, "sky-symlink.png", "is the --env file"},
        {{"-o", "@/no-such-directory/out.png"}, "no-such-directory"},
        {{"-o", "@/out.jpg"}, "out.jpg"},
        {{"-o", "@/folder.hdr"}, "folder.hdr", "is a directory"},
        {{"--mesh", "@/missing.obj"}, "missing.obj", "No such file"},
        {{"--mesh", "@/folder.obj"}, "folder.obj", "is a directory"},
        {{"--mesh", "@/fifo.obj"}, "fifo.obj", "FIFO"},
        {{"--mesh", "@/cube.stl"}, "cube.stl", "unknown model format"},
        {{"--mesh", "@/points.obj"}, "points.obj"},
        {{"--mesh", "@/nan.obj"}, "nan.obj", "not a finite number"},
        {{"--mesh", "@/nan-last.obj"}, "nan-last.obj: line 3", "not a finite number"},
        {{"--mesh", "@/collinear.obj"}, "collinear.obj", "has any area"},
        {{"--mesh", "@/overflow.ply"}, "overflow.ply", "not a finite number"},
        {{"--mesh", "@/broken.gltf"}, "broken.gltf", "cannot read"},
        {{"--mesh", "@/no-end.ply"}, "no-end.ply", "no end_header line"},
        {{"--mesh", "@/claims-faces.ply"}, "claims-faces.ply",
         "its PLY header claims 300000000 faces, more than the 16777216 triangles the preview takes"},
        {{"--mesh", "@/claims-vertices.ply"}, "claims-vertices.ply",
         "its PLY header claims 300000000 vertices, more than the 67108864 the preview takes"},
        {{"--mesh", "@/claims-more.ply"}, "claims-more.ply",
         "claims 1000000 vertex elements, more than its 36 bytes of data can hold"},
        {{"--mesh", "@/claims-ascii.ply"}, "claims-ascii.ply",
         "claims 100000 vertex elements, more than its 26 bytes of data can hold"},
        {{"--mesh", "@/empty-face.ply"}, "empty-face.ply", "the model reader crashed (signal 6)"},
        {{"--mesh", "@/materials.obj", "--mesh-memory", "0.0625"}, "materials.obj",
         "materials.obj: the model reader used more than its 64 MiB\n"},
        {{"--mesh", "@/cube.obj", "--mesh-memory", "0"}, "--mesh-memory", "out of range (0.0625 to 1024 GiB)"},
        {{"--mesh", "@/element-twice.ply"}, "element-twice.ply", "its PLY header names element 'vertex' twice"},
        {{"--mesh", "@/no-such-type.ply"}, "no-such-type.ply",
         "gives a property of element 'vertex' the type 'floa', which is no PLY type"},
        {{"--mesh", "@/cube.obj", "-o", "@/cube-hardlink.png"}, "cube-hardlink.png", "is the --mesh file"},
        {{"--mesh", "@/cube.obj", "--mesh-scale", "0"}, "--mesh-scale"},
        {{"--mesh", "@/cube.obj", "--mesh-scale", "-2"}, "--mesh-scale"},
        {{"--mesh", "@/cube.obj", "--mesh-scale", "1e30"}, "cube.obj", "too large to trace"},
        {{"--mesh", "@/cube.obj", "--mesh-scale", "1e-20"}, "cube.obj", "too small to trace once scaled (bounding radius 1.7320508e-20; the preview renders those from 1e-06 to 100000000 alike)"},
        {{"--mesh", "@/cube.obj", "--mesh-scale", "1e8"}, "cube.obj", "too large to trace once scaled (bounding radius 1.7320509e+08;"},
        {{"--mesh", "@/cube.obj", "--mesh-rotate", "10,20"}, "--mesh-rotate"},
        {{"--mesh", "@/cube.obj", "--mesh-rotate", "north"}, "--mesh-rotate"},
        {{"--env", "@/cut.exr"}, "cut.exr: ", "cut.exr: cannot read: the file ends early\n"},
        {{"--env", "@/fake.exr"}, "fake.exr"},
        {{"--env", "@/fifo.exr"}, "fifo.exr", "FIFO"},
        {{"--env", "@/sky.exr", "-o", "@/sky.exr"}, "sky.exr", "is the --env file"},
    };
    // A library whose sanitizer runtime ends the program that loads it.
    if (std::string(FAKE_SANITIZED) != "")
        cases.push_back({{"--library", FAKE_SANITIZED}, FAKE_SANITIZED, "loading it ends the process"});
    return cases;
}

// The rows are built while tests are registered, before a fixture has a directory, which is why
// they write @ for it.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewBadInput, ::testing::ValuesIn(bad_inputs()), case_name);

// Compares the eight bytes of the PNG signature, so it tells a new image from the placeholder text
// but does not decode it.
bool is_png(const fs::path& path) { return read_file(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// 255 bytes is the longest file name on common Linux file systems. A temporary name made by
// lengthening the output's own would no longer fit.
TEST_F(PreviewProgram, WritesOutputNamesUpToTheLongestAFileCanHave) {
    std::vector<std::string> names;
    // The ending takes 4 of the characters, so the longest name is 251 times n and ".png".
    for (size_t length = 246; length <= 255; ++length) names.push_back(std::string(length - 4, 'n') + ".png");
    for (int pass = 0; pass < 2; ++pass) {  // made, then replaced
        for (const std::string& name : names) {
            ProgramRun r = run({"--width", "8", "--height", "6", "--spp", "1", "-o", file(name).string()});
            EXPECT_EQ(r.status, 0) << name.size() << ": " << r.err;
        }
    }
    std::map<std::string, std::string> entries = snapshot(dir_);
    // One entry for each name: nothing temporary may remain after either pass.
    EXPECT_EQ(entries.size(), names.size());
    for (const std::string& name : names) EXPECT_TRUE(is_png(file(name))) << name.size();
}

TEST_F(PreviewProgram, WritesThroughASymbolicLinkBesideItsTarget) {
    fs::create_directory(file("elsewhere"));
    write_file(file("elsewhere/target.png"), "an earlier image");
    fs::create_symlink("elsewhere/target.png", file("link.png"));
    fs::create_symlink("link.png", file("link-to-link.png"));
    // Its target does not exist yet, so the program has to create the file the link points to.
    fs::create_symlink("elsewhere/new.png", file("dangling.png"));
    for (const char* name : {"link.png", "link-to-link.png", "dangling.png"}) {
        ProgramRun r = run({"--width", "8", "--height", "6", "--spp", "1", "-o", file(name).string()});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    }
    std::map<std::string, std::string> entries = snapshot(dir_);
    EXPECT_EQ(entries.size(), 6u);  // the three links, the directory and its two images
    // The links must still be links. Renaming a finished image onto the link's own name would
    // leave a regular file here and the target untouched.
    EXPECT_EQ(entries["link.png"], "link to elsewhere/target.png");
    EXPECT_EQ(entries["link-to-link.png"], "link to link.png");
    EXPECT_EQ(entries["dangling.png"], "link to elsewhere/new.png");
    EXPECT_TRUE(is_png(file("elsewhere/target.png")));
    EXPECT_TRUE(is_png(file("elsewhere/new.png")));
}

TEST_F(PreviewProgram, AReplacedOutputKeepsItsMode) {
    for (mode_t mode : {0600, 0640, 0444, 0755}) {
        // The trace prints the mode in decimal, so 0640 appears as 416.
        SCOPED_TRACE(mode);
        for (const char* name : {"out.png", "out.hdr", "out.exr"}) {
            write_file(file(name), "an earlier image");
            // Set after the write and explicitly, so the umask has no say. With 0444 an ordinary
            // owner cannot open the file for writing, though the directory still allows replacing
            // it.
            ASSERT_EQ(chmod(file(name).c_str(), mode), 0);
            ProgramRun r = run({"--width", "8", "--height", "6", "--spp", "1", "-o", file(name).string()});
            EXPECT_EQ(r.status, 0) << name << ": " << r.err;
            struct stat info;
            ASSERT_EQ(stat(file(name).c_str(), &info), 0);
            // The mask drops the file type, which st_mode holds beside the permission bits.
            EXPECT_EQ(info.st_mode & 0777, mode) << name;
            // Without this, a program that left the old file alone would pass the mode check.
            EXPECT_NE(read_file(file(name)), "an earlier image") << name;
        }
    }
}

// Kills the program at moments spread over its run, the writing of the
// image among them: the earlier image stays whole (or the new one is
// complete), and nothing else is ever left.
TEST_F(PreviewProgram, AKilledRunLeavesTheEarlierImageAndNothingElse) {
    // Large enough for a run to last a while. The output path must stay last, since it is swapped
    // through args.back().
    std::vector<std::string> args = {"--width", "1200", "--height", "900", "--spp", "1", "--threads", "2",
                                     "-q", "-o", file("out.png").string()};
    write_file(file("out.png"), "an earlier image");
    // Starts the program and returns at once with its process id, which the caller must wait for.
    // It reads args when called, so a changed output path takes effect at the next call.
    auto spawn = [&]() {
        std::vector<char*> argv = {const_cast<char*>(PREVIEW_PROGRAM)};
        // These pointers lead into the strings of args, which must not change until the child has
        // been forked. The array is built before fork, so the child has nothing to allocate.
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO);
            execv(PREVIEW_PROGRAM, argv.data());
            // Reached only if execv fails. _exit skips the exit handlers and buffered output
            // copied from the test process, and status 127 fails the check on the reference run.
            _exit(127);
        }
        return child;
    };
    // The complete image and how long a whole run takes.
    fs::path reference = file("reference.png");
    args.back() = reference.string();
    auto start = std::chrono::steady_clock::now();
    pid_t full = spawn();
    int status = 0;
    waitpid(full, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Real time from fork to exit, start-up included; the moments below are fractions of it.
    auto whole = std::chrono::steady_clock::now() - start;
    std::string complete = read_file(reference);
    // Has to go before the loop, which expects out.png to be the only entry.
    fs::remove(reference);
    args.back() = file("out.png").string();

    // Most moments late in the run, where the image is encoded and written.
    const int steps = 16;
    // SIGINT can be caught and cleaned up after; SIGKILL cannot, so there the files must be right
    // without any code running at the end.
    for (int signal_number : {SIGINT, SIGKILL}) {
        for (int step = 0; step <= steps; ++step) {
            std::string earlier = read_file(file("out.png"));
            pid_t child = spawn();
            // Steps 0 to 3 fall at 0, 1/8, 2/8 and 3/8 of a whole run. From step 4 they go from
            // 1/2 in steps of 1/24, so step 16 is at 1/2 + 12/24, the full time.
            std::this_thread::sleep_for(step < 4 ? whole * step / 8 : whole / 2 + whole * (step - 4) / 24);
            // The child may already have finished. Until waitpid collects it, its process id
            // cannot be reused, so the signal reaches no other process.
            kill(child, signal_number);
            // Waiting first means the directory can no longer change while it is examined.
            waitpid(child, &status, 0);
            std::map<std::string, std::string> entries = snapshot(dir_);
            EXPECT_EQ(entries.size(), 1u) << "signal " << signal_number << " at step " << step;
            std::string now = read_file(file("out.png"));
            // Bytes of a finished image must equal the reference, which relies on repeated runs
            // giving identical files.
            EXPECT_TRUE(now == earlier || now == complete)
                << "signal " << signal_number << " at step " << step << ": " << now.size() << " bytes";
            // Start each pass again from the earlier image.
            write_file(file("out.png"), "an earlier image");
        }
    }
}


}  // namespace
}  // namespace program_tests

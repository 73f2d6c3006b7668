// The --serve server through a Beast client (http_client.h), on 127.0.0.1 only: its
// endpoints, its checks, and that it renders what the command line renders.
#include "server_fixture.h"

#include <boost/asio/read.hpp>

#include "process_memory.h"

namespace server_tests {
namespace {

// ASSERT_TRUE on an answer comes before it is dereferenced, since a request that got none has
// nothing to look at. The render below is the smallest useful one, as the pixels themselves are
// compared with the command line's in RendersTheCommandLinesBytes.
TEST_F(Server, ServesEveryEndpoint) {
    start();
    struct Case {
        const char* path;
        int status;
        const char* type;
        // Text the body must contain. It is left empty for refusals, which are checked by status
        // alone.
        const char* holds;
    };
    // The page's sections in the list's group order, as the hosts' rollouts.
    const char* groups[glintwork::parameter_count];
    // The array has room for one group per parameter, the most there can be; the count returned
    // says how much of it was filled.
    size_t group_count = glintwork::ordered_groups(glintwork::parameters, glintwork::parameter_count, groups);
    std::string groups_json = "\"groups\":[";
    // Builds the JSON by hand with the comma before each name but the first, so groups A and B
    // give "groups":["A","B"].
    for (size_t g = 0; g < group_count; ++g) groups_json += std::string(g ? ",\"" : "\"") + groups[g] + "\"";
    groups_json += "]";
    const std::string environments = listing({"tiny.hdr"}, "alias.hdr");
    const std::string models = listing({"ball.obj", "cube.ply"}, "alias.obj");
    // The closing brace is part of the text looked for, so the models must be the last member of
    // the object as well as hold the right list.
    const std::string parameters_models = "\"models\":" + models + "}";
    // The entries made with c_str() point into the strings above, which must therefore stay alive
    // and unchanged while the table is used.
    const Case cases[] = {
        {"/", 200, "text/html", "<script src=\"/app.js\">"},
        {"/app.js", 200, "text/javascript", "/api/parameters"},
        {"/style.css", 200, "text/css", ".control"},
        {"/api/parameters", 200, "application/json", "\"name\":\"spread\""},
        {"/api/parameters", 200, "application/json", groups_json.c_str()},
        {"/api/environments", 200, "application/json", environments.c_str()},
        {"/api/models", 200, "application/json", models.c_str()},
        {"/api/parameters", 200, "application/json", parameters_models.c_str()},
        {"/api/status", 200, "application/json", "{\"renders\":0,\"waiting\":0,\"max_renders\":3}"},
        {"/api/render", 405, "", ""},  // rendering is a POST
        {"/index.html.bak", 404, "", ""},
        {"/../etc/passwd", 404, "", ""},
    };
    for (const Case& c : cases) {
        auto r = client().Get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        if (c.status != 200) continue;
        // rfind with position 0 looks for a match at the very start and nowhere else, so this is a
        // prefix test: a charset after the type is allowed.
        EXPECT_EQ(r->get_header_value("Content-Type").rfind(c.type, 0), 0u) << c.path;
        EXPECT_NE(r->body.find(c.holds), std::string::npos) << c.path << ": " << r->body.substr(0, 200);
        // Without this header a browser does not let a page from another origin read the answer.
        EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin")) << c.path;
    }
    auto r = render("width=32&height=24&spp=1&spread=10&session=a");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    // The eight bytes of the PNG signature. None of them is zero, so comparing with a C string
    // covers them all.
    EXPECT_EQ(r->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // One sample for each pixel makes 32 x 24 = 768 camera rays. The count must be above that, so
    // rays traced after the first hit have to be in it. A missing header makes stoull throw, which
    // fails the test too.
    EXPECT_GT(std::stoull(r->get_header_value("X-Rays")), 32ull * 24);
    auto hdr = render("width=32&height=24&spp=1&format=hdr");
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->get_header_value("Content-Type"), "image/vnd.radiance");
    EXPECT_EQ(hdr->body.rfind("#?RADIANCE", 0), 0u);
    for (const char* path : {"/", "/api/status"}) {
        auto posted = client().Post(path, "a=1", form);
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 405) << path;
        EXPECT_EQ(posted->get_header_value("Allow"), "GET, HEAD") << path;
    }
    // The body would do as a form; it is the declared type alone that gets it refused.
    auto text = client().Post("/api/render", "spread=1", "text/plain");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 415);
}

TEST_F(Server, ParametersComeFromTheDeclarationInItsOrder) {
    start();
    auto r = client().Get("/api/parameters");
    ASSERT_TRUE(r);
    // Where the next search starts. Moving it past each match is what checks the order: an entry
    // that comes earlier in the body than the one before it in the declaration is not found.
    size_t at = 0;
    for (const glintwork::Parameter& p : glintwork::parameters) {
        // The quotes that close the name and the type keep a longer word with the same beginning
        // from matching.
        std::string entry = std::string("{\"name\":\"") + p.name + "\",\"type\":\"" +
                            glintwork::type_keyword(p.type) + "\"";
        size_t found = r->body.find(entry, at);
        ASSERT_NE(found, std::string::npos) << p.name;
        at = found + 1;
    }
    // Matched as one run of text, so the order of the keys counts too. The default is an array
    // even for a scalar, and a soft limit can be null on one side while the other has a number.
    EXPECT_NE(r->body.find("\"name\":\"spread\",\"type\":\"scalar\",\"flag\":\"--spread\",\"default\":[0],"
                           "\"min\":0,\"max\":180,\"soft_min\":null,\"soft_max\":45"),
              std::string::npos);
    EXPECT_NE(r->body.find("\"choices\":[\"Degrees\",\"Half-turns\"]"), std::string::npos);
    // The render settings from their table, with the page's menus.
    EXPECT_NE(r->body.find("{\"name\":\"width\",\"default\":480,\"min\":1,\"max\":8192,\"choices\":[]}"),
              std::string::npos);
    EXPECT_NE(r->body.find("{\"name\":\"spp\",\"default\":8,\"min\":1,\"max\":4096,\"choices\":[1,2,4,8,16,32,64]}"),
              std::string::npos);
    // The thread count is not offered to the page, and the next test shows a request that sends it
    // being refused.
    EXPECT_EQ(r->body.find("\"name\":\"threads\""), std::string::npos);
    EXPECT_NE(r->body.find("\"sizes\":[[240,180],[480,360],[640,480],[960,720],[1280,960]]"), std::string::npos);
}

// Each body is sent to the server and its flags are given to the command line, and the two
// messages must be equal to the last byte. A check made on one side only, or worded differently
// there, shows up here.
TEST_F(Server, BadValuesGet400WithTheCommandLinesMessage) {
    start();
    struct Case {
        const char* body;
        std::vector<std::string> flags;
    };
    // In the sweep bodies %3D stands for the '=' inside the value, so that sweep=colour%3D1,2
    // arrives as the value colour=1,2. The repeated spread has a good value first and a bad one
    // second, so the second must be looked at. In the last case the camera samples alone come to
    // 2048 x 2048 x 512 = 2,147,483,648, though width, height and spp are each within their own
    // limits.
    const Case cases[] = {
        {"spread=200", {"--spread", "200"}},
        {"samples=many", {"--samples", "many"}},
        {"ior=0x10", {"--ior", "0x10"}},
        {"saturation=1e39", {"--saturation", "1e39"}},
        {"tint=1,2", {"--tint", "1,2"}},
        {"use_fresnel=maybe", {"--use-fresnel", "maybe"}},
        {"rotation_units=2", {"--rotation-units", "2"}},
        {"width=0", {"--width", "0"}},
        {"spp=65537", {"--spp", "65537"}},
        {"max-depth=65", {"--max-depth", "65"}},
        {"sweep=colour%3D1,2", {"--sweep", "colour=1,2"}},
        {"sweep=ior%3D1.2,0.5", {"--sweep", "ior=1.2,0.5"}},
        {"spread=5&spread=181", {"--spread", "5", "--spread", "181"}},
        // More rays than a run may trace, refused before it renders.
        {"width=2048&height=2048&spp=512&spread=30&samples=64",
         {"--width", "2048", "--height", "2048", "--spp", "512", "--spread", "30", "--samples", "64"}},
    };
    for (const Case& c : cases) {
        auto r = render(c.body);
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(r->status, 400) << c.body;
        EXPECT_EQ(r->body, command_line_error(c.flags)) << c.body;
    }
    // The server's own bounds, beyond the command line's.
    const std::pair<const char*, const char*> own[] = {
        {"bogus=1", "'bogus' is not a setting"},
        {"threads=4", "'threads' is not a setting"},
        {"width=4096&height=4096", "--width: 4096x4096 is more than the server renders"},
        {"sweep=spread%3D0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "--sweep: at most 16 values"},
        // Each tile within the bound, the sheet (once 935 MiB for three) not.
        {"sweep=spread%3D0,1,2,3,4,5,6,7,8,9,10,11&width=1024&height=1024",
         "--sweep: the sheet is 4096 x 3456 pixels, above the server's limit of 4194304\n"},
        {"format=jpeg", "format: 'jpeg'"},
        {"session=a%20b", "session:"},
    };
    // These messages are compared by their beginning, as some entries give only the first words.
    // The pixel limit is 4194304, or 2048 x 2048: 4096 x 4096 is four times that. The sweep from 0
    // to 16 has 17 values, one too many. Twelve tiles of 1024 x 1024 pass one by one at 1048576
    // pixels, but four across and three down make a sheet 4096 wide and, with 384 lines beyond the
    // tiles' own 3072, 3456 high: 14155776 pixels.
    for (const auto& [body, message] : own) {
        auto r = render(body);
        ASSERT_TRUE(r) << body;
        EXPECT_EQ(r->status, 400) << body;
        EXPECT_EQ(r->body.rfind(message, 0), 0u) << body << ": " << r->body;
    }
}

TEST_F(Server, EnvironmentsOnlyByNameFromTheFolder) {
    start();
    // Besides paths that lead out of the folder, plain or percent-encoded, the list has other
    // spellings of a file that is offered: ./tiny.hdr, and TINY.HDR, which a file system that
    // ignores case would open. A name has to match the listing exactly, not just lead to a listed
    // file.
    const char* const refused[] = {"../outside.hdr", "%2e%2e%2foutside.hdr", "/etc/passwd",
                                   "escape.hdr",     "sub/inner.hdr",         "sub%2finner.hdr",
                                   "missing.hdr",    "..",                    "tiny.hdr/..",
                                   "./tiny.hdr",     "TINY.HDR"};
    for (const char* name : refused) {
        // The name goes into the form body as it stands, so %2e and %2f reach the server still
        // encoded and are decoded there before the name is checked.
        auto r = render(std::string("width=8&height=6&spp=1&env=") + name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->status, 400) << name;
        // The message must open with the setting and the quoted name, which shows that the request
        // failed over its environment and not over some other setting.
        EXPECT_EQ(r->body.rfind("--env: '", 0), 0u) << name << ": " << r->body;
    }
    // The same small render with names from the listing succeeds, so the refusals above are due to
    // the names.
    for (const char* name : {"tiny.hdr", "alias.hdr"}) {
        if (!links_ && strcmp(name, "alias.hdr") == 0) continue;
        auto r = render(std::string("width=8&height=6&spp=1&env=") + name);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << name << ": " << r->body;
    }
}

// A name that is not UTF-8 would show as U+FFFD in the page, two such
// alike, and could not be chosen: it is left out, and said once on the
// server's standard error however often the folder is listed.
TEST_F(Server, FilesNamedInOtherThanUtf8AreLeftOutWithANotice) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names files in UTF-16";
#else
    // The bytes FF and FE occur nowhere in valid UTF-8. The copies hold a good picture, so nothing
    // but their names can keep them out of the listing.
    for (const char* name : {"bad\xff.hdr", "bad\xfe.hdr"}) fs::copy_file(dir_ / "env" / "tiny.hdr", dir_ / "env" / name);
    // Standard error is captured once the server is up, so the notices counted below come from the
    // requests and not from starting it.
    start();
    ::testing::internal::CaptureStderr();
    // Listing the folder three times gives a repeated notice the chance to appear.
    for (int i = 0; i < 3; ++i) {
        auto r = client().Get("/api/environments");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, listing({"tiny.hdr"}, "alias.hdr"));
    }
    // Left out of the listing also means it cannot be rendered: %FF decodes to the very byte in
    // the file's name, and the request is still refused.
    auto chosen = render("width=8&height=6&spp=1&env=bad%FF.hdr");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->status, 400);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The backslash is doubled because the notice spells the byte out as the four characters \xFF
    // instead of writing it raw to the terminal.
    for (const char* shown : {"bad\\xFF.hdr", "bad\\xFE.hdr"}) {
        std::string notice = std::string("glintwork-preview: --env-dir: leaving out ") + shown +
                             ": its name is not UTF-8, which the page cannot offer\n";
        size_t at = err.find(notice);
        EXPECT_NE(at, std::string::npos) << err;
        // A second search from just after the first match must find nothing. Had the first failed,
        // npos + 1 wraps round to 0 and this searches the whole text again, so only the check
        // above reports it.
        EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << err;
    }
#endif
}

TEST_F(Server, ModelsOnlyByNameFromTheFolder) {
    start();
    // Strings rather than literals, because the last entry is built at run time: the full path of
    // a model that is offered, which is refused although its bare name is accepted below.
    const std::string refused[] = {"../outside.obj", "%2e%2e%2foutside.obj", "/etc/passwd", "escape.obj",
                                   "sub/inner.obj",  "sub%2finner.obj",      "missing.obj", "..",
                                   "ball.obj/..",    "./ball.obj",           "BALL.OBJ",    "notes.txt",
                                   (dir_ / "models" / "ball.obj").string()};
    for (const std::string& name : refused) {
        auto r = render("width=8&height=6&spp=1&mesh=" + name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->status, 400) << name;
        EXPECT_EQ(r->body.rfind("--mesh: '", 0), 0u) << name << ": " << r->body;
    }
    for (const char* name : {"ball.obj", "alias.obj", "cube.ply"}) {
        if (!links_ && strcmp(name, "alias.obj") == 0) continue;  // no link made (Wine)
        auto r = render(std::string("width=8&height=6&spp=1&mesh=") + name);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << name << ": " << r->body;
    }
}

// What a reader says of a bad file reaches any client: the file by its
// name in the listing, never this machine's path to the folder.
TEST_F(Server, ReadersMessagesNameTheFileNotItsFolder) {
    // Each stream is a temporary, closed at the end of its statement, so both files are complete
    // before the server starts. The OBJ vertex has two coordinates where the format needs three.
    std::ofstream(dir_ / "env" / "corrupt.hdr") << "garbage\n";
    std::ofstream(dir_ / "models" / "broken.obj") << "v 1 2\n";
    start();
    const std::pair<const char*, const char*> cases[] = {
        {"env=corrupt.hdr", "--env: corrupt.hdr: "},
        {"mesh=broken.obj", "--mesh: broken.obj: "},
    };
    for (const auto& [body, message] : cases) {
        auto r = render(std::string("width=8&height=6&spp=1&") + body);
        ASSERT_TRUE(r) << body;
        EXPECT_EQ(r->status, 400) << body;
        EXPECT_EQ(r->body.rfind(message, 0), 0u) << r->body;
        EXPECT_EQ(r->body.find(dir_.string()), std::string::npos) << r->body;
    }
}

// A glTF names its buffer by a path of its own: one outside the folder is
// not read, though the same model with its buffer beside it loads.
TEST_F(Server, AModelCannotPullInAFileFromOutsideTheFolder) {
    // Three corners of three floats, 36 bytes in all, which is the byteLength that the glTF below
    // declares. Both buffer files get the same bytes, so the models differ in nothing but where
    // their buffer lies.
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (const fs::path& bin : {dir_ / "secret.bin", dir_ / "models" / "inside.bin"})
        std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(triangle), sizeof triangle);
    // The smallest model that will do: one node, one mesh and one primitive without indices, whose
    // three positions (component type 5126 is a 32-bit float) are taken in order as a single
    // triangle.
    auto gltf = [](const std::string& uri) {
        return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
               "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
               "\"buffers\":[{\"byteLength\":36,\"uri\":\"" + uri + "\"}],"
               "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36}],"
               "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
               "\"min\":[0,0,0],\"max\":[1,1,0]}]}\n";
    };
    std::ofstream(dir_ / "models" / "near.gltf") << gltf("inside.bin");
    std::ofstream(dir_ / "models" / "far.gltf") << gltf("../secret.bin");
    std::ofstream(dir_ / "models" / "rooted.gltf") << gltf((dir_ / "secret.bin").string());
    start();
    // near.gltf shows that the model itself is sound. The other two reach the same outside file,
    // one by a relative path and one by a full path.
    const std::pair<const char*, int> cases[] = {{"near.gltf", 200}, {"far.gltf", 400}, {"rooted.gltf", 400}};
    for (const auto& [name, status] : cases) {
        auto r = render(std::string("width=8&height=6&spp=1&mesh=") + name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->status, status) << name << ": " << r->body;
        if (status == 400) {
            EXPECT_EQ(r->body.rfind("--mesh: ", 0), 0u) << name << ": " << r->body;
            // It is the models folder that is looked for and not dir_ itself, since rooted.gltf
            // holds a path under dir_ in its own text.
            EXPECT_EQ(r->body.find((dir_ / "models").string()), std::string::npos) << r->body;
        }
    }
}

TEST_F(Server, ForeignHostsAndOriginsAreRefused) {
    start();
    std::string p = std::to_string(port_);
    struct Case {
        std::string host, origin;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1:" + p, "", 200},
        {"localhost:" + p, "http://localhost:" + p, 200},
        {"evil.example:" + p, "", 403},
        {"127.0.0.1.evil.example:" + p, "", 403},
        {"localhost", "", 403},
        {"localhost:1" + p, "", 403},
        {"127.0.0.1:" + p, "http://evil.example", 403},
        {"127.0.0.1:" + p, "null", 403},
    };
    for (const Case& c : cases) {
        test_http::Headers headers = {{"Host", c.host}};
        // An empty origin in the table means that no Origin header is sent, as with a client that
        // is not a browser; that is accepted when the host is right.
        if (!c.origin.empty()) headers.emplace("Origin", c.origin);
        // Both methods are tried, so the check has to cover reading as well as rendering.
        for (bool post : {false, true}) {
            auto r = post ? client().Post("/api/render", headers, "width=8&height=6&spp=1", form)
                          : client().Get("/api/parameters", headers);
            ASSERT_TRUE(r) << c.host;
            EXPECT_EQ(r->status, c.status) << c.host << " " << c.origin << (post ? " POST" : " GET");
        }
    }
}

// Bound to all interfaces, the server also answers to the address a
// request came to, here another loopback address, and still to no other.
TEST_F(Server, OnAllInterfacesTheAddressReachedIsItsOwn) {
    preview::ServerConfig config;
    config.bind = "0.0.0.0";
    start(config);
    std::string p = std::to_string(port_);
    struct Case {
        std::string address, host, origin;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1:" + p, "", 200},
        {"127.0.0.2", "127.0.0.2:" + p, "", 200},
        {"127.0.0.2", "127.0.0.2:" + p, "http://127.0.0.2:" + p, 200},
        {"127.0.0.2", "localhost:" + p, "", 200},
        {"127.0.0.2", "127.0.0.3:" + p, "", 403},
        {"127.0.0.1", "127.0.0.2:" + p, "", 403},
        {"127.0.0.2", "evil.example:" + p, "", 403},
        {"127.0.0.2", "127.0.0.2", "", 403},
        {"127.0.0.2", "127.0.0.2:1" + p, "", 403},
        {"127.0.0.2", "127.0.0.2:" + p, "http://evil.example", 403},
        {"127.0.0.2", "127.0.0.2:" + p, "http://127.0.0.3:" + p, 403},
    };
    for (const Case& c : cases) {
        // The address connected to and the Host header are set apart from each other, so that the
        // table can make them disagree.
        test_http::Client to(c.address, port_);
        test_http::Headers headers = {{"Host", c.host}};
        if (!c.origin.empty()) headers.emplace("Origin", c.origin);
        auto r = to.Get("/api/parameters", headers);
        ASSERT_TRUE(r) << c.address;
        EXPECT_EQ(r->status, c.status) << c.address << " " << c.host << " " << c.origin;
    }
}

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A blocking connection to the server under test, for exchanges in steps;
// each read ends at the latest with the server's own deadlines.
struct RawConnection {
    // Connecting throws on failure, which gtest reports as a failed test, so no caller has to
    // check for it.
    explicit RawConnection(int port) : socket(io) {
        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    }
    void send(const std::string& bytes) { net::write(socket, net::buffer(bytes)); }
    // What comes up to and with `end`, "" when the connection ends first.
    std::string until(const std::string& end) {
        test_http::error_code ec;
        // read_until may take in more than was asked for; n counts only up to the end of the
        // match. With "A\r\nB" received, until("\r\n") returns "A\r\n" and leaves "B" in the
        // buffer for the next call, which looks there before it reads from the socket.
        size_t n = net::read_until(socket, net::dynamic_buffer(in), end, ec);
        if (ec) return "";
        std::string part = in.substr(0, n);
        in.erase(0, n);
        return part;
    }
    std::string rest() {
        test_http::error_code ec;
        // Reads on until the server closes, adding to what until() left over. The error is ignored
        // because the end of the stream is reported as one. A server that keeps the connection
        // open would hold this up until its deadline, so the request should ask for a close. The
        // buffer is moved out, which makes this the last call on a connection.
        net::read(socket, net::dynamic_buffer(in), ec);
        return std::move(in);
    }
    // Must stay declared before the socket: members are built in this order and destroyed in
    // reverse, and the socket needs its io_context for its whole life.
    net::io_context io;
    tcp::socket socket;
    std::string in;
};

// A client that asks before sending its body (curl does, for a body above
// a kilobyte) is told to go on at once rather than after its wait.
TEST_F(Server, AClientThatExpectsContinueIsToldToSendItsBody) {
    start();
    const std::string body = "width=16&height=12&spp=1";
    RawConnection c(port_);
    // Only the headers go out here, with the length of a body still to come. The body waits until
    // the interim answer has been read.
    c.send("POST /api/render HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nContent-Type: " + form +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n\r\n");
    // Compared up to the blank line, so the interim answer must be the status line with no
    // headers. The final status is then read from the same connection.
    EXPECT_EQ(c.until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    c.send(body);
    EXPECT_EQ(c.until("\r\n"), "HTTP/1.1 200 OK\r\n");
}

// HEAD is answered as GET is, with the GET's length and headers and no
// body, so that the next answer on the connection is read as such.
TEST_F(Server, HeadIsAnsweredAsGetWithoutItsBody) {
    start();
    auto page = client().Get("/");
    ASSERT_TRUE(page);
    std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    RawConnection c(port_);
    // Both requests go out in one write, and the second asks for the close that rest() waits for.
    // Each host line ends its own line, and the extra line end after it or after Connection closes
    // the headers.
    c.send("HEAD / HTTP/1.1\r\n" + host + "\r\nGET /api/status HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    std::string head = c.until("\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    // The length is that of the page, though none of it follows.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(page->body.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("X-Frame-Options: DENY\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("frame-ancestors 'none'"), std::string::npos) << head;
    std::string next = c.rest();
    // Had the HEAD answer carried a body, the page's HTML would stand here in place of a status
    // line.
    EXPECT_EQ(next.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << next.substr(0, 100);
    EXPECT_NE(next.find("\r\n\r\n{\"renders\":0,"), std::string::npos) << next.substr(0, 300);
}

TEST_F(Server, RendersTheCommandLinesBytes) {
    start();
    // The command line takes full paths where the request gives bare names from the folders.
    std::string tiny = (dir_ / "env" / "tiny.hdr").string();
    std::string ball = (dir_ / "models" / "ball.obj").string();
    std::string cube = (dir_ / "models" / "cube.ply").string();
    struct Case {
        const char* body;
        std::vector<std::string> flags;
        // Where the command line writes its picture. The suffix agrees with the request: .hdr
        // where the body says format=hdr, .png where it names no format.
        const char* file;
    };
    const Case cases[] = {
        {"spread=12&anisotropy=0.5&use_fresnel=on&width=64&height=48&spp=3",
         {"--spread", "12", "--anisotropy", "0.5", "--use-fresnel", "on", "--width", "64", "--height", "48",
          "--spp", "3"},
         "look.png"},
        {"tint=1,0.5,0.2&saturation=0.4&max-depth=1&width=40&height=30&spp=2&env=tiny.hdr&format=hdr",
         {"--tint", "1,0.5,0.2", "--saturation", "0.4", "--max-depth", "1", "--width", "40", "--height", "30",
          "--spp", "2", "--env", tiny},
         "look.hdr"},
        {"sweep=spread%3D0,20&width=48&height=36&spp=1",
         {"--sweep", "spread=0,20", "--width", "48", "--height", "36", "--spp", "1"},
         "sheet.png"},
        {"mesh=ball.obj&spread=10&anisotropy=0.6&width=48&height=36&spp=2",
         {"--mesh", ball, "--spread", "10", "--anisotropy", "0.6", "--width", "48", "--height", "36", "--spp", "2"},
         "ball.png"},
        {"mesh=cube.ply&env=tiny.hdr&spread=4&width=40&height=30&spp=1&format=hdr",
         {"--mesh", cube, "--env", tiny, "--spread", "4", "--width", "40", "--height", "30", "--spp", "1"},
         "cube.hdr"},
        // The same model under the studio again, after the environment.
        {"mesh=cube.ply&width=40&height=30&spp=1", {"--mesh", cube, "--width", "40", "--height", "30", "--spp", "1"},
         "cube.png"},
    };
    for (const Case& c : cases) {
        auto r = render(c.body);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << c.body << ": " << r->body;
        // Every argument is put in quotes, so a space in a path does not split it.
        std::string command = "\"" PREVIEW_PROGRAM "\" -q";
        for (const std::string& f : c.flags) command += " \"" + f + "\"";
        fs::path out = dir_ / c.file;
        command += " -o \"" + out.string() + "\"";
        ASSERT_EQ(fixtures::run_shell(command), 0) << command;
        // Equal to the last byte, so a picture must depend on its settings alone and not on the
        // run or on earlier renders. EXPECT_TRUE over == keeps a failure from printing two binary
        // files.
        EXPECT_TRUE(read_file(out) == r->body) << c.body;
    }
}

// A model that takes its reader many seconds (a glTF of 600,000 nodes once
// held every other model's load for 73 s; an OBJ of many objects, which
// Assimp reads in a time growing with their count squared, is such a model
// still, its quad sending it to Assimp rather than the reader of plain
// triangles): abandoned by its client, its load stops; and meanwhile
// another model loads beside it.
TEST_F(Server, ASlowModelLoadStopsWhenNoOneWaitsAndAnotherLoadsBesideIt) {
    {
        // The block closes the file, and so writes out the rest of it, before the server can read
        // it.
        std::ofstream slow(dir_ / "models" / "slow.obj");
        slow << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 3\n";
        for (int i = 0; i < 60000; ++i) slow << "o part" << i << "\nf 1 2 3\n";
    }
    start();
    test_http::Client impatient("127.0.0.1", port_);
    // One second, far less than the load takes, so this client gives up while its model is still
    // being read.
    impatient.set_read_timeout(1, 0);
    auto leaving = std::async(std::launch::async, [&] {
        return impatient.Post("/api/render", "width=8&height=6&spp=1&mesh=slow.obj", form);
    });
    // Waits until the slow request is counted as a render. Without this the other model could be
    // loaded before the slow one had begun, and the test would show nothing about loading side by
    // side.
    ASSERT_TRUE(renders_become(1));
    auto begin = std::chrono::steady_clock::now();
    auto other = render("width=8&height=6&spp=1&mesh=ball.obj");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200) << other->body;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s) << "the other model's load";
    // get() waits for the client's thread to end; a false result means that it timed out without
    // an answer.
    EXPECT_FALSE(leaving.get());
    impatient.stop();
    // The second runs from here, after the client has closed, so its own wait is not counted.
    auto left = std::chrono::steady_clock::now();
    EXPECT_TRUE(renders_become(0));
    EXPECT_LT(std::chrono::steady_clock::now() - left, 1s) << "to stop the load once its client left";
    // The count of renders falling to 0 does not by itself show that the work has ended. A loader
    // still busy on one thread would use about 0.5 s of CPU in this half second, twice the limit.
    double cpu = fixtures::cpu_seconds();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(fixtures::cpu_seconds() - cpu, 0.25) << "CPU seconds in 0.5 s once no one waits";
}

// The cache keeps a model between renders, but not once its file changed.
TEST_F(Server, AChangedModelFileIsReadAgain) {
    start();
    fs::path model = dir_ / "models" / "ball.obj";
    const char* const body = "mesh=ball.obj&width=40&height=30&spp=1";
    auto first = render(body);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    // Writes another shape under the same name while the server runs and after it has rendered the
    // old one, so a cache that went by name alone would give the old picture.
    ASSERT_TRUE(fixtures::write_model(model.string(), fixtures::uv_cube(), fixtures::Format::obj));
    auto second = render(body);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->status, 200) << second->body;
    fs::path out = dir_ / "changed.png";
    std::string command = "\"" PREVIEW_PROGRAM "\" -q --mesh \"" + model.string() +
                          "\" --width 40 --height 30 --spp 1 -o \"" + out.string() + "\"";
    ASSERT_EQ(fixtures::run_shell(command), 0) << command;
    EXPECT_TRUE(read_file(out) == second->body);
    // The two models must look different, or the check above would also pass with the old model.
    EXPECT_FALSE(first->body == second->body);
}

// /api/export: the command line's --export file, as a download named for
// the look; a Blender script carries the environment it is lit by.
TEST_F(Server, ExportsTheLookAsTheCommandLineDoes) {
    start();
    auto mtlx = client().Post("/api/export", "format=mtlx&name=my%20chrome&spread=12&anisotropy=-0.5", form);
    ASSERT_TRUE(mtlx);
    ASSERT_EQ(mtlx->status, 200) << mtlx->body;
    EXPECT_EQ(mtlx->get_header_value("Content-Disposition"), "attachment; filename=\"my_chrome.mtlx\"");
    EXPECT_EQ(mtlx->get_header_value("Content-Type").rfind("application/xml", 0), 0u);
    // The export is written under the cleaned name from the header, my_chrome for "my chrome", as
    // the look's name is part of the text and both files must agree in it.
    std::string command = "\"" PREVIEW_PROGRAM "\" --spread 12 --anisotropy -0.5 --export \"" +
                          (dir_ / "my_chrome.mtlx").string() + "\"";
    ASSERT_EQ(fixtures::run_shell(command), 0) << command;
    EXPECT_EQ(mtlx->body, read_file(dir_ / "my_chrome.mtlx"));

    auto py = client().Post("/api/export", "format=py&env=tiny.hdr&tint=1,0.5,0.25", form);
    ASSERT_TRUE(py);
    ASSERT_EQ(py->status, 200) << py->body;
    // No name was sent, so the download falls back to "look", and the environment's file name
    // follows it.
    EXPECT_EQ(py->get_header_value("Content-Disposition"), "attachment; filename=\"look.py\"");
    EXPECT_NE(py->body.find("\"environment\": \"look-environment.exr\""), std::string::npos);
    // The text searched for is 26 characters long, so the data starts 26 after the match. An
    // OpenEXR file begins with the bytes 76 2F 31 01, and Base64 turns the first three into
    // "di8x".
    size_t carried = py->body.find("ENVIRONMENT_EXR_BASE64 = \"");
    ASSERT_NE(carried, std::string::npos);
    // Base64 of an OpenEXR file starts with its magic number's digits.
    EXPECT_EQ(py->body.substr(carried + 26, 4), "di8x");

    // Unlike a render, an export has no default format, so leaving it out is an error. The sweep
    // and the mesh are refused with the command line's --export as the setting at fault.
    const std::pair<const char*, const char*> refused[] = {
        {"format=png", "format: 'png' is not mtlx or py"},
        {"spread=3", "format: mtlx or py is missing"},
        {"format=py&sweep=spread%3D0,5", "--export: exports one look"},
        {"format=py&mesh=ball.obj", "--export: exports the look for the default scene's ball"},
        {"format=py&env=../outside.hdr", "--env"},
        {"format=mtlx&spread=200", "--spread: 200 is out of range"},
    };
    for (const auto& [body, message] : refused) {
        auto r = client().Post("/api/export", body, form);
        ASSERT_TRUE(r) << body;
        EXPECT_EQ(r->status, 400) << body;
        EXPECT_EQ(r->body.rfind(message, 0), 0u) << body << ": " << r->body;
    }
    auto get = client().Get("/api/export");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    EXPECT_EQ(get->get_header_value("Allow"), "POST");
}

// The page's name reaches the download's header and both files: quotes,
// line ends and bytes above 127 become '_', so no header is added and the
// file name stays one quoted token.
TEST_F(Server, ExportNamesAHostileLookSafely) {
    start();
    // Other punctuation is replaced too, one '_' for each byte: the dots and slashes of ../../
    // make six, and the é, two bytes in UTF-8, makes two. In the first case the quote, CR and LF
    // give the three after the a. A name that would start with a digit gets look_ in front, so 7
    // followed by a backslash and a line end becomes look_7__.
    const std::pair<const char*, const char*> cases[] = {
        {"a%22%0D%0ASet-Cookie:%20x%3D1", "a___Set_Cookie__x_1"},
        {"..%2F..%2Fetc%2Fpasswd", "______etc_passwd"},
        {"%22%3B%20filename%3D%22evil.sh", "___filename__evil_sh"},
        {"caf%C3%A9", "caf__"},
        {"7%5C%0A", "look_7__"},
    };
    for (const auto& [name, expected] : cases) {
        for (const char* format : {"mtlx", "py"}) {
            auto r = client().Post("/api/export", std::string("format=") + format + "&name=" + name, form);
            ASSERT_TRUE(r) << name;
            ASSERT_EQ(r->status, 200) << name << ": " << r->body;
            EXPECT_EQ(r->get_header_value("Content-Disposition"),
                      std::string("attachment; filename=\"") + expected + "." + format + "\"");
            // A line end let through into the file name would have started this header.
            EXPECT_FALSE(r->has_header("Set-Cookie")) << name;
            // Looks for the opening quote and the cleaned name without a closing quote, so a
            // longer name that starts with it counts as well.
            EXPECT_NE(r->body.find(std::string("\"") + expected), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace server_tests

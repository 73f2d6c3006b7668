// The Windows program's --serve, run as a user runs it (under Wine in the
// cross builds): it prints its address, serves the page, renders the
// command line's bytes, and a client that goes away stops its render.
#include "http_client.h"  // Asio's winsock2.h before windows.h

#include <windows.h>

#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const form = "application/x-www-form-urlencoded";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program started with a command line; its standard output (and error)
// on a pipe when asked. Ended when the test ends.
class Child {
public:
    Child(const std::string& command, bool capture) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        STARTUPINFOA start = {};
        start.cb = sizeof start;
        HANDLE write_end = nullptr;
        if (capture) {
            if (!CreatePipe(&read_, &write_end, &inherit, 0)) return;
            SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
            start.dwFlags = STARTF_USESTDHANDLES;
            start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            start.hStdOutput = write_end;
            start.hStdError = write_end;
        }
        std::string line = command;
        PROCESS_INFORMATION info = {};
        if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, capture, 0, nullptr, nullptr, &start, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        }
        if (write_end) CloseHandle(write_end);  // the pipe ends with the child
    }
    ~Child() {
        if (process_) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
        }
        if (read_) CloseHandle(read_);
    }
    bool started() const { return process_ != nullptr; }

    // The next line it writes, without its line end; "" once it has ended.
    std::string line() {
        std::string text;
        char c;
        DWORD got = 0;
        while (ReadFile(read_, &c, 1, &got, nullptr) && got == 1 && c != '\n') text += c;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
    }

    // Its exit status, once it ends within `timeout`; -1 if it does not.
    long wait(std::chrono::milliseconds timeout) {
        DWORD code = 0;
        if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_, &code))
            return -1;
        return static_cast<long>(code);
    }

private:
    HANDLE process_ = nullptr;
    HANDLE read_ = nullptr;
};

class ServeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<Child>("\"" PREVIEW_PROGRAM "\" --serve --port 0 --threads 1", true);
        ASSERT_TRUE(server_->started());
        std::string line = server_->line();
        ASSERT_EQ(sscanf(line.c_str(), "glintwork-preview: serving http://127.0.0.1:%d/ (Ctrl-C stops)", &port_), 1)
            << line;
    }

    test_http::Client client() const { return test_http::Client("127.0.0.1", port_); }

    std::unique_ptr<Child> server_;
    int port_ = 0;
};

TEST_F(ServeProgram, ServesThePageAndRendersTheCommandLinesBytes) {
    auto page = client().Get("/");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    auto parameters = client().Get("/api/parameters");
    ASSERT_TRUE(parameters);
    EXPECT_NE(parameters->body.find("\"spread\""), std::string::npos);

    struct Case {
        const char* body;
        const char* flags;
        const char* file;
    };
    const Case cases[] = {
        {"spread=12&anisotropy=0.5&use_fresnel=on&width=64&height=48&spp=3",
         "--spread 12 --anisotropy 0.5 --use-fresnel on --width 64 --height 48 --spp 3", "look.png"},
        {"tint=1,0.5,0.2&saturation=0.4&max-depth=1&width=40&height=30&spp=2&format=hdr",
         "--tint 1,0.5,0.2 --saturation 0.4 --max-depth 1 --width 40 --height 30 --spp 2", "look.hdr"},
        {"sweep=spread%3D0,20&width=48&height=36&spp=1", "--sweep spread=0,20 --width 48 --height 36 --spp 1",
         "sheet.png"},
    };
    for (const Case& c : cases) {
        auto r = client().Post("/api/render", c.body, form);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->status, 200) << c.body << ": " << r->body;
        fs::path out = fs::temp_directory_path() / ("glintwork-serve-" + std::to_string(GetCurrentProcessId()) + "-" + c.file);
        Child render("\"" PREVIEW_PROGRAM "\" -q " + std::string(c.flags) + " -o \"" + out.string() + "\"", false);
        ASSERT_TRUE(render.started());
        ASSERT_EQ(render.wait(120s), 0) << c.flags;
        EXPECT_TRUE(read_file(out) == r->body) << c.body;
        fs::remove(out);
    }
    // A value the command line refuses is refused with its message.
    auto bad = client().Post("/api/render", "spread=200", form);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_NE(bad->body.find("--spread"), std::string::npos) << bad->body;
    // A foreign Host is refused.
    auto foreign = client().Get("/", {{"Host", "attacker.example:" + std::to_string(port_)}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
}

// Seen on the connection's socket, as Windows reports a peer that closed.
TEST_F(ServeProgram, AClientThatGoesAwayStopsItsRender) {
    test_http::Client impatient("127.0.0.1", port_);
    impatient.set_read_timeout(0, 500 * 1000);
    auto r = impatient.Post("/api/render", "width=1024&height=1024&spp=64&spread=30&samples=64", form);
    EXPECT_FALSE(r);
    impatient.stop();
    EXPECT_TRUE(test_http::renders_become(port_, 0));
    auto next = client().Post("/api/render", "width=16&height=12&spp=1", form);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

}  // namespace

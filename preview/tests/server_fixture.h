// The server under test on 127.0.0.1, with folders of environments and
// models (and links out of them) of its own, through a Beast client (http_client.h).
#ifndef GLINTWORK_PREVIEW_TESTS_SERVER_FIXTURE_H
#define GLINTWORK_PREVIEW_TESTS_SERVER_FIXTURE_H

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "glintwork/parameters.h"
#include "http_client.h"
#include "model_fixtures.h"
#include "serve/server.h"
#include "shell_command.h"
#include "stb_image_write.h"

namespace server_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const char* const form = "application/x-www-form-urlencoded";
// A render that takes minutes on one thread: only cancellation ends it.
inline const char* const endless = "width=1024&height=1024&spp=64&spread=30&samples=64";

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("glintwork-server-test-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "env" / "sub");
        float pixels[8 * 4 * 3];
        for (int i = 0; i < 8 * 4 * 3; ++i) pixels[i] = (i % 3 == 0) ? 2.0f : 0.25f * static_cast<float>(i % 5);
        ASSERT_TRUE(stbi_write_hdr((dir_ / "env" / "tiny.hdr").string().c_str(), 8, 4, 3, pixels));
        ASSERT_TRUE(stbi_write_hdr((dir_ / "env" / "sub" / "inner.hdr").string().c_str(), 8, 4, 3, pixels));
        ASSERT_TRUE(stbi_write_hdr((dir_ / "outside.hdr").string().c_str(), 8, 4, 3, pixels));
        ASSERT_NO_FATAL_FAILURE(link(dir_ / "outside.hdr", dir_ / "env" / "escape.hdr"));
        ASSERT_NO_FATAL_FAILURE(link("tiny.hdr", dir_ / "env" / "alias.hdr"));

        fs::create_directories(dir_ / "models" / "sub");
        using fixtures::Format;
        ASSERT_TRUE(fixtures::write_model((dir_ / "models" / "ball.obj").string(), fixtures::uv_sphere(16, 8), Format::obj));
        ASSERT_TRUE(fixtures::write_model((dir_ / "models" / "cube.ply").string(), fixtures::uv_cube(), Format::ply));
        ASSERT_TRUE(fixtures::write_model((dir_ / "models" / "sub" / "inner.obj").string(), fixtures::uv_cube(), Format::obj));
        ASSERT_TRUE(fixtures::write_model((dir_ / "outside.obj").string(), fixtures::uv_cube(), Format::obj));
        ASSERT_NO_FATAL_FAILURE(link(dir_ / "outside.obj", dir_ / "models" / "escape.obj"));
        ASSERT_NO_FATAL_FAILURE(link("ball.obj", dir_ / "models" / "alias.obj"));
        std::ofstream(dir_ / "models" / "notes.txt") << "not a model\n";
    }
    // A symbolic link; mingw-w64's C++ library makes none ("function not
    // supported"), and there the tests go without links (links_ false).
    void link(const fs::path& target, const fs::path& at) {
        std::error_code error;
        fs::create_symlink(target, at, error);
        if (error == std::errc::function_not_supported) {
            links_ = false;
            return;
        }
        ASSERT_FALSE(error) << at << ": " << error.message();
    }

    // The names a folder lists: `plain`, and the link to one of them where
    // links are made.
    std::string listing(const std::vector<std::string>& plain, const std::string& alias) const {
        std::vector<std::string> names = plain;
        if (links_) names.push_back(alias);
        std::sort(names.begin(), names.end());
        std::string json = "[";
        for (const std::string& n : names) json += (json.size() > 1 ? ",\"" : "\"") + n + "\"";
        return json + "]";
    }

    void TearDown() override {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
        if (!HasFailure()) fs::remove_all(dir_);
    }

    void start(preview::ServerConfig config = preview::ServerConfig()) {
        config.port = 0;
        config.env_dir = (dir_ / "env").string();
        config.mesh_dir = (dir_ / "models").string();
        if (config.threads == 0) config.threads = 2;
        server_ = std::make_unique<preview::PreviewServer>(config);
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
        for (int i = 0; i < 200 && !client().Get("/api/status"); ++i) std::this_thread::sleep_for(10ms);
    }

    test_http::Client client() const {
        test_http::Client c("127.0.0.1", port_);
        c.set_read_timeout(120, 0);
        return c;
    }

    test_http::Result render(const std::string& body) const { return client().Post("/api/render", body, form); }

    // Waits (a bounded while) until the server runs `count` renders.
    bool renders_become(int count) const { return test_http::renders_become(port_, count); }

    // Each of the page's cheap requests answers, within a bound.
    void expect_the_page_answers(double bound_seconds) const {
        for (const char* path : {"/", "/api/parameters", "/api/status"}) {
            auto begin = std::chrono::steady_clock::now();
            auto r = client().Get(path);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            ASSERT_TRUE(r) << path << ": " << r.error();
            EXPECT_EQ(r->status, 200) << path;
            EXPECT_LT(seconds, bound_seconds) << path;
        }
    }

    // The command line's message for the same flags, without the program name.
    std::string command_line_error(const std::vector<std::string>& flags) const {
        std::string command = "\"" PREVIEW_PROGRAM "\"";
        for (const std::string& f : flags) command += " \"" + f + "\"";
        fs::path err = dir_ / "stderr.txt";
        command += " -q -o \"" + (dir_ / "never.png").string() + "\" 2>\"" + err.string() + "\"";
        EXPECT_EQ(fixtures::run_shell(command), 2) << command;
        // As the text it is: Windows writes a line end as CR LF.
        std::string text;
        for (char c : read_file(err))
            if (c != '\r') text += c;
        const std::string prefix = "glintwork-preview: ";
        return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
    }

    fs::path dir_;
    std::unique_ptr<preview::PreviewServer> server_;
    std::thread thread_;
    int port_ = 0;
    bool links_ = true;
};

}  // namespace server_tests

#endif

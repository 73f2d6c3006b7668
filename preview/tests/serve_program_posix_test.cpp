// The POSIX program's --serve, run as a user runs it: it prints its
// address, Ctrl-C ends it cleanly, and bad server flags are refused.
#include "server_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace server_tests {
namespace {

// The program itself: it prints its address and Ctrl-C ends it cleanly.
// The address printed is one a browser here can open.
TEST(ServeProgram, PrintsItsAddressAndStopsOnInterrupt) {
    struct Case {
        const char* bind;
        const char* line;     // with the port twice
        const char* address;  // to connect to, and the Host's name
        const char* host;
        bool warns;
    };
    const Case cases[] = {
        {"127.0.0.1", "glintwork-preview: serving http://127.0.0.1:%d/ (Ctrl-C stops)", "127.0.0.1", "127.0.0.1", false},
        {"0.0.0.0", "glintwork-preview: listening on all interfaces, port %d; open http://127.0.0.1:%d/ here",
         "127.0.0.1", "127.0.0.1", true},
        // IPv6 loopback, bare or as a URL writes it.
        {"::1", "glintwork-preview: serving http://[::1]:%d/ (Ctrl-C stops)", "::1", "[::1]", false},
        {"[::1]", "glintwork-preview: serving http://[::1]:%d/ (Ctrl-C stops)", "::1", "[::1]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bind);
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            execl(PREVIEW_PROGRAM, PREVIEW_PROGRAM, "--serve", "--port", "0", "--bind", c.bind,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[512] = "";
        ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
        int port = 0, again = 0;
        int found = sscanf(line, c.line, &port, &again);
        EXPECT_TRUE(found == 1 || (found == 2 && again == port)) << line;
        char expected[512];
        snprintf(expected, sizeof expected, c.line, port, port);
        EXPECT_EQ(std::string(line).rfind(expected, 0), 0u) << line;
        test_http::Client client(c.address, port);
        auto r = client.Get("/", {{"Host", std::string(c.host) + ":" + std::to_string(port)}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        fclose(lines);
        // Only a bind beyond this machine warns.
        std::string said;
        char buffer[512];
        ssize_t n;
        while ((n = read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
        close(err[0]);
        EXPECT_EQ(said.find("warning") != std::string::npos, c.warns) << said;
    }
}

TEST(ServeProgram, RefusesBadServerFlags) {
    struct Case {
        const char* flags;
        const char* names;
    };
    const Case cases[] = {
        {"--port 70000", "--port"},
        {"--port x", "--port"},
        {"--env-dir /nonexistent-folder", "--env-dir"},
        {"--mesh-dir /nonexistent-folder", "--mesh-dir"},
        {"--spread 3", "--spread"},
        {"--bind 203.0.113.300", "--bind"},
    };
    for (const Case& c : cases) {
        // The order of the redirections matters: standard error goes to popen's pipe first, then
        // standard output alone is discarded.
        std::string command = std::string("\"" PREVIEW_PROGRAM "\" --serve ") + c.flags + " 2>&1 >/dev/null";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string text;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) text += buffer;
        int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.flags;
        EXPECT_NE(text.find(c.names), std::string::npos) << c.flags << ": " << text;
    }
}

}  // namespace
}  // namespace server_tests

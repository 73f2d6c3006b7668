// The model reader's child: whatever the read does, the caller gets the
// model or one line naming the file, and no child is left behind. The
// reads are a table, which the Windows child, started anew, looks up by
// name (reader_case).
#include <errno.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "io/model_reader.h"
#include "options/options.h"
#include "model_reader_cases.h"
#include "scene/mesh.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace preview {

namespace {

MeshData one_triangle() {
    MeshData data;
    data.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    data.indices = {0, 1, 2};
    return data;
}

// Memory taken a page at a time, as a reader filling what a file claims.
MeshData fill_memory() {
    std::vector<std::unique_ptr<char[]>> parts;
    for (int i = 0; i < 4096; ++i) {
        parts.emplace_back(new char[1u << 20]);
        memset(parts.back().get(), 1, 1u << 20);
    }
    return one_triangle();
}

struct ChildCase {
    const char* name;
    std::function<MeshData()> read;
    const char* message;  // "" for a model
    bool cpu_limited;     // under a CPU limit of a second, else a clock limit of one
};

const std::vector<ChildCase>& child_cases() {
    static const std::vector<ChildCase> cases = {
        {"reads", one_triangle, "", false},
        {"refuses", []() -> MeshData { throw UsageError("--mesh: m.obj: no faces"); }, "--mesh: m.obj: no faces",
         false},
        {"aborts", []() -> MeshData { abort(); }, "--mesh: m.obj: the model reader crashed (signal 6)", false},
#ifdef _WIN32
        // A fault ends the child with its exception's code.
        {"faults",
         []() -> MeshData {
             volatile int* nowhere = nullptr;
             *nowhere = 1;
             return one_triangle();
         },
         "--mesh: m.obj: the model reader crashed (exception 0xc0000005, access violation)", false},
#endif
        {"hangs",
         []() -> MeshData {
             while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
         },
         "--mesh: m.obj: the model reader took longer than 1 s", false},
        {"fills_memory", fill_memory, "--mesh: m.obj: the model reader used more than its 64 MiB", false},
        {"asks_for_more_than_there_is",
         []() -> MeshData {
             std::vector<char> huge(std::numeric_limits<size_t>::max() / 4);
             return one_triangle();
         },
         "--mesh: m.obj: the model reader used more than its 64 MiB", false},
        {"spins",
         []() -> MeshData {
             for (volatile unsigned long long n = 0;; n = n + 1) {
             }
         },
         "--mesh: m.obj: the model reader used more than its 1 s of CPU time", true},
    };
    return cases;
}

// Limits small enough to meet in a test.
ReaderLimits limits_of(const ChildCase& c) {
    ReaderLimits limits;
    // The CPU limit's case must meet it well before the clock's.
    limits.seconds = c.cpu_limited ? 10 : 1;
    limits.cpu_seconds = c.cpu_limited ? 1 : limits.cpu_seconds;
    limits.memory = 64ull << 20;
    return limits;
}

// No child of this process is left, not even a zombie.
void expect_no_child_left() {
#ifndef _WIN32
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child is left";
#endif
}

class ModelReaderChild : public ::testing::TestWithParam<ChildCase> {};

TEST_P(ModelReaderChild, AnswersWithTheModelOrOneLine) {
    const ChildCase& c = GetParam();
    std::string message, report;
    MeshData data;
    try {
        data = read_in_child(c.read, {"case", c.name}, "--mesh: m.obj", limits_of(c), &report);
    } catch (const UsageError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, c.message) << report;
    if (*c.message == '\0') {
        EXPECT_EQ(data.positions.size(), 3u);
        EXPECT_EQ(data.indices, (std::vector<uint32_t>{0, 1, 2}));
    }
    expect_no_child_left();
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelReaderChild, ::testing::ValuesIn(child_cases()),
                         [](const ::testing::TestParamInfo<ChildCase>& info) { return std::string(info.param.name); });

#ifndef _WIN32
// The child holds none of the caller's descriptors (a server's sockets),
// and opens at most its limit of files.
TEST(ModelReaderChild, HoldsItsOwnFilesOnly) {
    int mine = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mine, 0);
    std::string message, report;
    try {
        read_in_child(
            [&]() -> MeshData {
                bool inherited = fcntl(mine, F_GETFD) != -1;
                std::vector<int> opened;
                for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) opened.push_back(fd);
                bool limit = errno == EMFILE;
                // A sanitizer's runtime opens files of its own.
                for (int fd : opened) close(fd);
                throw UsageError("--mesh: m.obj: " + std::string(inherited ? "inherited" : "its own") + ", " +
                                 std::to_string(opened.size()) + (limit ? " opened to the limit" : " opened"));
            },
            {}, "--mesh: m.obj", ReaderLimits(), &report);
    } catch (const UsageError& e) {
        message = e.what();
    }
    close(mine);
    // Standard input, output and error and the answer's pipe are the rest.
    EXPECT_EQ(message, "--mesh: m.obj: its own, " + std::to_string(model_reader_files - 4) + " opened to the limit")
        << report;
}
#endif

TEST(ModelReaderLimits, AreStatedAsTheyAreRefused) {
    EXPECT_EQ(memory_refusal(4ull << 30), "the model reader used more than its 4 GiB");
    EXPECT_EQ(memory_refusal(1536ull << 20), "the model reader used more than its 1536 MiB");
    EXPECT_EQ(cpu_refusal(50), "the model reader used more than its 50 s of CPU time");
    EXPECT_EQ(parse_mesh_memory("1.5"), 1536ull << 20);
    EXPECT_EQ(parse_mesh_memory("4"), 4ull << 30);
    EXPECT_THROW(parse_mesh_memory("0.01"), UsageError);
    EXPECT_THROW(parse_mesh_memory("nan"), UsageError);
    EXPECT_LE(model_reader_memory(), 4ull << 30);
    EXPECT_GT(model_reader_memory(), 0u);
}

}  // namespace

std::function<MeshData()> reader_case(const std::string& name) {
    for (const ChildCase& c : child_cases())
        if (name == c.name) return c.read;
    throw UsageError("--mesh: m.obj: no reader case " + name);
}

}  // namespace preview

// The real program run as a user runs it, in a scratch folder of its own,
// with what it printed and its exit status.
#ifndef GLINTWORK_PREVIEW_TESTS_PROGRAM_FIXTURE_H
#define GLINTWORK_PREVIEW_TESTS_PROGRAM_FIXTURE_H

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <gtest/gtest.h>

#include "hdr_fixtures.h"
#include "io/exr_file.h"
#include "model_fixtures.h"
#include "stb_image.h"
#include "stb_image_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>


namespace program_tests {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string,
// because the stream's iterator then equals the end iterator at once.
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so a
// program started next finds the bytes in place.
inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The status is the exit code, 0 to 255, or -1 when the command did not exit normally.
struct ProgramRun {
    int status;
    std::string err;
    std::string out;
};

class PreviewProgram : public ::testing::Test {
protected:
    // A parameterised test has slashes in its name, which would make nested folders, so they
    // become underscores. The process id keeps test programs that run at the same time apart.
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / ("glintwork-preview-test-" + std::to_string(getpid()) + "-" + name);
        // A kept folder may bear the same name once its process id is used again; its files must
        // not leak into this test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // A failed test leaves its folder behind, with its input and output files.
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    fs::path file(const std::string& name) const { return dir_ / name; }

    ProgramRun run(const std::vector<std::string>& arguments) const {
        // A run that hangs is killed, and fails its test.
        std::string command = "timeout -s KILL 60 \"" PREVIEW_PROGRAM "\"";
        for (const std::string& a : arguments) command += " \"" + a + "\"";
        fs::path err = dir_ / "stderr.txt", out = dir_ / "stdout.txt";
        command += " 2>\"" + err.string() + "\" >\"" + out.string() + "\"";
        int status = system(command.c_str());
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The output is read before its files go, so that afterwards the folder holds only what
        // the test and the program put there.
        ProgramRun r{status, read_file(err), read_file(out)};
        fs::remove(err);
        fs::remove(out);
        return r;
    }

    fs::path dir_;
};


}  // namespace program_tests

#endif

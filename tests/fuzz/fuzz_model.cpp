// libFuzzer target for the preview's model reading: Assimp reads the input
// from memory as the format its first bytes suggest, in the child process
// the preview reads every model in, and the preview builds its mesh. Any
// input must be refused with a one-line reason naming the file, or give a
// mesh the renderer can trace. A crash of the child whose first frame above
// the runtime is the preview's own code fails at once. One in Assimp, an
// out-of-memory or a time-out of the child is the reader child doing its
// job: it is recorded (GLINTWORK_FUZZ_FINDINGS) and passed over, unless
// GLINTWORK_FUZZ_STRICT asks every new finding to fail; a known fault of
// Debian's Assimp is passed over either way.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "io/mesh_import.h"
#include "io/model_claims.h"
#include "mesh_checks.h"

namespace {

using fuzz_checks::finding;

bool starts(const uint8_t* data, size_t size, const char* text) {
    size_t n = strlen(text);
    return size >= n && memcmp(data, text, n) == 0;
}

// The extension a file of these bytes would carry; anything else is read
// as OBJ, the format with the least to recognise it by.
const char* extension_for(const uint8_t* data, size_t size) {
    if (starts(data, size, "ply")) return ".ply";
    if (starts(data, size, "glTF")) return ".glb";
    if (starts(data, size, "{")) return ".gltf";
    if (starts(data, size, "Kaydara FBX Binary") || starts(data, size, "; FBX")) return ".fbx";
    return ".obj";
}

// A crash's signature: the sanitizer's kind of error and the first frame in
// Assimp, or Assimp's failed assertion, or the bare signal.
std::string crash_signature(const std::string& report) {
    size_t assertion = report.find("ai_assert failure in ");
    if (assertion != std::string::npos) return report.substr(assertion, report.find('\n', assertion) - assertion);
    std::string signature;
    size_t error = report.find("ERROR: libFuzzer: out-of-memory");
    if (error != std::string::npos) {
        signature = "out-of-memory";  // libFuzzer's -malloc_limit_mb, which the forked child keeps
    } else {
        error = report.find("ERROR: AddressSanitizer: ");
        if (error == std::string::npos) error = report.find("ERROR: UndefinedBehaviorSanitizer: ");
        if (error == std::string::npos) return "no report";
        // The summary names the kind in one word ("bad-free", "SEGV").
        size_t summary = report.find("SUMMARY: ", error);
        size_t kind = report.find(": ", summary != std::string::npos ? summary + 9 : error + 6) + 2;
        signature = report.substr(kind, report.find_first_of(" \n", kind) - kind);
    }
    // The first frame in Assimp with a name (its own inner functions have
    // none, and their offsets differ from one freed array to the next),
    // or the first one's place in Debian's build of the library.
    std::string first_place;
    for (size_t line = report.find("\n    #", error); line != std::string::npos; line = report.find("\n    #", line + 1)) {
        size_t end = report.find('\n', line + 1);
        std::string frame = report.substr(line + 1, end - line - 1);
        size_t library = frame.find("libassimp");
        if (library == std::string::npos) continue;
        size_t in = frame.find(" in ");
        size_t module = frame.find(" (/", in == std::string::npos ? 0 : in);
        if (in != std::string::npos && module != std::string::npos && module > in)
            return signature + " in " + frame.substr(in + 4, module - in - 4);
        if (first_place.empty()) first_place = frame.substr(library, frame.find(')', library) - library);
    }
    return first_place.empty() ? signature : signature + " at " + first_place;
}

// The known faults of Debian's Assimp: a signature per line, then " | ",
// the reproducer kept beside the list and what goes wrong.
bool known_fault(const std::string& signature) {
    static std::vector<std::string> known = [] {
        std::vector<std::string> list;
        // Another list, for the tests of this target's own verdicts.
        const char* path = getenv("GLINTWORK_FUZZ_KNOWN_FAULTS_LIST");
        if (path == nullptr || *path == '\0') path = KNOWN_FAULTS;
        std::ifstream file(path);
        if (!file) finding("cannot read", path);
        for (std::string line; std::getline(file, line);)
            if (!line.empty() && line[0] != '#') list.push_back(line.substr(0, line.find(" | ")));
        return list;
    }();
    return std::find(known.begin(), known.end(), signature) != known.end();
}

bool set(const char* variable) {
    const char* value = getenv(variable);
    return value != nullptr && *value != '\0';
}

// Set when the reproducers are run: each must still crash as listed.
bool expect_known_faults() {
    static bool expect = set("GLINTWORK_FUZZ_KNOWN_FAULTS");
    return expect;
}

// Exploration: every new finding fails, third-party ones too. Otherwise
// what the child contains with no fault of the preview's is recorded and
// passed over, so that a fixed run gives one verdict whatever Assimp does.
bool strict() {
    static bool strict = set("GLINTWORK_FUZZ_STRICT");
    return strict;
}

// Frames of the runtime below any code that can be at fault: the
// sanitizers' and libFuzzer's own, the C and C++ libraries'.
bool runtime_frame(const std::string& frame) {
    for (const char* mark : {"compiler-rt/", "/include/c++/", "/libc.so", "/libc-", "/libstdc++", "/libgcc_s", "/libm.so",
                             " in __interceptor_", " in __asan", " in __sanitizer", " in __ubsan", " in __lsan",
                             " in fuzzer::", " in operator new", " in malloc ", " in calloc ", " in realloc ",
                             " in abort ", " in raise ", " in __cxa_", " in std::__throw", " in __gnu_cxx::"})
        if (frame.find(mark) != std::string::npos) return true;
    return false;
}

// True when the first frame of the report's stack above the runtime is in
// the project's own sources: the preview's code failed, not a library it
// hands the file to.
bool fault_in_project(const std::string& report) {
    size_t error = report.find("ERROR: ");
    if (error == std::string::npos) return false;
    for (size_t line = report.find("\n    #", error); line != std::string::npos; line = report.find("\n    #", line + 1)) {
        std::string frame = report.substr(line + 1, report.find('\n', line + 1) - line - 1);
        if (runtime_frame(frame)) continue;
        return frame.find(" " GLINTWORK_SOURCE_DIR "/") != std::string::npos;
    }
    return false;
}

// A finding of Debian's Assimp (or another reader the child runs) that the
// child contained: one line of what it was to GLINTWORK_FUZZ_FINDINGS's
// findings.txt, with the input kept beside it, once for each signature.
void record(const std::string& kind, const std::string& signature, const uint8_t* data, size_t size,
            const char* extension) {
    static std::vector<std::string> seen;
    std::string line = kind + " | " + signature;
    if (std::find(seen.begin(), seen.end(), line) != seen.end()) return;
    seen.push_back(line);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a: a name that follows the bytes
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    char name[64];
    snprintf(name, sizeof name, "%s-%016llx%s", kind.c_str(), static_cast<unsigned long long>(hash), extension);
    const char* folder = getenv("GLINTWORK_FUZZ_FINDINGS");
    if (folder != nullptr && *folder != '\0') {
        std::string dir = folder;
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
        std::ofstream(dir + "/findings.txt", std::ios::app) << line << " | " << name << "\n";
    }
    fprintf(stderr, "model fuzz: recorded, contained in the reader child: %s | %s\n", line.c_str(), name);
}

// A finding: fails under exploration and wherever the preview is at fault,
// is recorded otherwise.
void third_party_finding(const std::string& kind, const std::string& signature, const std::string& what,
                         const std::string& report, const uint8_t* data, size_t size, const char* extension) {
    if (strict()) {
        fprintf(stderr, "%s", report.c_str());
        finding(("a new " + kind + " of the model reader:").c_str(), signature + " (" + what + ")");
    }
    record(kind, signature, data, size, extension);
}

}  // namespace

// The reader child's limits: its deadline well within libFuzzer's
// -timeout, and its memory within what the fuzzer's own process may use.
constexpr int reading_seconds = 10;

preview::ReaderLimits fuzz_limits() {
    preview::ReaderLimits limits;
    limits.seconds = reading_seconds;
    limits.cpu_seconds = reading_seconds;
    limits.memory = 1ull << 30;
    return limits;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 && expect_known_faults()) return 0;  // libFuzzer's own first input
    const char* extension = extension_for(data, size);
    std::string where = std::string("--mesh: fuzz") + extension;
    // The claims check here too, where libFuzzer sees what it covers (a
    // forked child's coverage is lost to it); the reader child checks again.
    try {
        size_t at = 0;
        preview::ByteReader bytes([&](unsigned char* out, size_t capacity) {
            size_t n = std::min(capacity, size - at);
            memcpy(out, data + at, n);
            at += n;
            return n;
        });
        preview::check_model_claims(&bytes, size, extension, "", where);
    } catch (const preview::UsageError&) {
    }
    preview::Mesh mesh;
    std::string report;
    try {
        mesh = preview::mesh_from_memory(data, size, extension, preview::MeshPlacement(), where, &report,
                                         fuzz_limits());
    } catch (const preview::UsageError& e) {
        std::string what = e.what();
        // (By its start: Assimp's own reasons may quote the input.)
        auto says = [&](const char* text) { return what.rfind(where + ": the model reader " + text, 0) == 0; };
        bool out_of_time = says("took longer than") ||
                           (says("used more than its") && what.find(" of CPU time") != std::string::npos);
        bool out_of_memory = !out_of_time && (report.find("libFuzzer: out-of-memory") != std::string::npos ||
                                              says("used more than its") ||
                                              what == where + ": too large to read in memory");
        bool out_of_files = says("had more than its");
        // A sanitizer ends the child with its own exit status.
        bool crashed = !out_of_time && !out_of_memory && !out_of_files &&
                       (says("crashed") || (says("failed") && report.find("Sanitizer") != std::string::npos));
        if (crashed || out_of_memory) {
            std::string signature = crash_signature(report);
            // The reader's own limit ends it with a reason and no report.
            if (out_of_memory && signature == "no report") signature = "out-of-memory within the reader's limit";
            // For listing a new fault: its signature and its whole report.
            if (getenv("GLINTWORK_FUZZ_PRINT_SIGNATURE")) fprintf(stderr, "signature: %s\n%s", signature.c_str(), report.c_str());
            if (fault_in_project(report)) {
                fprintf(stderr, "%s", report.c_str());
                finding("the preview's own code failed in the model reader:", signature + " (" + what + ")");
            }
            bool known = crashed && known_fault(signature);
            if (!known) third_party_finding(crashed ? "crash" : "out-of-memory", signature, what, report, data, size,
                                            extension);
            if (expect_known_faults()) {
                if (!known) finding("a known fault's reproducer crashes otherwise:", signature);
                return 0;
            }
        } else if (out_of_time || out_of_files) {
            third_party_finding(out_of_time ? "time-out" : "open files", what.substr(where.size() + 2), what, report,
                                data, size, extension);
        } else if (expect_known_faults()) {
            finding("a known fault's reproducer no longer crashes:", what);
        }
        fuzz_checks::check_refusal(what, where);
        return 0;
    }
    if (expect_known_faults()) finding("a known fault's reproducer is read:", "");
    fuzz_checks::check_mesh(mesh);
    return 0;
}

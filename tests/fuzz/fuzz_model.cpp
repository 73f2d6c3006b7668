// libFuzzer target for the preview's model reading: Assimp reads the input
// from memory as the format its first bytes suggest, in the child process
// the preview reads every model in, and the preview builds its mesh. Any
// input must be refused with a one-line reason naming the file, or give a
// mesh the renderer can trace; a crash of the child is a finding, with its
// sanitizer report, unless it is a known fault of Debian's Assimp.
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
    size_t error = report.find("ERROR: AddressSanitizer: ");
    if (error == std::string::npos) error = report.find("ERROR: UndefinedBehaviorSanitizer: ");
    if (error == std::string::npos) return "no report";
    // The summary names the kind in one word ("bad-free", "SEGV").
    size_t summary = report.find("SUMMARY: ", error);
    size_t kind = report.find(": ", summary != std::string::npos ? summary + 9 : error + 6) + 2;
    std::string signature = report.substr(kind, report.find_first_of(" \n", kind) - kind);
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
        std::ifstream file(KNOWN_FAULTS);
        if (!file) finding("cannot read", KNOWN_FAULTS);
        for (std::string line; std::getline(file, line);)
            if (!line.empty() && line[0] != '#') list.push_back(line.substr(0, line.find(" | ")));
        return list;
    }();
    return std::find(known.begin(), known.end(), signature) != known.end();
}

// Set when the reproducers are run: each must still crash as listed.
bool expect_known_faults() {
    static bool expect = getenv("GLINTWORK_FUZZ_KNOWN_FAULTS") != nullptr;
    return expect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 && expect_known_faults()) return 0;  // libFuzzer's own first input
    std::string where = std::string("--mesh: fuzz") + extension_for(data, size);
    preview::Mesh mesh;
    std::string report;
    try {
        mesh = preview::mesh_from_memory(data, size, extension_for(data, size), preview::MeshPlacement(), where,
                                         &report);
    } catch (const preview::UsageError& e) {
        std::string what = e.what();
        // A sanitizer ends the child with its own exit status.
        // (By its start: Assimp's own reasons may quote the input.)
        if (what.rfind(where + ": the model reader crashed", 0) == 0 ||
            (what.rfind(where + ": the model reader failed", 0) == 0 && report.find("Sanitizer") != std::string::npos)) {
            std::string signature = crash_signature(report);
            // For listing a new fault: its signature and its whole report.
            if (getenv("GLINTWORK_FUZZ_PRINT_SIGNATURE")) fprintf(stderr, "signature: %s\n%s", signature.c_str(), report.c_str());
            if (!known_fault(signature)) {
                fprintf(stderr, "%s", report.c_str());
                finding("a crash of the model reader not in " KNOWN_FAULTS ":", signature + " (" + what + ")");
            }
            if (expect_known_faults()) return 0;
        } else if (expect_known_faults()) {
            finding("a known fault's reproducer no longer crashes:", what);
        }
        fuzz_checks::check_refusal(what, where);
        return 0;
    }
    fuzz_checks::check_mesh(mesh);
    return 0;
}

/*
 * Checks a library file and its declaration against the lists compiled into this tool and prints a
 * line per check. run_self_check first examines both as plain files, then has a child process load
 * the library, where check_library runs load, version and render. The child's lines come back as
 * text through Report::say, so the parent's Report gathers the outcome of both sides and the names
 * of the checks already told. The parent adds a line for each library check the child left out, so
 * a crash or a timeout still shows up in the result.
 */
#include "check/self_check.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>

#include "check/export_table.h"
#include "common/errors.h"
#include "glintwork/exports.h"
#include "glintwork/parameters.h"
#include "glintwork/version.h"
#include "look/options.h"
#include "declaration/mi_reader.h"
#include "platform/platform.h"
#include "render/render.h"
#include "render/shader_library.h"
#include "scene/scene.h"
#include "standin/module_loader.h"

namespace preview {

using declaration::MiFile;
using declaration::read_mi;
using declaration::compare_with_parameter_list;

namespace {

// Files larger than this are no shader library or declaration.
const std::streamoff largest_file = 256 << 20;

// Measures the file by seeking to its end, and tests the size before making the buffer, so an
// oversized file costs no memory. A stream that cannot tell its position gives -1 and is refused;
// an empty file counts as read.
bool read_file(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || size > largest_file) return false;
    in.seekg(0);
    bytes->assign(static_cast<size_t>(size), '\0');
    return static_cast<bool>(in.read(&(*bytes)[0], size)) || size == 0;
}

// Tests by opening, so a file that is there but cannot be read counts as absent.
bool file_exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

// Keeps the separator so that a name can be appended: "lib/a.so" gives "lib/". A bare name gives
// an empty string, which leaves the result relative to the working directory.
std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The declaration installed with the library: the same base name beside
// it (as 3ds Max pairs them), else include/ beside the library's lib/.
std::string default_declaration(const std::string& library) {
    std::string stem = library;
    size_t dot = stem.find_last_of('.');
    // Only a dot inside the base name, and not at its start, begins an extension. In "v1.2/lib"
    // the dot at 2 comes before the slash at 4; in "lib/.so" the dot at 4 is not past 3 + 1; both
    // stay whole. Without a slash npos + 1 wraps to 0, the start of the name.
    if (dot != std::string::npos && dot > stem.find_last_of("/\\") + 1) stem.erase(dot);
    if (file_exists(stem + ".mi")) return stem + ".mi";
    return directory_of(library) + "../include/glintwork.mi";
}

// The lines of the check, each on standard output as soon as it is known.
// SKIP marks a check an earlier failure leaves nothing to run on.
struct Report {
    bool all_passed = true;
    std::vector<std::string> seen;  // the checks reported so far
    platform::LineSink sink;
    void line(bool passed, const std::string& check, const std::string& text) {
        say(std::string(passed ? "PASS " : "FAIL ") + check + ": " + text);
    }
    void skip(const std::string& check, const std::string& why) { say("SKIP " + check + ": " + why); }
    // A line as line() or skip() made it, from here or from the child.
    void say(const std::string& text) {
        // The outcome is read back from the text, since a line from the child arrives as nothing
        // but a string. A changed prefix in line() has to be changed here too.
        if (text.compare(0, 5, "FAIL ") == 0) all_passed = false;
        // The check's name lies between the five-character prefix and the first colon: "PASS load:
        // x" has its colon at 9, so four characters from 5 give "load". SKIP lines count as seen
        // as well.
        size_t colon = text.find(':');
        if (text.size() > 5 && colon != std::string::npos) seen.push_back(text.substr(5, colon - 5));
        sink(text);
    }
    bool has_seen(const std::string& check) const {
        return std::find(seen.begin(), seen.end(), check) != seen.end();
    }
};

void print_line(const std::string& text) {
    printf("%s\n", text.c_str());
    // Flushed at once, so the line is out even if the next check takes long or ends badly.
    fflush(stdout);
}

// Copies the bytes of the address into a function pointer, as standard C++ does not promise a cast
// between the two. Function must be no larger than a void*, or the copy would read past `address`.
template <typename Function>
Function entry(void* address) {
    Function function;
    memcpy(&function, &address, sizeof function);
    return function;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
    return text.empty() ? "none" : text;
}

// A small render: the ball must come out finite and lit.
std::string render_problem(GlintworkFn shader) {
    RenderSettings settings;
    settings.width = 24;
    settings.height = 18;
    settings.pixel_samples = 1;
    settings.threads = 1;
    settings.params = default_shader_params();
    Scene scene;
    RenderResult result = render(scene, shader, settings);
    double ball = 0.0;
    for (size_t i = 0; i < result.ball_coverage.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            float v = result.image.rgb[3 * i + k];
            // Any pixel can fail the render here, background included; the first bad value ends
            // the search.
            if (!isfinite(v) || v < 0.0f) return "pixel " + std::to_string(i) + " is not a colour";
            // Only pixels the ball covers fully add to the sum, so a bright background cannot make
            // a black ball pass.
            if (result.ball_coverage[i] >= 1.0f) ball += v;
        }
    }
    // Tested before the brightness, so that a shader that never ran is named as the cause rather
    // than the black ball it may leave.
    if (result.shader_calls == 0) return "the shader was never called";
    if (ball <= 0.0) return "the ball is black";
    return "";
}

// Kept in the order in which check_library reports them. run_self_check walks this list to find
// what the child left unsaid, so a check added there needs its name here.
const char* const library_checks[] = {"load", "version", "render"};

// A damaged library that maps but never answers is stopped after this.
const int library_load_seconds = 120;

// load, version and render, in that order: what the child process runs.
void check_library(const std::string& library, const std::string& loader_name, const MiFile* mi,
                   bool record_fits, Report* report) {
    std::string reason;
    void* module = module_loader::open_module(loader_name, &reason);
    void* addresses[GLINTWORK_EXPORT_COUNT] = {};
    if (module == nullptr) {
        reason = as_given(reason, loader_name, library);
        // The file's name is put in front only when the reason does not mention it already.
        if (reason.find(library) == std::string::npos) reason = library + ": " + reason;
        report->line(false, "load", reason);
        // The checks that cannot run are reported too; the parent would take a check without a
        // line for one that was cut short.
        report->skip("version", "the library did not load");
        report->skip("render", "the library did not load");
        return;
    }
    std::string missing;
    for (int i = 0; i < GLINTWORK_EXPORT_COUNT; ++i) {
        addresses[i] = module_loader::module_symbol(module, GLINTWORK_EXPORT_NAMES[i]);
        if (addresses[i] == nullptr) missing += std::string(" ") + GLINTWORK_EXPORT_NAMES[i];
    }
    // A missing name fails this line but does not end the function: version and render each test
    // the addresses they need.
    report->line(missing.empty(), "load", missing.empty() ? library : library + ": cannot find" + missing);

    // Stays false when the library cannot be asked, which also keeps the render from running.
    bool version_matches = false;
    if (addresses[GLINTWORK_EXPORT_INDEX_Glintwork_version] == nullptr) {
        report->line(false, "version", "the library does not answer Glintwork_version");
    } else {
        int version = entry<GlintworkVersionFn>(addresses[GLINTWORK_EXPORT_INDEX_Glintwork_version])();
        version_matches = version == GLINTWORK_VERSION;
        bool declared = mi != nullptr && mi->has_version;
        std::string versions = "library " + std::to_string(version) +
                               (declared ? ", declaration " + std::to_string(mi->version) : "") +
                               ", this tool " + std::to_string(GLINTWORK_VERSION);
        // A declaration that was read but states no version fails. With no declaration read, `mi`
        // is null and only the library and this tool are compared; the parent's declaration line
        // has already failed by then.
        if (mi != nullptr && !mi->has_version) {
            report->line(false, "version", versions + "; the declaration states no version");
        } else {
            // The declaration counts for this line but not for the render: with library and tool
            // at 3 and the declaration at 2, version fails and the render still runs.
            report->line(version_matches && (!declared || mi->version == version), "version", versions);
        }
    }

    // The render hands this build's ShaderParams to the library's code, so it needs the same
    // version on both sides and a record that agrees with the parameter list. Otherwise the shader
    // could read its parameters from the wrong places.
    if (addresses[GLINTWORK_EXPORT_INDEX_Glintwork] == nullptr ||
        addresses[GLINTWORK_EXPORT_INDEX_miSetModuleHandle] == nullptr || !version_matches || !record_fits) {
        report->skip("render", "the library cannot be rendered with (see above)");
        return;
    }
    // Comes before the render, so the library has its module handle by the first shader call.
    entry<MiSetModuleHandleFn>(addresses[GLINTWORK_EXPORT_INDEX_miSetModuleHandle])(platform::own_module());
    std::string problem;
    try {
        problem = render_problem(entry<GlintworkFn>(addresses[GLINTWORK_EXPORT_INDEX_Glintwork]));
    } catch (const std::exception& e) {
        problem = e.what();
    }
    report->line(problem.empty(), "render", problem.empty() ? "a 24x18 image of the ball" : problem);
}

}  // namespace

// Finds --check at any position, not just as the first argument.
bool wants_self_check(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--check") == 0) return true;
    return false;
}

std::string export_problem(const std::vector<std::string>& names) {
    std::vector<std::string> want(std::begin(GLINTWORK_EXPORT_NAMES), std::end(GLINTWORK_EXPORT_NAMES));
    std::string missing, extra;
    for (const std::string& n : want)
        if (std::find(names.begin(), names.end(), n) == names.end()) missing += " " + n;
    for (const std::string& n : names)
        if (std::find(want.begin(), want.end(), n) == want.end()) extra += " " + n;
    // With nothing missing and nothing extra, a different count can only come from a repeat: for
    // the list A, B the names A, A, B are three.
    if (names.size() != want.size() && missing.empty() && extra.empty()) return "a name exported twice";
    std::string text;
    if (!missing.empty()) text += "missing" + missing;
    if (!extra.empty()) text += std::string(text.empty() ? "" : "; ") + "extra" + extra;
    return text;
}

std::string record_problem(size_t record_size) {
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        size_t end = glintwork::parameter_offset(i) + glintwork::parameter_size(glintwork::parameters[i].type);
        // Names the first parameter that sticks out: one of 12 bytes at offset 40 ends at 52 and
        // does not fit a record of 48.
        if (end > record_size)
            return std::string(glintwork::parameters[i].name) + " lies beyond ShaderParams (" +
                   std::to_string(record_size) + " bytes): a build fault";
    }
    // The sizes can differ even when each parameter fits, for instance when the struct has a field
    // at its end that the list lacks.
    size_t listed = glintwork::parameter_record_size();
    if (listed != record_size)
        return "ShaderParams is " + std::to_string(record_size) + " bytes, the parameter list " +
               std::to_string(listed) + ": a build fault";
    return "";
}

int run_self_check(int argc, char** argv) {
    std::string library, declaration;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--check") continue;
        if (arg == "--library" || arg == "--mi") {
            if (i + 1 >= argc) throw UsageError(arg + ": needs a FILE");
            (arg == "--library" ? library : declaration) = argv[++i];
        } else {
            throw UsageError("--check: '" + arg + "' is not one of --library FILE, --mi FILE");
        }
    }
    if (library.empty()) library = default_library_path();
    // Follows the library's default, because the declaration is looked for beside whichever
    // library was settled on.
    if (declaration.empty()) declaration = default_declaration(library);

    Report report;
    report.sink = print_line;
    // The export table, read from the file: what the renderer can look up.
    std::string bytes;
    // The file is read as data, not loaded, so its exports can be judged even when loading it
    // fails.
    if (!read_file(library, &bytes)) {
        report.line(false, "exports", library + ": cannot read");
    } else {
        std::vector<std::string> names;
        std::string reason;
        if (!read_export_table(bytes, &names, &reason)) {
            report.line(false, "exports", library + ": " + reason);
        } else {
            std::string problem = export_problem(names);
            report.line(problem.empty(), "exports", problem.empty() ? joined(names) : problem);
        }
    }

    MiFile mi;
    std::string text, mi_error;
    bool mi_read = read_file(declaration, &text) && read_mi(text, &mi, &mi_error);
    // read_mi runs only once the file has been read, so a failure with no message of its own gets
    // this one.
    if (mi_error.empty() && !mi_read) mi_error = "cannot read";
    report.line(mi_read, "declaration", declaration + (mi_read ? "" : ": " + mi_error));

    // This tool's record first: the declaration is compared with the list,
    // and the render fills ShaderParams from it.
    std::string layout = record_problem(sizeof(ShaderParams));
    // A fault in this tool's own record is reported even without a declaration, and takes the
    // place of the comparison, which would rest on the same list.
    if (!layout.empty()) {
        report.line(false, "parameters", layout);
    } else if (mi_read) {
        std::vector<std::string> problems;
        compare_with_parameter_list(mi, &problems);
        // Prints the first problem and counts the others: three problems give the first and "(and
        // 2 more)".
        report.line(problems.empty(), "parameters",
                    problems.empty() ? std::to_string(mi.parameters.size()) +
                                           " parameters, hints and gui controls match the record"
                                     : problems[0] + (problems.size() > 1 ? " (and " +
                                           std::to_string(problems.size() - 1) + " more)" : ""));
    } else {
        report.skip("parameters", "no declaration to compare");
    }
    if (!mi_read) {
        report.skip("nodeid", "no declaration to compare");
    } else if (!mi.has_node_id) {
        // A fail and not a skip, as the declaration was read and lacks something it should state.
        report.line(false, "nodeid", "the declaration names no Maya node id");
    } else {
        bool same = mi.node_id == GLINTWORK_BUILD_NODE_ID;
        report.line(same, "nodeid",
                    same ? std::to_string(mi.node_id) + ", this build's"
                         : "the declaration's " + std::to_string(mi.node_id) + ", this build's " +
                               std::to_string(GLINTWORK_BUILD_NODE_ID) +
                               " (a declaration made with another node id needs the tools built with it)");
    }

    // The library itself, loaded as the renderer loads it, in a child
    // process: a damaged file can end the process that maps it.
    platform::InputFile file;
    std::string reason;
    if (!file.open(library, &reason)) {
        reason = library + ": " + reason;
    } else {
        // The name to load by comes from `file`, which stays in scope until the child is done.
        std::string loader_name = file.loader_name();
        // Starts as a failure, so a run that never sets it cannot pass.
        int status = 1;
        std::string how;
        // The first function runs in the child, the second in the parent for each line the child
        // emits. Nothing else comes back but the exit status, so a result that matters has to be a
        // line or that status.
        bool finished = platform::run_guarded(
            [&](const platform::LineSink& emit) {
                // The child needs a Report of its own: what it changed in the parent's would stay
                // in the child's memory.
                Report child;
                child.sink = emit;
                try {
                    check_library(library, loader_name, mi_read ? &mi : nullptr, layout.empty(), &child);
                } catch (...) {
                    return 1;  // what was left unsaid is reported by the parent
                }
                return child.all_passed ? 0 : 1;
            },
            [&](const std::string& line) { report.say(line); }, library_load_seconds, &status, &how);
        // Looks at how the child ended as well as at its lines, so a child that reported three
        // passes and then crashed still fails the whole check.
        if (!finished || status != 0) report.all_passed = false;
        reason = library + ": " + (finished ? "the check ended early" : how);
    }
    // What the child did not get to: the first check it was at fails, the
    // rest are skipped.
    bool told = false;
    // If the child died while rendering, only render is unseen and it fails. If the file could not
    // be opened, none was seen: load fails with that reason, version and render are skipped.
    for (const char* check : library_checks) {
        if (report.has_seen(check)) continue;
        if (!told) report.line(false, check, reason);
        else report.skip(check, "the check above failed");
        told = true;
    }
    return report.all_passed ? 0 : 1;
}

}  // namespace preview

#include "check/self_check.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <iterator>

#include "check/checksum_list.h"
#include "check/export_table.h"
#include "common/number_text.h"
#include "common/errors.h"
#include "glintwork/exports.h"
#include "glintwork/parameters.h"
#include "glintwork/version.h"
#include "options/options.h"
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

// Files larger than this are no shader library or declaration, and lists
// larger than that no release's SHA256SUMS.
const size_t largest_file = 256 << 20;
const size_t largest_list = 16 << 20;
// A line longer than this is cut (an i386 libc lists thousands of names).
const size_t longest_line = 300;
// A library that maps but never answers, in its constructor or in
// Glintwork, is stopped after this (--timeout).
const int default_seconds = 30;

// The whole file, read without blocking on a FIFO or a device.
bool read_input(const std::string& path, size_t max_bytes, std::string* bytes, std::string* error) {
    platform::InputFile file;
    std::vector<unsigned char> data;
    if (!file.open(path, error) || !file.read_all(max_bytes, &data, error)) return false;
    bytes->assign(data.begin(), data.end());
    return true;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Keeps the separator so that a name can be appended: "lib/a.so" gives "lib/". A bare name gives
// an empty string, which leaves the result relative to the working directory.
std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string file_name_of(const std::string& path) { return path.substr(directory_of(path).size()); }

// `base` followed by `tail` (written with '/'), in the separators `base`
// uses: Windows takes both, but a path shown should not mix them.
std::string beneath(const std::string& base, std::string tail) {
#if defined(_WIN32)
    if (base.find('\\') != std::string::npos) std::replace(tail.begin(), tail.end(), '/', '\\');
#endif
    return base + tail;
}

// The folder above `directory` (which ends in a separator or is empty),
// without a ".." where a name can be dropped instead.
std::string parent_of(const std::string& directory) {
    std::string trimmed = directory;
    while (!trimmed.empty() && is_separator(trimmed.back())) trimmed.pop_back();
    std::string last = file_name_of(trimmed);
    if (last.empty() || last == "." || last == ".." || last.back() == ':') return beneath(directory, "../");
    return directory_of(trimmed);
}

// The declaration installed with the library, as each host lays them out:
// the same base name beside it (3ds Max pairs them so, and a search path
// may hold both), include/ inside the library's folder (Maya 2016 to
// 2018's shaders/include), include/ beside the library's folder (lib/ and
// include/ of the archive, Maya's mentalray/, 3ds Max's shaders_autoload/).
std::vector<std::string> declaration_candidates(const std::string& library) {
    std::string stem = library;
    size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > directory_of(stem).size()) stem.erase(dot);
    std::string folder = directory_of(library);
    return {stem + ".mi", beneath(folder, "include/glintwork.mi"), beneath(parent_of(folder), "include/glintwork.mi")};
}

// SHA256SUMS at the top of the unpacked folder: above the library's lib/,
// else above this program's bin/.
std::vector<std::string> checksum_candidates(const std::string& library) {
    std::vector<std::string> candidates = {beneath(parent_of(directory_of(library)), "SHA256SUMS")};
    std::string own = beneath(parent_of(module_loader::program_directory()), "SHA256SUMS");
    if (own != candidates[0]) candidates.push_back(own);
    return candidates;
}

std::string one_of(const std::vector<std::string>& paths, const char* last_word) {
    std::string text;
    for (size_t i = 0; i < paths.size(); ++i)
        text += (i == 0 ? "" : i + 1 == paths.size() ? std::string(" ") + last_word + " " : ", ") + paths[i];
    return text;
}

// One line as a terminal shows it: control characters as spaces, at most
// longest_line bytes, cut on a character's start with "...".
std::string readable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (text.size() <= longest_line) return text;
    size_t cut = longest_line - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

// The lines of the check, each on standard output as soon as it is known.
// SKIP marks a check an earlier failure, or a missing file, leaves nothing
// to run on.
struct Report {
    int passed = 0, failed = 0, skipped = 0;
    std::vector<std::string> seen;  // the checks reported so far
    platform::LineSink sink;
    void line(bool passed, const std::string& check, const std::string& text) {
        say(std::string(passed ? "PASS " : "FAIL ") + check + ": " + text);
    }
    void skip(const std::string& check, const std::string& why) { say("SKIP " + check + ": " + why); }
    // A line as line() or skip() made it, from here or from the child.
    void say(const std::string& said) {
        std::string text = readable(said);
        if (text.compare(0, 5, "PASS ") == 0) ++passed;
        if (text.compare(0, 5, "FAIL ") == 0) ++failed;
        if (text.compare(0, 5, "SKIP ") == 0) ++skipped;
        size_t colon = text.find(':');
        if (text.size() > 5 && colon != std::string::npos) seen.push_back(text.substr(5, colon - 5));
        sink(text);
    }
    bool has_seen(const std::string& check) const {
        return std::find(seen.begin(), seen.end(), check) != seen.end();
    }
    std::string verdict() const {
        return "glintwork --check: " + count_text(passed) + " passed, " + count_text(failed) + " failed" +
               (skipped > 0 ? ", " + count_text(skipped) + " skipped" : "");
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
            if (!isfinite(v) || v < 0.0f) return "pixel " + count_text(i) + " is not a colour";
            if (result.ball_coverage[i] >= 1.0f) ball += v;
        }
    }
    if (result.shader_calls == 0) return "the shader was never called";
    if (ball <= 0.0) return "the ball is black";
    return "";
}

// Kept in the order in which check_library reports them. run_self_check walks this list to find
// what the child left unsaid, so a check added there needs its name here.
const char* const library_checks[] = {"load", "version", "render"};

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

// Every file SHA256SUMS names, beside it, against its checksum; and the
// library and declaration checked, where they lie elsewhere (copied into a
// host's folders), against the entry of their name.
void check_checksums(const std::string& sums, const std::vector<std::string>& checked, Report* report) {
    std::string text, error;
    std::vector<ChecksumEntry> entries;
    if (!read_input(sums, largest_list, &text, &error) || !parse_checksum_list(text, &entries, &error)) {
        report->line(false, "checksums", sums + ": " + error);
        return;
    }
    if (entries.empty()) {
        report->line(false, "checksums", sums + ": lists no file");
        return;
    }
    std::string folder = directory_of(sums);
    std::vector<std::string> problems, elsewhere;
    auto compare = [&](const std::string& path, const std::string& shown, const std::string& digest) {
        std::string found, reason;
        if (!file_sha256(path, &found, &reason)) {
            problems.push_back(shown + ": " + reason);
        } else if (found != digest) {
            problems.push_back(shown + ": not the file listed (its SHA-256 differs)");
        } else {
            return true;
        }
        return false;
    };
    for (const ChecksumEntry& e : entries) compare(beneath(folder, e.path), e.path, e.digest);
    for (const std::string& path : checked) {
        const ChecksumEntry* same_name = nullptr;
        int count = 0;
        for (const ChecksumEntry& e : entries) {
            if (file_name_of(e.path) != file_name_of(path)) continue;
            same_name = &e;
            ++count;
        }
        if (count != 1 || !platform::exists(path) || platform::same_file(path, beneath(folder, same_name->path)))
            continue;
        if (compare(path, path + " (as " + same_name->path + ")", same_name->digest)) elsewhere.push_back(path);
    }
    if (problems.empty()) {
        report->line(true, "checksums", count_text(entries.size()) + " files match " + sums +
                                            (elsewhere.empty() ? "" : "; so do " + one_of(elsewhere, "and")));
    } else {
        report->line(false, "checksums",
                     problems[0] + (problems.size() > 1 ? " (and " + count_text(problems.size() - 1) + " more)" : "") +
                         "; list " + sums);
    }
}

// The body of the library's checks, wherever it runs: the lines go to
// `emit`, and 1 means one failed.
int library_body(const std::string& library, const std::string& loader_name, const MiFile* mi, bool record_fits,
                 const platform::LineSink& emit) {
    Report child;
    child.sink = emit;
    try {
        check_library(library, loader_name, mi, record_fits, &child);
    } catch (...) {
        return 1;  // what was left unsaid is reported by the parent
    }
    return child.failed == 0 ? 0 : 1;
}

struct CheckArguments {
    std::string library, declaration, sums;
    int seconds = default_seconds;
    bool child = false;  // the load and render of a Windows parent, started anew
};

CheckArguments parse_check_arguments(int argc, char** argv) {
    CheckArguments a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--check") continue;
        if (arg == "--check-child") {
            a.child = true;
        } else if (arg == "--library" || arg == "--mi" || arg == "--sums") {
            if (i + 1 >= argc) throw UsageError(arg + ": needs a FILE");
            (arg == "--library" ? a.library : arg == "--mi" ? a.declaration : a.sums) = argv[++i];
            // Refused at once, as renders refuse it: reading could block.
            platform::InputFile file;
            std::string error;
            if (!file.open(argv[i], &error) && file.not_regular())
                throw UsageError(arg + ": " + argv[i] + ": " + error);
        } else if (arg == "--timeout") {
            if (i + 1 >= argc) throw UsageError(arg + ": needs a number of SECONDS");
            char* end = nullptr;
            long value = strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 1 || value > 3600)
                throw UsageError(arg + ": '" + argv[i] + "' is not a whole number of seconds from 1 to 3600");
            a.seconds = static_cast<int>(value);
        } else {
            throw UsageError("--check: '" + arg + "' is not one of --library FILE, --mi FILE, --sums FILE, "
                             "--timeout SECONDS");
        }
    }
    return a;
}

}  // namespace

std::string self_check_usage() {
    return "Checks that an installed shader library and its declaration work together as the renderer\n"
           "loads them: one PASS, FAIL or SKIP line per check (SKIP: an earlier failure, or a missing\n"
           "SHA256SUMS, leaves it nothing to check), then one verdict line, 'glintwork --check: N passed,\n"
           "N failed'; exit status 0 only if none failed.\n"
           "Usage: glintwork-preview --check [--library FILE] [--mi FILE] [--sums FILE] [--timeout SECONDS]\n"
           "\n"
           "Options:\n"
           "  --library FILE     Shader library (default: lib/ beside this program's bin/ folder)\n"
           "  --mi FILE          Its declaration (default: the .mi of the library's base name beside it,\n"
           "                     else include/glintwork.mi inside the library's folder, else beside it)\n"
           "  --sums FILE        The release's SHA256SUMS: every file it names is compared, and so are the\n"
           "                     library and declaration (default: SHA256SUMS above the library's folder,\n"
           "                     else above this program's bin/)\n"
           "  --timeout SECONDS  A library that hangs loading or rendering is stopped after this (" +
           count_text(default_seconds) + ")\n";
}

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
        if (end > record_size)
            return std::string(glintwork::parameters[i].name) + " lies beyond ShaderParams (" +
                   count_text(record_size) + " bytes): a build fault";
    }
    size_t listed = glintwork::parameter_record_size();
    if (listed != record_size)
        return "ShaderParams is " + count_text(record_size) + " bytes, the parameter list " +
               count_text(listed) + ": a build fault";
    return "";
}

int run_self_check(int argc, char** argv) {
    CheckArguments args = parse_check_arguments(argc, argv);
    std::string library = args.library.empty() ? default_library_path() : args.library;
    bool record_fits = record_problem(sizeof(ShaderParams)).empty();
    if (args.child) {
        MiFile mi;
        std::string text, error;
        bool mi_read = !args.declaration.empty() && read_input(args.declaration, largest_file, &text, &error) &&
                       read_mi(text, &mi, &error);
        platform::InputFile file;
        std::string loader_name = file.open(library, &error) ? file.loader_name() : library;
        return platform::serve_as_guarded_child([&](const platform::LineSink& emit) {
            return library_body(library, loader_name, mi_read ? &mi : nullptr, record_fits, emit);
        });
    }

    Report report;
    report.sink = print_line;

    std::vector<std::string> tried;
    std::string declaration = args.declaration;
    if (declaration.empty()) {
        tried = declaration_candidates(library);
        for (const std::string& candidate : tried) {
            if (!platform::exists(candidate)) continue;
            declaration = candidate;
            break;
        }
    }

    std::string sums = args.sums;
    std::vector<std::string> sums_tried;
    if (sums.empty()) {
        sums_tried = checksum_candidates(library);
        for (const std::string& candidate : sums_tried) {
            if (!platform::exists(candidate)) continue;
            sums = candidate;
            break;
        }
    }
    if (sums.empty()) {
        report.skip("checksums", "no SHA256SUMS at " + one_of(sums_tried, "or") + " (--sums FILE names one)");
    } else {
        check_checksums(sums, {library, declaration}, &report);
    }

    // The export table, read from the file: what the renderer can look up.
    std::string bytes, read_error;
    bool library_read = read_input(library, largest_file, &bytes, &read_error);
    BinaryKind kind = binary_kind(bytes), own = own_binary_kind();
    std::string foreign;  // why this system cannot load it, from its header
    if (library_read && !kind.format.empty() && kind.format != own.format) {
        foreign = kind.format == "PE" ? "a Windows DLL (" + kind.machine + "), not a shared library for this system"
                                      : "an ELF file (" + kind.machine + "), not a Windows DLL";
    } else if (library_read && !kind.machine.empty() && !own.machine.empty() && kind.machine != own.machine) {
        foreign = "built for " + kind.machine + ", not " + own.machine;
    }
    if (!library_read) {
        report.line(false, "exports", library + ": " + read_error);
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
    bool mi_read = false;
    if (declaration.empty()) {
        // The way out first: a long install path may cut the line.
        mi_error = "no glintwork.mi beside the library (--mi FILE names it): none at " + one_of(tried, "or");
    } else {
        mi_read = read_input(declaration, largest_file, &text, &mi_error) && read_mi(text, &mi, &mi_error);
        mi_error = declaration + ": " + mi_error;
    }
    report.line(mi_read, "declaration", mi_read ? declaration : mi_error);

    // This tool's record first: the declaration is compared with the list,
    // and the render fills ShaderParams from it.
    std::string layout = record_problem(sizeof(ShaderParams));
    if (!layout.empty()) {
        report.line(false, "parameters", layout);
    } else if (mi_read) {
        std::vector<std::string> problems;
        compare_with_parameter_list(mi, &problems);
        report.line(problems.empty(), "parameters",
                    problems.empty() ? count_text(mi.parameters.size()) +
                                           " parameters, hints and gui controls match the record"
                                     : problems[0] + (problems.size() > 1 ? " (and " +
                                           count_text(problems.size() - 1) + " more)" : ""));
    } else {
        report.skip("parameters", "no declaration to compare");
    }
    if (!mi_read) {
        report.skip("nodeid", "no declaration to compare");
    } else if (!mi.has_node_id) {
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
    // process: a damaged file can end the process that maps it, or hang it.
    platform::InputFile file;
    std::string reason;
    bool finished = false;
    if (!foreign.empty()) {
        reason = library + ": " + foreign;
    } else if (!file.open(library, &reason)) {
        reason = library + ": " + reason;
    } else {
        std::string loader_name = file.loader_name();
        std::vector<std::string> child_arguments = {"--check", "--check-child", "--library", library};
        if (mi_read) {
            child_arguments.push_back("--mi");
            child_arguments.push_back(declaration);
        }
        int status = 1;
        std::string how;
        finished = platform::run_guarded(
            [&](const platform::LineSink& emit) {
                return library_body(library, loader_name, mi_read ? &mi : nullptr, record_fits, emit);
            },
            child_arguments, [&](const std::string& line) { report.say(line); }, args.seconds, &status, &how);
        reason = library + ": " + (finished ? "the check ended early" : how);
        if (!finished && how.compare(0, 16, "no answer within") == 0)
            reason = library + ": " + (report.has_seen("load") ? "Glintwork: " : "loading it: ") + how +
                     " (--timeout SECONDS allows longer)";
    }
    // What the child did not get to: the first check it was at fails, the
    // rest are skipped.
    bool told = false;
    for (const char* check : library_checks) {
        if (report.has_seen(check)) continue;
        if (!told) report.line(false, check, reason);
        else report.skip(check, "the check above failed");
        told = true;
    }
    if (!told && !finished) report.line(false, "library", reason);
    print_line(report.verdict());
    return report.failed == 0 ? 0 : 1;
}

}  // namespace preview

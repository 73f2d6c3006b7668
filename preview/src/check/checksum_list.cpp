/*
 * Turns the text of a checksum list into entries and computes the digest of a file on disk, so
 * that the two can be compared. Parsing stops at the first bad line with a message giving its
 * number; hashing reads the file in blocks, so memory use does not grow with its size.
 */
#include "check/checksum_list.h"

#include <ctype.h>

#include "check/sha256.h"
#include "common/number_text.h"
#include "platform/platform.h"

namespace preview {

namespace {

// More lines than any release lists.
const size_t most_entries = 100000;

// Looks at the text alone, without touching the disk. Both slashes count as separators and a colon
// in second place counts as a drive, so "C:x" and "a\..\b" are refused on Linux too, while "a..b"
// passes because ".." must be a whole step.
bool leaves_folder(const std::string& path) {
    if (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':')) return true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool parse_checksum_list(const std::string& text, std::vector<ChecksumEntry>* entries, std::string* error) {
    entries->clear();
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are skipped but still counted, so the number matches what an editor shows.
        std::string where = "line " + count_text(number) + ": ";
        if (line.empty()) continue;
        if (line[0] == '\\') {
            *error = where + "an escaped file name, which this does not read";
            return false;
        }
        // More than 66 characters means that indexes 64 and 65 exist and the path has at least one
        // character.
        bool hex = line.size() > 66;
        for (size_t i = 0; hex && i < 64; ++i) hex = isxdigit(static_cast<unsigned char>(line[i])) != 0;
        if (!hex || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
            *error = where + "not a SHA-256 line (64 hex digits, two spaces, a file name)";
            return false;
        }
        ChecksumEntry entry;
        entry.digest = line.substr(0, 64);
        // Lower case makes digests comparable as plain strings with the hex that hashing yields.
        for (char& c : entry.digest) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        entry.path = line.substr(66);
        if (leaves_folder(entry.path)) {
            *error = where + entry.path + ": outside the list's folder";
            return false;
        }
        if (entries->size() == most_entries) {
            *error = where + "more than " + count_text(most_entries) + " files";
            return false;
        }
        entries->push_back(entry);
    }
    return true;
}

bool file_sha256(const std::string& path, std::string* digest, std::string* error) {
    platform::InputFile file;
    if (!file.open(path, error)) return false;
    Sha256 hash;
    unsigned char buffer[65536];
    while (true) {
        // Negative is a failed read and zero the end of the file; the digest is written only after
        // the end is reached.
        long long n = file.read_some(buffer, sizeof buffer, error);
        if (n < 0) return false;
        if (n == 0) break;
        hash.update(buffer, static_cast<size_t>(n));
    }
    *digest = hash.hex_digest();
    return true;
}

}  // namespace preview

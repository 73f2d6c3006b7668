// A SHA256SUMS file as sha256sum writes and reads it, and the digest of a
// file on disk: what --check compares the installed files with.
#ifndef GLINTWORK_PREVIEW_CHECKSUM_LIST_H
#define GLINTWORK_PREVIEW_CHECKSUM_LIST_H

#include <string>
#include <vector>

namespace preview {

struct ChecksumEntry {
    std::string digest;  // 64 lower-case hex digits
    std::string path;    // relative to the list's folder, with '/'
};

// One entry per line: 64 hex digits, a space, a space or '*', the path. A
// path that leaves the list's folder (absolute, or with a ".." step) and
// sha256sum's escaped names are refused. False with "line N: reason".
bool parse_checksum_list(const std::string& text, std::vector<ChecksumEntry>* entries, std::string* error);

// The SHA-256 of the file at `path`, read as an input file is (a FIFO or a
// device refused, not waited on). False with the reason.
bool file_sha256(const std::string& path, std::string* digest, std::string* error);

}  // namespace preview

#endif

// An FBX file's arrays, binary or ASCII, held to what their bytes hold.
#include <string.h>

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "io/claims/claims.h"

namespace preview {
namespace claims {

namespace {

// Deflate inflates at most about 1032 bytes from one.
constexpr unsigned long long max_inflation = 1032;

// A binary FBX file starts with its magic (its first 20 bytes), three bytes
// more and its version; from version 7500 on, a node's record states its
// end and its properties in 8 bytes each, before in 4.
const char binary_magic[] = "Kaydara FBX Binary  ";
constexpr size_t binary_head_bytes = 27, version_at = 23;
constexpr unsigned long long first_wide_version = 7500;

// A binary FBX file's nodes, walked as Assimp's tokenizer reads them: each
// array's stated length must be what its bytes hold, or what they can
// inflate to (Assimp makes room for the whole array before it inflates
// it). Where the file stops making sense the walk stops, and Assimp
// refuses it.
class FbxWalk {
public:
    FbxWalk(ByteReader* file, unsigned long long size, const std::string& where)
        : file_(file), size_(size), where_(where) {}
    // After the file's first binary_head_bytes, its magic and version.
    void run(const unsigned char* head) {
        wide_ = little_endian(head + version_at, 4) >= first_wide_version;
        nodes(size_, 0);
    }

private:
    // False where the walk stops.
    bool nodes(unsigned long long end, unsigned depth) {
        // A list at depth d holds nodes nested d + 1 deep.
        if (depth >= max_nesting) throw UsageError(where_ + ": its FBX " + nesting_refusal());
        size_t field = wide_ ? 8 : 4;
        while (file_->offset() < end) {
            unsigned char record[25];
            size_t head = 3 * field + 1;
            if (file_->take(record, head) < head) return false;
            unsigned long long node_end = little_endian(record, field);
            unsigned long long properties = little_endian(record + field, field);
            size_t name_length = record[3 * field];
            if (node_end == 0) return true;  // the end of this list
            if (node_end > end || node_end <= file_->offset()) return false;
            std::string name(name_length, '\0');
            if (file_->take(reinterpret_cast<unsigned char*>(&name[0]), name_length) < name_length) return false;
            for (unsigned long long p = 0; p < properties; ++p)
                if (!property(name)) return false;
            if (file_->offset() < node_end && !nodes(node_end, depth + 1)) return false;
            if (file_->offset() > node_end) return false;
            file_->skip(node_end - file_->offset());
        }
        return true;
    }
    bool property(const std::string& node) {
        int type = file_->next();
        unsigned long long left = size_ - std::min(size_, file_->offset());
        switch (type) {
            case 'Y': return file_->skip(2) == 2;
            case 'C': return file_->skip(1) == 1;
            case 'I': case 'F': return file_->skip(4) == 4;
            case 'D': case 'L': return file_->skip(8) == 8;
            case 'S': case 'R': {
                unsigned char n[4];
                if (file_->take(n, 4) < 4) return false;
                unsigned long long length = little_endian(n, 4);
                return length <= left && file_->skip(length) == length;
            }
            case 'f': case 'i': case 'd': case 'l': case 'b': {
                unsigned long long stride = type == 'b' ? 1 : type == 'f' || type == 'i' ? 4 : 8;
                unsigned char n[12];
                if (file_->take(n, 12) < 12) return false;
                unsigned long long count = little_endian(n, 4), encoding = little_endian(n + 4, 4),
                                   stored = little_endian(n + 8, 4);
                if (stored > left) return false;
                if (encoding == 1 && count * stride > max_inflation * stored + 64)
                    throw UsageError(where_ + ": its FBX node '" + printable(node) + "' claims an array of " +
                                     count_text(count) + " values in " + count_text(stored) +
                                     " compressed bytes, more than they can inflate to");
                return file_->skip(stored) == stored;
            }
            default: return false;
        }
    }
    ByteReader* file_;
    unsigned long long size_;
    const std::string& where_;
    bool wide_ = false;
};

// An ASCII FBX file's arrays state their length ("Vertices: *72 {"), which
// Assimp makes room for first; each value takes at least a byte.
void check_ascii_fbx(ByteReader* file, const std::string& head, unsigned long long size, const std::string& where) {
    bool quoted = false, comment = false;
    unsigned long long line = 1;
    unsigned depth = 0;
    auto nest = [&](int brace) {
        depth = brace == '}' ? depth - std::min(depth, 1u) : depth + 1;
        if (depth > max_nesting)
            throw UsageError(where + ": line " + count_text(line) + ": its FBX " + nesting_refusal());
    };
    size_t at = 0;
    auto next = [&]() { return at < head.size() ? static_cast<unsigned char>(head[at++]) : file->next(); };
    for (int c; (c = next()) >= 0;) {
        if (c == '\n') {
            ++line;
            quoted = comment = false;
        } else if (comment) {
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ';') {
            comment = true;
        } else if (!quoted && (c == '{' || c == '}')) {
            nest(c);
        } else if (!quoted && c == '*') {
            unsigned long long n = 0;
            int digit;
            bool any = false;
            while ((digit = next()) >= '0' && digit <= '9') {
                any = true;
                n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(digit - '0'), ~0ull / 20);
            }
            if (any && n > size)
                throw UsageError(where + ": line " + count_text(line) + ": an FBX array claims " + count_text(n) +
                                 " values, more than the file's " + count_text(size) + " bytes hold");
            if (digit == '\n') ++line, quoted = false;
            if (digit == '"') quoted = true;
            if (digit == '{' || digit == '}') nest(digit);
        }
    }
}

}  // namespace

void check_fbx(ByteReader* file, unsigned long long size, const std::string& where) {
    unsigned char head[binary_head_bytes];
    size_t got = file->take(head, sizeof head);
    if (got == sizeof head && memcmp(head, binary_magic, sizeof binary_magic - 1) == 0) {
        FbxWalk(file, size, where).run(head);
        return;
    }
    check_ascii_fbx(file, std::string(reinterpret_cast<const char*>(head), got), size, where);
}

}  // namespace claims
}  // namespace preview

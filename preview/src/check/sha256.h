// SHA-256 (FIPS 180-4), for --check's comparison of installed files with
// the release's SHA256SUMS. Written here rather than linked: no build of the
// preview links a library that has it, none is packaged for mingw-w64, and
// each system's own (OpenSSL, CryptoAPI) would be a second implementation
// per build. The tests hold it to FIPS 180-4's examples and to CMake's.
#ifndef GLINTWORK_PREVIEW_SHA256_H
#define GLINTWORK_PREVIEW_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace preview {

class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    // The digest as 64 lower-case hex digits, as sha256sum writes it. Ends
    // the hash: update() may not follow.
    std::string hex_digest();

private:
    void block(const unsigned char* data);
    uint32_t state_[8];
    unsigned char buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes hashed so far
};

}  // namespace preview

#endif

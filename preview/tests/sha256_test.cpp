// --check's SHA-256 against FIPS 180-4's examples (the first three and the
// million a's), the padding's edges (lengths around 56 and 64 bytes, the
// digests from Python's hashlib), and fed in pieces split anywhere.
#include <gtest/gtest.h>

#include <string>

#include "check/sha256.h"

namespace {

std::string digest_of(const std::string& text) {
    preview::Sha256 hash;
    hash.update(text.data(), text.size());
    return hash.hex_digest();
}

TEST(Sha256, PublishedDigests) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const auto& c : cases) EXPECT_EQ(digest_of(c.text), c.digest) << c.text.size() << " bytes";
}

// Split at every point, in two and in single bytes, the digest is the same.
TEST(Sha256, PiecesMakeTheSameDigest) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>(i * 37 + 11);
    std::string whole = digest_of(text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        preview::Sha256 hash;
        hash.update(text.data(), cut);
        hash.update(text.data() + cut, text.size() - cut);
        ASSERT_EQ(hash.hex_digest(), whole) << "cut at " << cut;
    }
    preview::Sha256 bytes;
    for (char c : text) bytes.update(&c, 1);
    EXPECT_EQ(bytes.hex_digest(), whole);
}

}  // namespace

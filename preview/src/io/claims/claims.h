// What the checks of model_claims.h share, and each format's check, which
// check_model_claims picks by the file's format. Internal to io/.
#ifndef GLINTWORK_PREVIEW_CLAIMS_CLAIMS_H
#define GLINTWORK_PREVIEW_CLAIMS_CLAIMS_H

#include <stddef.h>

#include <string>

#include "common/number_text.h"
#include "io/model_claims.h"

namespace preview {
namespace claims {

// Assimp's glTF and FBX readers recurse once a level of nesting (100,000
// nested levels of a few bytes each overflow the reader's stack); real
// files nest a few.
constexpr unsigned max_nesting = 1000;
std::string nesting_refusal();

// A name from a file as it can be printed on one line.
std::string printable(std::string text, size_t longest = 40);

// The unsigned integer of `size` bytes (at most 8) at `bytes`, least
// significant first.
unsigned long long little_endian(const unsigned char* bytes, size_t size);

// Each throws UsageError starting with `where` at the first claim beyond
// what the file holds or the preview takes; a file that stops making sense
// is left to Assimp to refuse.
void check_ply(ByteReader* file, unsigned long long file_size, const std::string& where);
void check_obj(ByteReader* file, const std::string& where);
void check_gltf(ByteReader* file, unsigned long long file_size, bool glb, const std::string& folder,
                const std::string& where);
void check_fbx(ByteReader* file, unsigned long long file_size, const std::string& where);

}  // namespace claims
}  // namespace preview

#endif

// The names a library file exports, read from the file itself: the ELF
// dynamic symbol table of a .so, the PE export directory of a .dll. Bounded
// reads only, so a damaged file gives a reason, never a crash.
#ifndef GLINTWORK_PREVIEW_EXPORT_TABLE_H
#define GLINTWORK_PREVIEW_EXPORT_TABLE_H

#include <string>
#include <vector>

namespace preview {

// The exported names of the file's bytes, sorted. A DLL's address entries
// without a name count as "#ordinal N". False with the reason in *error.
bool read_export_table(const std::string& bytes, std::vector<std::string>* names, std::string* error);

// What a file is built for, from its header: `format` "ELF" or "PE" and
// `machine` ("x86-64", "i386", "AArch64", ...); both empty when the header is
// neither's or cut short.
struct BinaryKind {
    std::string format, machine;
};
BinaryKind binary_kind(const std::string& bytes);

// This program's own: what a library it loads must be.
BinaryKind own_binary_kind();

}  // namespace preview

#endif

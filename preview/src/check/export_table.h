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

}  // namespace preview

#endif

// The few operating-system services the preview needs beyond loading
// modules (standin/module_loader.h), behind one header; platform_posix.cpp
// and platform_win32.cpp implement them.
#ifndef GLINTWORK_PREVIEW_PLATFORM_H
#define GLINTWORK_PREVIEW_PLATFORM_H

#include <string>

namespace platform {

// The module that exports this program's mi_ functions: the program itself.
void* own_module();

bool stderr_is_terminal();

// Replaces `to` by `from` in one step; false with the reason in *error.
bool replace_file(const std::string& from, const std::string& to, std::string* error);

// Distinguishes the temporary files of programs running side by side.
unsigned long process_id();

}  // namespace platform

#endif

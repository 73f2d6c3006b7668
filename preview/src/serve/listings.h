// What the page offers by name: the environments and models directly in
// their folders, and the key that tells a changed file from the one cached
// under its name.
#ifndef GLINTWORK_PREVIEW_LISTINGS_H
#define GLINTWORK_PREVIEW_LISTINGS_H

#include <string>
#include <vector>

namespace preview {

// Sorted names; none that leaves the folder, names a link out of it or
// could not travel in a page unescaped (one not UTF-8 is told once on
// standard error). Empty for no folder.
std::vector<std::string> list_environments(const std::string& dir);
std::vector<std::string> list_models(const std::string& dir);

std::string file_key(const std::string& name, const std::string& path);

}  // namespace preview

#endif

// Writes the shader's declaration, glintwork.mi, from the parameter list and
// the version, with the Maya attribute editor template and icon: the files a
// renderer and its host applications read to learn the shader's parameters.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "glintwork/version.h"
#include "writers.h"

namespace {

bool write_file(const char* path, const std::string& text) {
    FILE* file = fopen(path, "wb");
    bool ok = file != nullptr && fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && fclose(file) != 0) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s OUTPUT.mi NODE_ID AETEMPLATE.mel ICON.xpm\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    unsigned long node_id = strtoul(argv[2], &end, 0);
    if (*argv[2] == '\0' || *end != '\0') {
        fprintf(stderr, "%s: node id '%s' is not a number\n", argv[0], argv[2]);
        return 2;
    }
    std::string mi, error;
    if (!declaration::mi_declaration(declaration::shader_parameters(), node_id, GLINTWORK_VERSION, &mi, &error)) {
        fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    const char* files[] = {argv[1], argv[3], argv[4]};
    std::string texts[] = {mi, declaration::maya_template(declaration::shader_parameters()), declaration::maya_icon()};
    for (int i = 0; i < 3; ++i) {
        if (!write_file(files[i], texts[i])) {
            fprintf(stderr, "%s: cannot write %s\n", argv[0], files[i]);
            return 1;
        }
    }
    return 0;
}

// Reading a whole input file, the same on every system, over each system's
// InputFile::size and InputFile::read_some.
#include <string>
#include <vector>

#include "common/number_text.h"
#include "platform/platform.h"

namespace platform {

bool InputFile::read_all(size_t max_bytes, std::vector<unsigned char>* data, std::string* error) {
    unsigned long long size = 0;
    if (!this->size(&size, error)) return false;
    if (size > max_bytes) {
        *error = "is " + preview::count_text(size) + " bytes, larger than any file this reads (" +
                 preview::count_text(max_bytes) + ")";
        return false;
    }
    data->clear();
    data->reserve(static_cast<size_t>(size));
    unsigned char buffer[65536];
    while (true) {
        long long n = read_some(buffer, sizeof buffer, error);
        if (n < 0) return false;
        if (n == 0) return true;
        // A file that grows while it is read is held to the same bound.
        if (data->size() + static_cast<size_t>(n) > max_bytes) {
            *error = "is larger than any file this reads (" + preview::count_text(max_bytes) + " bytes)";
            return false;
        }
        data->insert(data->end(), buffer, buffer + n);
    }
}

}  // namespace platform

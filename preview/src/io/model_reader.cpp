// What the model reader says of its limits, on every system.
#include "io/model_reader.h"

#include "common/number_text.h"

namespace preview {

std::string memory_refusal(unsigned long long bytes) {
    return "the model reader used more than its " + memory_text(bytes);
}
std::string cpu_refusal(int seconds) {
    return "the model reader used more than its " + count_text(seconds) + " s of CPU time";
}
std::string files_refusal(int files) {
    return "the model reader had more than its " + count_text(files) + " files open";
}

}  // namespace preview

// GoogleTest's main for the programs that read models, which are also
// their own model reader where the system starts the reader anew
// (Windows): load_mesh's files, and in the model tests the reader cases
// table by name.
#include <string.h>

#include <gtest/gtest.h>

#include "io/mesh_import.h"
#include "io/model_reader.h"
#include "model_reader_cases.h"

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], preview::model_reader_argument) == 0)
        return preview::serve_model_reader(argc, argv, [](const std::vector<std::string>& arguments) {
#if GLINTWORK_TEST_READER_CASES
            if (arguments.size() == 2 && arguments[0] == "case") return preview::reader_case(arguments[1]);
#endif
            return preview::model_file_reader(arguments);
        });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

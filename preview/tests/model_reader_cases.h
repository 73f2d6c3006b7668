// The reads of model_reader_test.cpp's table, by name, for the reader
// child that the test program's main serves (Windows starts it anew).
#pragma once

#include <functional>
#include <string>

#include "scene/mesh.h"

namespace preview {

std::function<MeshData()> reader_case(const std::string& name);

}  // namespace preview

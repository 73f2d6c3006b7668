// The preview writes values and counts as the rest of the project does
// (numbers/number_text.h): value_text and count_text, in the preview's
// namespace. Header only: the fuzz targets compile the readers without the
// preview's libraries.
#ifndef GLINTWORK_PREVIEW_NUMBER_TEXT_H
#define GLINTWORK_PREVIEW_NUMBER_TEXT_H

#include "numbers/number_text.h"

namespace preview {

using numbers::count_text;
using numbers::value_text;

}  // namespace preview

#endif

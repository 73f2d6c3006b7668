// The fewest rays a look can trace, known before it is rendered, so that a
// render that cannot fit the preview's ray limit is refused at once rather
// than after minutes of work.
#ifndef GLINTWORK_PREVIEW_RAY_BUDGET_H
#define GLINTWORK_PREVIEW_RAY_BUDGET_H

#include <stdint.h>

#include "options/options.h"
#include "scene/scene.h"

namespace preview {

// Its camera rays, and for every camera ray certain to hit the ball the
// reflection rays the shader traces there (its glossy samples, or one
// mirror ray); over a sweep's renders. A model's coverage is known only
// once traced: with one, only the camera rays count.
uint64_t fewest_rays(const Options& options, const Scene& scene);

}  // namespace preview

#endif

// Pictures of planes for people: a composite of simulated inks laid over
// white paper, and one grayscale picture per plane.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/page_image.h"
#include "engine/plane_render.h"

namespace inkband::engine {

// Each pixel starts white; every plane filters it by its ink's colour in
// proportion to level / (levelCount - 1). An Rgb page of the planes' size.
[[nodiscard]] PageImage CompositeInks(std::span<const PlaneRaster> planes);

// One row of the composite: rows[p] holds plane p's packed row (null: no
// ink on this row), planes[p] its ink and level count. Writes width RGB
// pixels to rgb.
void CompositeInkRow(std::span<const uint8_t *const> rows, std::span<const PlaneSpec> planes,
                     int width, int bitsPerPixel, uint8_t *rgb);

// The simulated colour of an ink letter over white, as light RGB.
[[nodiscard]] std::array<uint8_t, 3> InkColorOf(char ink);

// Gray picture of one plane: level 0 white, the top level black, the levels
// in between evenly spaced (so the levels can be read back exactly).
[[nodiscard]] PageImage PlaneToGray(const PlaneRaster &plane);

} // namespace inkband::engine

// Separation of page colours into the job's inks. A simple reference
// rendering, not colour-managed: RGB and gray become CMYK by complement and
// full gray-component replacement; red and green inks take the common part of
// magenta+yellow and cyan+yellow; light cyan and light magenta take the low
// tones of cyan and magenta. Coverage is 0 (no ink) to 255 (full ink).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "render/page_image.h"

namespace inkband::render {

// Separates one row of width pixels in model into one coverage row per ink.
// inks holds one letter per output row (C M Y K c m R G; any other letter
// gives a row without ink). Each coverage[i] has room for width bytes.
void SeparateRow(const uint8_t *row, int width, ColorModel model, std::string_view inks,
                 std::span<uint8_t *const> coverage);

// The light ink's threshold: coverage up to this is laid in light ink alone.
inline constexpr int kLightInkTop = 96;

} // namespace inkband::render

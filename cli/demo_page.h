// The demo's sample page, drawn in code as a CMYK page: ink ramps, a colour
// wheel, fine lines and text-like strokes, with a blank margin and blank
// bands in the middle so that skips show in the stream.
#pragma once

#include "engine/page_image.h"

namespace inkband::cli {

inline constexpr int kDemoWidth = 720;
inline constexpr int kDemoHeight = 960;

[[nodiscard]] engine::PageImage DrawDemoPage(int width = kDemoWidth, int height = kDemoHeight);

} // namespace inkband::cli

// A page image in memory: 8 bits per sample, rows top to bottom, samples of
// a pixel side by side. What the image readers produce and the renderer takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace inkband::engine {

// Gray and Rgb are light values (0 black, 255 white); Cmyk holds ink amounts
// (0 no ink, 255 full ink), as CMYK TIFF and CUPS CMYK rasters do. CmykLight
// holds ink amounts of C, M, Y, K, light cyan and light magenta, as a
// six-colour printer profile gives them; no image file is read as such.
enum class ColorModel { Gray, Rgb, Cmyk, CmykLight };

[[nodiscard]] constexpr int ChannelsOf(ColorModel model) {
  return model == ColorModel::Gray   ? 1
         : model == ColorModel::Rgb  ? 3
         : model == ColorModel::Cmyk ? 4
                                     : 6;
}
// Whether samples are ink amounts (0 paper white) rather than light values.
[[nodiscard]] constexpr bool HoldsInks(ColorModel model) {
  return model == ColorModel::Cmyk || model == ColorModel::CmykLight;
}

struct PageImage {
  int width = 0;
  int height = 0;
  ColorModel model = ColorModel::Rgb;
  std::vector<uint8_t> samples; // width * height * ChannelsOf(model) bytes

  [[nodiscard]] size_t RowBytes() const {
    return static_cast<size_t>(width) * static_cast<size_t>(ChannelsOf(model));
  }
  [[nodiscard]] const uint8_t *Row(int y) const {
    return samples.data() + static_cast<size_t>(y) * RowBytes();
  }
  [[nodiscard]] uint8_t *Row(int y) { return samples.data() + static_cast<size_t>(y) * RowBytes(); }
};

// A blank page: white for Gray and Rgb, no ink for the ink models.
[[nodiscard]] PageImage MakeBlankPage(int width, int height, ColorModel model);

} // namespace inkband::engine

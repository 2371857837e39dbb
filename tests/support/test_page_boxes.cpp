/*
 * Draws a page's boxes from a seed, then paints its lines one at a time from the same generator,
 * so the order of draws decides the pixels.
 */
#include "support/test_page_boxes.h"

#include <algorithm>

namespace inkband::test {

BoxPage DrawBoxPage(const BoxStyle &style, int width, int height, unsigned seed) {
  BoxPage page{style, width, height, std::mt19937(seed), {}};
  std::mt19937 &rng = page.rng;
  page.boxes.resize(style.minBoxes + rng() % style.boxSpread);
  for (PageBox &b : page.boxes) {
    b.x0 = static_cast<int>(rng() % static_cast<unsigned>(width));
    b.x1 = std::min(width, b.x0 + 1 + static_cast<int>(rng() % static_cast<unsigned>(width)));
    b.y0 = static_cast<int>(rng() % static_cast<unsigned>(height));
    // With height 90 a box is 1 to 30 rows plus one at most, cut at the page's end; the added 1u
    // keeps the divisor above zero on very low pages.
    b.y1 = std::min(height, b.y0 + 1 + static_cast<int>(rng() % (height / 3 + 1u)));
    b.kind = static_cast<int>(rng() % 3);
    for (unsigned c = 0; c < style.valuesPerBox; ++c)
      b.value[c] = static_cast<uint8_t>(rng());
  }
  return page;
}

void PaintBoxRow(BoxPage &page, int y, std::span<uint8_t> samples) {
  const unsigned channels = page.style.channels;
  std::fill(samples.begin(), samples.end(), page.style.paper);
  for (const PageBox &b : page.boxes) {
    if (y < b.y0 || y >= b.y1)
      continue;
    for (int x = b.x0; x < b.x1; ++x)
      for (unsigned c = 0; c < channels; ++c) {
        uint8_t v = b.value[c];
        // Runs from 0 to 255 across the box: 11 pixels wide, the sixth gets 255 * 5 / 10 = 127. A
        // one-pixel box divides by 1 and gets 0.
        if (b.kind == 1)
          v = static_cast<uint8_t>(255 * (x - b.x0) / std::max(1, b.x1 - b.x0 - 1));
        else if (b.kind == 2)
          v = static_cast<uint8_t>(page.rng());
        samples[static_cast<size_t>(x) * channels + c] = v;
      }
  }
}

} // namespace inkband::test

// Seeded synthetic pages for the stream checkers: a few boxes of flat
// values, gradients or noise on a blank page, the gaps between them making
// blank bands. Each checker keeps its own style, so that a seed still draws
// the pixels its tests were written against.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace inkband::test {

struct BoxStyle {
  unsigned minBoxes = 4; // a page has minBoxes + rng() % boxSpread boxes
  unsigned boxSpread = 6;
  unsigned valuesPerBox = 4; // flat values drawn per box (at most 4), channels take the first
  unsigned channels = 1;     // samples per pixel, at most valuesPerBox
  uint8_t paper = 255;       // every sample of the blank page
};

struct PageBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int kind = 0; // 0 flat, 1 a gradient across, 2 noise
  std::array<uint8_t, 4> value{};
};

struct BoxPage {
  BoxStyle style;
  int width = 0;
  int height = 0;
  std::mt19937 rng; // draws the boxes, then goes on with the noise row by row
  std::vector<PageBox> boxes;
};

[[nodiscard]] BoxPage DrawBoxPage(const BoxStyle &style, int width, int height, unsigned seed);

// Line y into samples, every one of them set (width * channels are pixels,
// any more stay paper). The lines must come in order from 0: the noise
// draws from the page's generator.
void PaintBoxRow(BoxPage &page, int y, std::span<uint8_t> samples);

} // namespace inkband::test

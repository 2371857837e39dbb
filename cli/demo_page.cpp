// Drawing the demo page.
#include "cli/demo_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace inkband::cli {
namespace {

// Paints a fixed test page into a CMYK image. DrawDemoPage places the parts from top to bottom,
// each position worked out from the one before, so a change of height in one part moves those
// below it. The drawing functions know only coordinates and hand their pixels to Put, which alone
// writes to the image. Put drops what falls in the margin or off the page, so the callers need no
// clipping of their own.
constexpr int kMargin = 24;

// Ink amounts are plain ints so that callers can do arithmetic on them; Put brings them into 0 to
// 255 when it stores them.
struct Cmyk {
  int c, m, y, k;
};

void Put(engine::PageImage &page, int x, int y, Cmyk v) {
  // This test also keeps the pointer below inside the image, since it refuses negative and too
  // large coordinates along with the margin.
  if (x < kMargin || y < kMargin || x >= page.width - kMargin || y >= page.height - kMargin)
    return; // the margin stays blank
  // A pixel is four bytes, one per ink in the order C, M, Y, K.
  uint8_t *px = page.Row(y) + 4 * x;
  px[0] = static_cast<uint8_t>(std::clamp(v.c, 0, 255));
  px[1] = static_cast<uint8_t>(std::clamp(v.m, 0, 255));
  px[2] = static_cast<uint8_t>(std::clamp(v.y, 0, 255));
  px[3] = static_cast<uint8_t>(std::clamp(v.k, 0, 255));
}

// The right and bottom edges are exclusive, so x1 - x0 is the width, and a rectangle with x1 at or
// below x0 draws nothing.
void FillRect(engine::PageImage &page, int x0, int y0, int x1, int y1, Cmyk v) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      Put(page, x, y, v);
}

// One ramp per ink and per two-ink mix, from nothing to full, left to right.
int DrawRamps(engine::PageImage &page, int top) {
  const Cmyk full[] = {{255, 0, 0, 0},   {0, 255, 0, 0},   {0, 0, 255, 0},  {0, 0, 0, 255},
                       {0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}};
  const int x0 = kMargin + 8, x1 = page.width - kMargin - 8;
  for (const Cmyk &f : full) {
    for (int x = x0; x < x1; ++x) {
      // Dividing by the width less one lets the last column reach full ink: on a page 720 wide the
      // ramp has 656 columns, and a runs from 0 to 655 * 255 / 655 = 255.
      const int a = (x - x0) * 255 / (x1 - x0 - 1);
      FillRect(page, x, top, x + 1, top + 22,
               {f.c * a / 255, f.m * a / 255, f.y * a / 255, f.k * a / 255});
    }
    // 22 rows of ramp and 6 blank ones, so the seven ramps take 196 rows and the returned top
    // already includes the last gap.
    top += 28;
  }
  return top;
}

// Hue around, saturation outwards, as RGB turned into inks by complement.
void DrawWheel(engine::PageImage &page, int cx, int cy, int radius) {
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r > radius)
        continue;
      // atan2 gives -pi to pi; shifted and scaled, the hue runs from 0 to 6, one unit for each
      // sector of the wheel.
      const double hue = (std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi) * 6.0;
      const double sat = r / radius;
      // Straight left of the centre the hue is exactly 6, and the remainder folds it into sector
      // 0. At the rim there, f is 0 and sat is 1, so RGB is 1, 0, 0 and the inks are 0, 255, 255,
      // 0.
      const int sector = static_cast<int>(hue) % 6;
      const double f = hue - std::floor(hue);
      double rgb[3];
      const double p = 1 - sat, q = 1 - sat * f, t = 1 - sat * (1 - f);
      switch (sector) {
      case 0:
        rgb[0] = 1, rgb[1] = t, rgb[2] = p;
        break;
      case 1:
        rgb[0] = q, rgb[1] = 1, rgb[2] = p;
        break;
      case 2:
        rgb[0] = p, rgb[1] = 1, rgb[2] = t;
        break;
      case 3:
        rgb[0] = p, rgb[1] = q, rgb[2] = 1;
        break;
      case 4:
        rgb[0] = t, rgb[1] = p, rgb[2] = 1;
        break;
      default:
        rgb[0] = 1, rgb[1] = p, rgb[2] = q;
        break;
      }
      // The complement leaves the centre, where sat is 0 and RGB is all 1, without ink; black is
      // not used in the wheel.
      Put(page, x, y,
          {static_cast<int>(255 * (1 - rgb[0])), static_cast<int>(255 * (1 - rgb[1])),
           static_cast<int>(255 * (1 - rgb[2])), 0});
    }
}

void Line(engine::PageImage &page, double x0, double y0, double x1, double y1, Cmyk v) {
  // One step more than the longer side keeps neighbouring samples less than a pixel apart, so the
  // line has no gaps, and it keeps the divisor below at least 1 even for a line of no length.
  const int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    Put(page, static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
        static_cast<int>(std::lround(y0 + (y1 - y0) * t)), v);
  }
}

// A fan of hairlines in black and colours, and rules 1 to 4 pixels thick.
void DrawFineLines(engine::PageImage &page, int x0, int y0, int size) {
  const Cmyk inks[] = {{0, 0, 0, 255}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 255}};
  for (int i = 0; i <= 24; ++i) {
    const double a = i * (std::numbers::pi / 2) / 24;
    // The fan turns from horizontal to vertical in steps of 3.75 degrees about its lower left
    // corner; the sine is subtracted because y grows downwards.
    Line(page, x0, y0 + size, x0 + size * std::cos(a), y0 + size - size * std::sin(a), inks[i % 4]);
  }
  for (int w = 1; w <= 4; ++w)
    FillRect(page, x0, y0 + size + 12 + (w - 1) * 10, x0 + size, y0 + size + 12 + (w - 1) * 10 + w,
             {0, 0, 0, 255});
}

// Lines of "words" made of glyph-like strokes: stems, bars and bowls.
void DrawText(engine::PageImage &page, int top, int bottom, int glyphHeight) {
  // The fixed seed makes the strokes the same on each run. Adding, removing or reordering calls to
  // next changes the letters that follow.
  uint32_t seed = 1234;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) & 0x7FFF;
  };
  const Cmyk ink{0, 0, 0, 255};
  const int stroke = std::max(1, glyphHeight / 8);
  // base is the row just under the letters, and lines are two glyph heights apart. The heading's
  // room of 36 rows holds one line of height 14: the next base would be 70, past the bottom at 64.
  for (int base = top + glyphHeight; base + 2 <= bottom; base += glyphHeight * 2) {
    int x = kMargin + 8;
    // Stopping a glyph height early leaves room for the last letter, whose width is at most 6/8 of
    // that height.
    while (x < page.width - kMargin - 8 - glyphHeight) {
      const int letters = 2 + static_cast<int>(next() % 7);
      for (int l = 0; l < letters && x < page.width - kMargin - 8 - glyphHeight; ++l) {
        const int w = glyphHeight * (4 + static_cast<int>(next() % 3)) / 8;
        const int shape = static_cast<int>(next() % 5);
        const int h = shape == 4 ? glyphHeight : glyphHeight * 5 / 8; // ascenders
        FillRect(page, x, base - h, x + stroke, base, ink);           // stem
        if (shape == 1 || shape == 3)
          FillRect(page, x, base - h, x + w, base - h + stroke, ink); // top bar
        if (shape == 2 || shape == 3)
          FillRect(page, x, base - stroke, x + w, base, ink); // foot
        if (shape != 4)
          FillRect(page, x + w - stroke, base - h * 3 / 4, x + w, base, ink); // second stem
        x += w + stroke * 2;
      }
      x += glyphHeight; // space between words
    }
  }
}

} // namespace

engine::PageImage DrawDemoPage(int width, int height) {
  engine::PageImage page = engine::MakeBlankPage(width, height, engine::ColorModel::Cmyk);
  DrawText(page, kMargin + 4, kMargin + 40, 14); // a heading
  // The ramps start at row 72 and end at 268 whatever the page size.
  const int rampsEnd = DrawRamps(page, kMargin + 48);
  // Blank bands in the middle: the stream skips them.
  const int blankEnd = rampsEnd + 64;
  // The wheel takes at most about half the width, leaving the rest to the fan; at 720 wide the
  // quarter is 162, so the cap of 150 applies.
  const int radius = std::min(150, (width - 3 * kMargin) / 4);
  DrawWheel(page, kMargin + 16 + radius, blankEnd + radius, radius);
  // The 60 rows taken off the fan make room for the rules under it, which end 46 rows below the
  // fan, so the whole stays above the wheel's lower edge.
  DrawFineLines(page, width / 2 + kMargin, blankEnd, 2 * radius - 60);
  const int textTop = blankEnd + 2 * radius + 56;
  DrawText(page, textTop, height - kMargin - 4, 9);
  return page;
}

} // namespace inkband::cli

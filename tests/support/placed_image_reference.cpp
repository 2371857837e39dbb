// The reference placement, colours and sampling.
#include "support/placed_image_reference.h"

#include <algorithm>

namespace inkband::test {

bool ReferencePlace(const ReferencePage &page, int width, int height, int xPpi, int yPpi,
                    const std::string &scaling, ReferencePlacement *placement) {
  // papplJobFilterImage: the printable area, within the margins but for fill.
  long long ileft = 0, itop = 0, iwidth = page.width, iheight = page.height;
  if (scaling != "fill") {
    // An inch is 2540 units, so a margin of 635 at 300 dpi is 75 pixels. For the width and height
    // the margins are added before the division and cut only once: two of 423 at 600 dpi take 199
    // pixels, not 99 + 99.
    ileft = static_cast<long long>(page.left) * page.xDpi / 2540;
    itop = static_cast<long long>(page.top) * page.yDpi / 2540;
    iwidth = page.width - static_cast<long long>(page.left + page.right) * page.xDpi / 2540;
    iheight = page.height - static_cast<long long>(page.bottom + page.top) * page.yDpi / 2540;
  }
  if (iwidth <= 0 || iheight <= 0)
    return false;
  std::string mode = scaling;
  const bool known = xPpi > 0 && yPpi > 0;
  if (mode == "auto" || mode == "auto-fit") {
    long long xsize = iwidth + 1, ysize = iheight + 1; // no density: scaled
    if (known) {
      xsize = static_cast<long long>(width) * page.xDpi / xPpi;
      ysize = static_cast<long long>(height) * page.yDpi / yPpi;
    }
    // auto fills only a page with no margins at all, where the area above already equals the full
    // page; otherwise it fits.
    if (xsize > iwidth || ysize > iheight)
      mode =
          mode == "auto" && !page.left && !page.right && !page.top && !page.bottom ? "fill" : "fit";
    else
      mode = "none";
  }
  long long xsize = 0, ysize = 0;
  if (mode == "none") {
    xsize = static_cast<long long>(width) * page.xDpi / (known ? xPpi : 200);
    ysize = static_cast<long long>(height) * page.yDpi / (known ? yPpi : 200);
  } else {
    // The image's shape on paper (its pixels' when the density is unknown).
    const long long ax = known ? xPpi : 1, ay = known ? yPpi : 1;
    // Tries the full width first and switches to the full height if that overflows (fit) or leaves
    // a gap (fill). At equal densities, a 300 by 200 image on 600 by 300 comes out 600 by 400; fit
    // turns that into 450 by 300, and fill keeps it.
    xsize = iwidth;
    ysize = xsize * height * ax / (static_cast<long long>(width) * ay);
    if ((ysize > iheight && mode == "fit") || (ysize < iheight && mode == "fill")) {
      ysize = iheight;
      xsize = ysize * width * ay / (static_cast<long long>(height) * ax);
    }
  }
  // Division can cut a thin image to 0, and the sampling later divides by these sizes.
  xsize = std::max(1LL, xsize);
  ysize = std::max(1LL, ysize);
  // An image larger than the area gets a negative share here, so it is cropped about equally on
  // both sides: 400 rows on 300 start at -50.
  placement->x = ileft + (iwidth - xsize) / 2;
  placement->y = itop + (iheight - ysize) / 2;
  placement->width = xsize;
  placement->height = ysize;
  return true;
}

engine::PageImage ReferenceColours(const engine::PageImage &image, engine::ColorModel page) {
  engine::PageImage out = engine::MakeBlankPage(image.width, image.height, page);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t *p = image.Row(y) + x * engine::ChannelsOf(image.model);
      int rgb[3];
      if (image.model == engine::ColorModel::Gray) {
        rgb[0] = rgb[1] = rgb[2] = p[0];
      } else if (image.model == engine::ColorModel::Rgb) {
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
      } else { // CMYK inks on white paper
        // Ink and black each let through their share of the white: with both at 55, (200 * 200 +
        // 127) / 255 = 157.
        for (int c = 0; c < 3; ++c)
          rgb[c] = static_cast<int>(((255 - p[c]) * (255 - p[3]) + 127) / 255);
      }
      uint8_t *q = out.Row(y) + x * engine::ChannelsOf(page);
      // Gray to gray copies the sample untouched. The luma weights 77 + 150 + 29 make 256, so
      // white stays 255.
      if (page == engine::ColorModel::Rgb)
        std::copy(rgb, rgb + 3, q);
      else if (image.model == engine::ColorModel::Gray)
        q[0] = p[0];
      else // Rec. 601 luma, in 256ths
        q[0] = static_cast<uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2] + 128) >> 8);
    }
  return out;
}

namespace {

// Source pixels and the second one's share in 256ths for output pixel d of
// `placed` from `source` pixels.
void Sample(bool bilinear, long long d, long long placed, int source, int *a, int *b, int *share) {
  // Nearest takes the source pixel under the output pixel's centre: 2 pixels over 4 give 0, 0, 1,
  // 1.
  if (!bilinear) {
    *a = *b =
        static_cast<int>(std::min<long long>((2 * d + 1) * source / (2 * placed), source - 1));
    *share = 0;
    return;
  }
  // The source position of the output pixel's centre, in 256ths.
  const long long twice = (2 * d + 1) * source - placed;
  // Positions before the first source centre are held at 0. For 2 pixels over 4, this gives 0, 64,
  // 192 and 320, the last of which becomes pixel 1 with no share, as it has no right neighbour.
  const long long at = twice > 0 ? twice * 128 / placed : 0;
  *a = static_cast<int>(std::min<long long>(at / 256, source - 1));
  *share = *a == source - 1 ? 0 : static_cast<int>(at % 256);
  *b = std::min(*a + 1, source - 1);
}

} // namespace

void ReferenceLine(const engine::PageImage &image, const ReferencePlacement &placement, int y,
                   int pageWidth, bool bilinear, uint8_t *line) {
  const int channels = engine::ChannelsOf(image.model);
  std::fill(line, line + static_cast<size_t>(pageWidth) * channels, uint8_t{255});
  const long long dy = y - placement.y;
  if (dy < 0 || dy >= placement.height)
    return;
  int r0, r1, g;
  Sample(bilinear, dy, placement.height, image.height, &r0, &r1, &g);
  for (int x = 0; x < pageWidth; ++x) {
    const long long dx = x - placement.x;
    if (dx < 0 || dx >= placement.width)
      continue;
    int c0, c1, f;
    Sample(bilinear, dx, placement.width, image.width, &c0, &c1, &f);
    for (int c = 0; c < channels; ++c) {
      // Each pair of weights sums to 256, so the final total is in 65536ths and 32768 rounds it to
      // nearest; 255 * 65536 still fits in an int.
      const int top =
          image.Row(r0)[c0 * channels + c] * (256 - f) + image.Row(r0)[c1 * channels + c] * f;
      const int bottom =
          image.Row(r1)[c0 * channels + c] * (256 - f) + image.Row(r1)[c1 * channels + c] * f;
      line[x * channels + c] = static_cast<uint8_t>((top * (256 - g) + bottom * g + 32768) >> 16);
    }
  }
}

} // namespace inkband::test

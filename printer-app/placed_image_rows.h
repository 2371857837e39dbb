// The page's raster lines of a placed image, top to bottom, made as they
// are asked for: white outside the image, inside it the image's rows read
// in order and resampled on the fly. Memory is a few rows of the image and
// of the page, whatever the image's size: two source rows resampled across
// the page are kept, the rows between them read and dropped.
//
// Sampling, for page pixel d of the image's D across (or down) from an
// image of S pixels: nearest takes source pixel (2d + 1) S / 2D; bilinear
// blends the two source pixels around ((2d + 1) S - D) / 2D in steps of
// 1/256, across first (to 16 bits) and then down, rounded once. Edges
// repeat the last pixel. PAPPL prints PNG nearest and JPEG bilinear.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/image_read.h"
#include "image_colour.h"
#include "image_placement.h"

namespace inkband::papp {

enum class Sampling { Nearest, Bilinear };

// One axis's sampling: source pixels i0 and i1 = min(i0 + 1, S - 1) and
// i1's share in 1/256 (0 for nearest).
struct SamplePoint {
  int first = 0;
  int second = 0;
  int share = 0;
};
[[nodiscard]] SamplePoint SampleAt(Sampling sampling, int64_t d, int64_t placed, int source);

class PlacedImageRows {
public:
  // reader at its first row; colour from the image's model to pageModel
  // (Gray or Rgb); stop, asked while many rows are read between two lines,
  // ends the reading early.
  PlacedImageRows(image::ImageReader &reader, const ImageColour &colour,
                  const ImagePlacement &placement, int pageWidth, int pageHeight,
                  engine::ColorModel pageModel, Sampling sampling, std::function<bool()> stop);

  // Writes the next line, pageWidth * ChannelsOf(pageModel) bytes. False on
  // a read error (*error: the reader's, with the source row) or when stop
  // said so (*error empty).
  [[nodiscard]] bool NextLine(uint8_t *line, std::string *error);
  [[nodiscard]] int SourceRowsRead() const { return next_; }

private:
  struct Kept {
    int row = -1;
    std::vector<uint16_t> values; // the visible columns, 256 times the samples
  };
  bool Fetch(int row, const Kept *keep, std::string *error);
  const Kept *Find(int row) const;

  image::ImageReader &reader_;
  const ImageColour &colour_;
  ImagePlacement placement_;
  int pageWidth_, pageHeight_;
  int channels_;
  Sampling sampling_;
  std::function<bool()> stop_;
  int sourceWidth_, sourceHeight_;
  int line_ = 0;
  int next_ = 0;          // the next source row the reader gives
  int from_ = 0, to_ = 0; // visible page columns [from_, to_)
  std::vector<SamplePoint> columns_;
  std::vector<uint8_t> raw_;   // a source row as read
  std::vector<uint8_t> paged_; // the same in the page's colours
  Kept kept_[2];
  bool avx2_ = false; // the AVX2 build of the loops (engine::ActiveRenderPath)
};

} // namespace inkband::papp

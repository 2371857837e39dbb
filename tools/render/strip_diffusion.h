// Banded diffusion's strips. Each page band of a plane is cut into strips
// of kStripColumns columns, and each strip is diffused on its own
// (halftone.h's banded rule), so that vector lanes can take eight strips at
// once though the serpentine scan leaves nothing else to run side by side.
// A strip's rows run kStripMargin columns into its neighbours on each side
// and drop what they lay there: its edges see error carried as the middle of
// a page does. The strips are fixed by the page, so the bytes do not depend
// on the path, the threads or the caller's bands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/halftone.h"
#include "render/render_kernel_path.h"
#include "render/threshold_halftone.h"

namespace inkband::render {

// A multiple of the mask's size, so that the lanes of a group meet the same
// threshold at each step.
inline constexpr int kStripColumns = 256;
inline constexpr int kStripMargin = 64;
inline constexpr int kStripsPerGroup = 8;
inline constexpr int kStripGroupColumns = kStripColumns * kStripsPerGroup;
static_assert(kStripColumns % ThresholdMask::kSize == 0 && kStripMargin % 8 == 0);

[[nodiscard]] constexpr int StripGroupCount(int width) {
  return width <= 0 ? 0 : (width + kStripGroupColumns - 1) / kStripGroupColumns;
}

// The strips of group g of one plane, [8 g, 8 g + 8), diffused row by row
// on the path given (both give the same bytes).
class StripGroupDiffusion {
public:
  StripGroupDiffusion() = default;
  StripGroupDiffusion(int width, int levelCount, const ThresholdMask &mask, int dx, int dy,
                      int group, RenderPath path);

  // coverage: the whole page row y (width values). Writes the group's
  // columns, [First(), End()), of the packed row at bitsPerPixel.
  void Row(const uint8_t *coverage, int y, int bitsPerPixel, uint8_t *packed);
  // A row of paper white, as Row would take it (no error carried on).
  void BlankRow();

  [[nodiscard]] int First() const { return group_ * kStripGroupColumns; }
  [[nodiscard]] int End() const;

private:
  bool SkipsBlank(const uint8_t *coverage, int bitsPerPixel, uint8_t *packed);
  void Pack(int bitsPerPixel, uint8_t *packed) const;
  void PortableRow(const uint8_t *coverage, int y);
  void Avx2Prepare(const uint8_t *coverage, int y);
  void Avx2Row();

  int width_ = 0;
  int levelCount_ = 2;
  const ThresholdMask *mask_ = nullptr;
  int dx_ = 0, dy_ = 0;
  int group_ = 0;
  RenderPath path_ = RenderPath::Portable;
  bool reverse_ = false;
  bool cleared_ = false;        // no error carried into the next row
  std::vector<uint8_t> levels_; // the group's output columns
  // Portable: one diffusion per strip over its columns and margins.
  std::vector<ErrorDiffusion> strips_;
  std::vector<uint8_t> stripLevels_;
  // AVX2: the strips' errors and pixels interleaved, lane l at cell * 8 + l.
  std::array<uint32_t, 256> rule_{};    // by coverage: ahead, behind, below, modulation
  std::vector<int32_t> current_, next_; // one guard cell each side
  std::vector<uint8_t> span_, lanes_, laneLevels_;
  std::vector<int32_t> thresholds_;
};

} // namespace inkband::render

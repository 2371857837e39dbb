// Banded diffusion's strip groups. Each page band of a plane is cut into
// groups of kStripsPerGroup strips of kStripColumns columns, so that vector
// lanes can take the strips of a group at once though the serpentine scan
// leaves nothing else to run side by side. The strips of a group pass each
// other nothing ahead within a row (ErrorDiffusion::CutIntoStrips), only to
// the next row, and each group is diffused on its own: its strips run
// kStripMargin columns into the neighbouring groups on each side and drop
// what they lay there, so that its edges see error carried as the middle of
// a page does. The groups are fixed by the page, so the bytes do not depend
// on the path, the threads or the caller's bands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/halftone.h"
#include "engine/render_kernel_path.h"
#include "engine/threshold_halftone.h"

namespace inkband::engine {

// A multiple of the mask's size, so that the lanes of a group meet the same
// threshold at each step.
inline constexpr int kStripColumns = 256;
inline constexpr int kStripMargin = 64;
inline constexpr int kStripsPerGroup = 8;
// Groups whose rows go through the vector loop side by side.
inline constexpr int kLaneSetsTogether = 2;
// The columns a group diffuses, and those of them it lays.
inline constexpr int kStripGroupSpan = kStripColumns * kStripsPerGroup;
inline constexpr int kStripGroupColumns = kStripGroupSpan - 2 * kStripMargin;
static_assert(kStripColumns % ThresholdMask::kSize == 0 && kStripMargin % 8 == 0);

[[nodiscard]] constexpr int StripGroupCount(int width) {
  return width <= 0 ? 0 : (width + kStripGroupColumns - 1) / kStripGroupColumns;
}

struct StripGroupRow;

// Group g of one plane, laying columns [First(), End()) from the span of
// kStripGroupSpan columns that starts kStripMargin before them, row by row
// on the path given (both give the same bytes).
class StripGroupDiffusion {
public:
  StripGroupDiffusion() = default;
  StripGroupDiffusion(int width, int levelCount, const ThresholdMask &mask, int dx, int dy,
                      int group, RenderPath path);

  // coverage: the whole page row y (width values). Writes the group's
  // columns, [First(), End()), of the packed row at bitsPerPixel.
  void Row(const uint8_t *coverage, int y, int bitsPerPixel, uint8_t *packed);
  // Row for each group (of any planes, having taken the same rows), on the
  // vector path two groups at a time.
  static void Rows(std::span<const StripGroupRow> rows, int y, int bitsPerPixel);
  // A row of paper white, as Row would take it (no error carried on).
  void BlankRow();

  [[nodiscard]] int First() const { return group_ * kStripGroupColumns; }
  [[nodiscard]] int End() const;

private:
  [[nodiscard]] int SpanStart() const { return First() - kStripMargin; }
  bool SkipsBlank(const uint8_t *coverage, int bitsPerPixel, uint8_t *packed);
  bool SkipsSolid(const uint8_t *coverage, int bitsPerPixel, uint8_t *packed);
  void Pack(int bitsPerPixel, uint8_t *packed) const;
  void FillSpan(const uint8_t *coverage);
  void Avx2Prepare(int y); // the row's thresholds
  void Avx2Lanes();        // the span into lanes
  // The row of count groups (at most kLaneSetsTogether) through the lanes.
  static void Avx2Diffuse(StripGroupDiffusion *const *groups, int count);
  void Avx2Finish(const int32_t *carry);

  int width_ = 0;
  int levelCount_ = 2;
  const ThresholdMask *mask_ = nullptr;
  int dx_ = 0, dy_ = 0;
  int group_ = 0;
  RenderPath path_ = RenderPath::Portable;
  bool reverse_ = false;
  bool cleared_ = true; // no error carried into the next row
  // The span's coverage (paper white beyond the page) and levels.
  std::vector<uint8_t> span_, spanLevels_;
  // Portable: one diffusion over the span, cut into the strips.
  std::vector<ErrorDiffusion> portable_;
  // AVX2: the strips' errors and pixels interleaved, lane l at cell * 8 + l.
  std::array<uint32_t, 256> rule_{};    // by coverage: ahead, behind, below, modulation
  std::vector<int32_t> current_, next_; // one guard cell each side
  std::vector<uint8_t> lanes_, laneLevels_;
  std::vector<int32_t> thresholds_;
};

// A group's part of Rows: its plane's row of coverage in, packed out.
struct StripGroupRow {
  StripGroupDiffusion *group;
  const uint8_t *coverage;
  uint8_t *packed;
};

} // namespace inkband::engine

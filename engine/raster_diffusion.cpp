// Raster diffusion, pixel by pixel: the rule every path follows.
//
// Errors are carried in sixteenths of 1/255 of a level: a coverage v asks
// for v (L - 1) + round(carried / 16) in 1/255 of a level; the mask moves
// the rounding point; the level q chosen leaves e = asked - 255 q, whose
// sixteenths go on by the rule. The sums wrap as the vector lanes' 32-bit
// sums do (no realistic page comes near that), so that every path gives the
// same bytes for any input.
#include "engine/raster_diffusion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/lane_transpose.h"

#if INKBAND_RENDER_AVX2
#include <immintrin.h>
#endif

namespace inkband::engine {
namespace {

// Sums and products in 32 bits that wrap.
inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Pixels [x, end) of paper white from x on, end <= to, looked for a word at
// a time.
int BlankEnd(const uint8_t *coverage, int x, int to) {
  while (x < to && (x & 7) != 0 && coverage[x] == 0)
    ++x;
  for (; x + 8 <= to; x += 8) {
    uint64_t word;
    std::memcpy(&word, coverage + x, 8);
    if (word != 0)
      break;
  }
  while (x < to && coverage[x] == 0)
    ++x;
  return x;
}

} // namespace

RasterPlane::RasterPlane(int levelCount, const ThresholdMask &m, int mx, int my,
                         const std::array<RasterStep, kRasterFractions> &rule)
    : top(levelCount - 1), mask(&m), dx(mx), dy(my) {
  for (int v = 1; v < 256; ++v) {
    const RasterStep &s = rule[static_cast<size_t>(v * top % 255)];
    pixel[static_cast<size_t>(v)] = {v * top,     s.ahead,  s.twoAhead, s.threeBehind,
                                     s.twoBehind, s.behind, s.below,    s.modulation};
    word[static_cast<size_t>(v)] =
        static_cast<uint32_t>(s.ahead) | static_cast<uint32_t>(s.twoAhead) << 4 |
        static_cast<uint32_t>(s.threeBehind) << 8 | static_cast<uint32_t>(s.twoBehind) << 12 |
        static_cast<uint32_t>(s.behind) << 16 | static_cast<uint32_t>(s.below) << 20 |
        static_cast<uint32_t>(s.modulation) << 24;
  }
}

void DiffuseRasterSpan(const RasterPlane &plane, int y, int width, const uint8_t *coverage,
                       const int32_t *above, int32_t *below, uint8_t *levels, int from, int to,
                       RasterCarry &carry) {
  const uint8_t *maskRow = plane.mask->Row(y + plane.dy);
  constexpr int kMaskMask = ThresholdMask::kSize - 1;
  const int top = plane.top;
  RasterCarry c = carry;
  for (int x = from; x < to;) {
    if (coverage[x] == 0) {
      // Paper white: the pipeline runs on with nothing put in.
      const int end = BlankEnd(coverage, x, to);
      std::memset(levels + x, 0, static_cast<size_t>(end - x));
      for (; x < end && (c.cells[0] | c.cells[1] | c.cells[2] | c.next | c.afterNext) != 0; ++x) {
        below[x - 3] = c.cells[0];
        c.cells[0] = c.cells[1];
        c.cells[1] = c.cells[2];
        c.cells[2] = 0;
        c.next = c.afterNext;
        c.afterNext = 0;
      }
      if (x < end)
        std::memset(below + x - 3, 0, static_cast<size_t>(end - x) * sizeof(int32_t));
      x = end;
      continue;
    }
    const RasterPlane::Pixel &p = plane.pixel[coverage[x]];
    const int32_t carried = Add(above[x], c.next);
    const int32_t want = Add(p.asked, Add(carried, 8) >> 4);
    const int t = maskRow[(x + plane.dx) & kMaskMask] - 127;
    const int shift = t >= 0 ? t * p.modulation >> 8 : -(-t * p.modulation >> 8);
    const int32_t n = Add(want, 127 + shift);
    const int q = n <= 0 ? 0 : std::min(n / 255, top);
    const int32_t e = Add(want, -255 * q);
    levels[x] = static_cast<uint8_t>(q);
    below[x - 3] = Add(c.cells[0], Mul(e, p.threeBehind));
    c.cells[0] = Add(c.cells[1], Mul(e, p.twoBehind));
    c.cells[1] = Add(c.cells[2], Mul(e, p.behind));
    c.cells[2] = Mul(e, p.below);
    c.next = Add(c.afterNext, Mul(e, p.ahead));
    c.afterNext = Mul(e, p.twoAhead);
    ++x;
  }
  if (to == width) {
    // The cells no pixel of the row passes anything to any more.
    for (int k = 0; k < 3; ++k)
      below[width - 3 + k] = c.cells[k];
    c = RasterCarry{};
  }
  carry = c;
}

} // namespace inkband::engine

namespace inkband::engine {

RasterLanes::RasterLanes(int width)
    : width_(width), rowBytes_(static_cast<size_t>(kPad + width + kTail)),
      coverage_(rowBytes_ * kRasterLaneRows, 0), levels_(rowBytes_ * kRasterLaneRows, 0),
      laneCoverage_(static_cast<size_t>(kChunk) * kRasterLaneRows, 0),
      laneLevels_(static_cast<size_t>(kChunk) * kRasterLaneRows, 0),
      thresholds_(static_cast<size_t>(ThresholdMask::kSize) * kRasterLaneRows, 0) {}

const uint8_t *RasterLanes::Levels(int r) const {
  return levels_.data() + static_cast<size_t>(r) * rowBytes_ + kPad;
}

void RasterLanes::Start(const RasterPlane &plane, int y, const uint8_t *const *rows, int count) {
  rows_ = count == kRasterHalfLaneRows ? kRasterHalfLaneRows : kRasterLaneRows;
  for (int r = 0; r < rows_; ++r)
    std::memcpy(coverage_.data() + static_cast<size_t>(r) * rowBytes_ + kPad, rows[r],
                static_cast<size_t>(width_));
  FillThresholds(plane, y);
  std::memset(state_, 0, sizeof state_);
}

#if INKBAND_RENDER_AVX2

namespace {

enum : size_t { kNext, kAfterNext, kCell0, kCell1, kCell2, kPassed };

struct LaneConstants {
  __m256i one, eight, half, fifteen, by257, rotate, lowBytes, gatherLow;
};

// The error's share in the rule word's nibble at bit kAt.
template <int kAt>
INKBAND_RENDER_TARGET_AVX2 inline __attribute__((always_inline)) __m256i
Share(const LaneConstants &k, __m256i e, __m256i w) {
  return _mm256_mullo_epi32(e, _mm256_and_si256(_mm256_srli_epi32(w, kAt), k.fifteen));
}

// One step of a set of eight lanes: the pixel of each lane's row from the
// error passed down to it, the rule word of its coverage and its mask
// threshold, on the state (the same arithmetic as DiffuseRasterSpan).
INKBAND_RENDER_TARGET_AVX2 inline __attribute__((always_inline)) __m256i
LaneStep(const LaneConstants &k, const RasterPlane &plane, const uint8_t *cell,
         const int32_t *threshold, __m256i top, __m256i highest, __m256i above, __m256i *state,
         uint8_t *levels) {
  const uint32_t *word = plane.word.data();
  const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cell)));
  // Scalar loads: a gather is slower on the CPUs with its microcode fix.
  const __m256i w =
      _mm256_setr_epi32(static_cast<int>(word[cell[0]]), static_cast<int>(word[cell[1]]),
                        static_cast<int>(word[cell[2]]), static_cast<int>(word[cell[3]]),
                        static_cast<int>(word[cell[4]]), static_cast<int>(word[cell[5]]),
                        static_cast<int>(word[cell[6]]), static_cast<int>(word[cell[7]]));
  const __m256i asked = _mm256_mullo_epi32(v, top);
  // (t - 127) modulation / 256 towards zero, as |t - 127| modulation / 256
  // with the sign of t - 127.
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(threshold));
  const __m256i shift =
      _mm256_sign_epi32(_mm256_srli_epi32(_mm256_madd_epi16(t, _mm256_srli_epi32(w, 24)), 8), t);
  // n + 1 for n = asked + 127 + shift + the error carried: clamped to
  // [1, 255 top + 1] (0 for paper white: the ceiling takes the sign of the
  // coverage), the level is one vpmulhuw, (n + 1) 257 >> 16 = floor(n / 255).
  const __m256i base = _mm256_add_epi32(asked, _mm256_add_epi32(shift, k.half));
  const __m256i ceiling = _mm256_sign_epi32(highest, v);
  const __m256i carried = _mm256_add_epi32(above, state[kNext]);
  const __m256i in = _mm256_srai_epi32(_mm256_add_epi32(carried, k.eight), 4);
  const __m256i want = _mm256_add_epi32(asked, in);
  const __m256i m = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(base, in), k.one), ceiling);
  const __m256i q = _mm256_mulhi_epu16(m, k.by257);
  const __m256i e = _mm256_sub_epi32(_mm256_add_epi32(want, q), _mm256_slli_epi32(q, 8));
  // Paper white's word is 0: it passes nothing on.
  state[kNext] = _mm256_add_epi32(state[kAfterNext], Share<0>(k, e, w));
  state[kAfterNext] = Share<4>(k, e, w);
  const __m256i passed = _mm256_add_epi32(state[kCell0], Share<8>(k, e, w));
  state[kCell0] = _mm256_add_epi32(state[kCell1], Share<12>(k, e, w));
  state[kCell1] = _mm256_add_epi32(state[kCell2], Share<16>(k, e, w));
  state[kCell2] = Share<20>(k, e, w);
  const __m256i b = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(q, k.lowBytes), k.gatherLow);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(levels), _mm256_castsi256_si128(b));
  return passed;
}

} // namespace

// Lane r of set r / 8 meets the mask at its pixel s - kRasterSkew r of row
// y + r: the same threshold every 128 steps. The mask's rows run on past
// their end, so 32 steps of a row load at once from any start and go into
// the lanes like coverage. In the form the multiply by the modulation takes:
// t - 127 in the high half (its sign), |t - 127| in the low one.
INKBAND_RENDER_TARGET_AVX2 void RasterLanes::FillThresholds(const RasterPlane &plane, int y) {
  constexpr int kMaskMask = ThresholdMask::kSize - 1;
  alignas(32) uint8_t lanes[kChunk * 8];
  const __m256i centre = _mm256_set1_epi32(127);
  for (int set = 0; set < 2; ++set)
    for (int s = 0; s < ThresholdMask::kSize; s += kChunk) {
      const uint8_t *rows[8];
      for (int i = 0; i < 8; ++i) {
        const int r = set * 8 + i;
        rows[i] =
            plane.mask->Row(y + r + plane.dy) + ((s - kRasterSkew * r + plane.dx) & kMaskMask);
      }
      RowsToLanes(rows, lanes);
      int32_t *out = thresholds_.data() + static_cast<size_t>((set * ThresholdMask::kSize + s) * 8);
      for (int c = 0; c < kChunk; ++c) {
        const __m256i t = _mm256_sub_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(lanes + c * 8))),
            centre);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + c * 8),
                            _mm256_or_si256(_mm256_slli_epi32(t, 16), _mm256_abs_epi32(t)));
      }
    }
}

// Steps [from, to) of a group of kSets sets of eight lanes; state: each
// set's six vectors, in and out of registers for the call.
template <int kSets>
INKBAND_RENDER_TARGET_AVX2 inline __attribute__((always_inline)) void
RunSets(const RasterPlane &plane, const int32_t *above, int32_t *below, int from, int to,
        const uint8_t *coverage, size_t rowBytes, uint8_t *levelRows, uint8_t *laneCoverage,
        uint8_t *laneLevels, const int32_t *thresholds, int32_t (*saved)[6][8]) {
  constexpr int kChunk = RasterLanes::kChunk;
  constexpr int kLag = RasterLaneLag(8 * kSets);
  LaneConstants k;
  k.one = _mm256_set1_epi32(1);
  k.eight = _mm256_set1_epi32(8);
  k.half = _mm256_set1_epi32(128);
  k.fifteen = _mm256_set1_epi32(15);
  k.by257 = _mm256_set1_epi32(257);
  k.rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  k.lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  k.gatherLow = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  const __m256i top = _mm256_set1_epi32(plane.top);
  const __m256i highest = _mm256_set1_epi32(255 * plane.top + 1);
  __m256i state[kSets][6];
  for (size_t s = 0; s < kSets; ++s)
    for (size_t i = 0; i < 6; ++i)
      state[s][i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(saved[s][i]));
  constexpr int kMaskMask = ThresholdMask::kSize - 1;
  for (int chunk = from; chunk < to; chunk += kChunk) {
    // The chunk's coverage into the lanes: row r from its pixel chunk - 4 r.
    for (int set = 0; set < kSets; ++set) {
      const uint8_t *rows[8];
      for (int i = 0; i < 8; ++i) {
        const int r = set * 8 + i;
        rows[i] = coverage + static_cast<size_t>(r) * rowBytes + chunk - kRasterSkew * r;
      }
      RowsToLanes(rows, laneCoverage + static_cast<size_t>(set) * kChunk * 8);
    }
    const int end = std::min(to, chunk + kChunk);
    for (int s = chunk; s < end; ++s) {
      const size_t c = static_cast<size_t>(s - chunk) * 8;
      const size_t t = static_cast<size_t>(s & kMaskMask) * 8;
      // Each lane takes what the lane above passed at the last step; the
      // first from the row above the group, the second set's first from the
      // first set's last. The last lane's goes below the group.
      __m256i passed[kSets];
      for (int set = 0; set < kSets; ++set)
        passed[set] = _mm256_permutevar8x32_epi32(state[set][kPassed], k.rotate);
      below[s - kLag] = _mm256_cvtsi256_si32(passed[kSets - 1]);
      for (int set = 0; set < kSets; ++set) {
        const __m256i in = _mm256_blend_epi32(
            passed[set], set == 0 ? _mm256_set1_epi32(above[s]) : passed[set - 1], 1);
        state[set][kPassed] = LaneStep(
            k, plane, laneCoverage + static_cast<size_t>(set) * kChunk * 8 + c,
            thresholds + static_cast<size_t>(set) * ThresholdMask::kSize * 8 + t, top, highest, in,
            state[set], laneLevels + static_cast<size_t>(set) * kChunk * 8 + c);
      }
    }
    // The chunk's levels back into the rows.
    for (int set = 0; set < kSets; ++set) {
      uint8_t *rows[8];
      for (int i = 0; i < 8; ++i) {
        const int r = set * 8 + i;
        rows[i] = levelRows + static_cast<size_t>(r) * rowBytes + chunk - kRasterSkew * r;
      }
      LanesToRows(laneLevels + static_cast<size_t>(set) * kChunk * 8, rows);
    }
  }
  for (size_t s = 0; s < kSets; ++s)
    for (size_t i = 0; i < 6; ++i)
      _mm256_store_si256(reinterpret_cast<__m256i *>(saved[s][i]), state[s][i]);
}

INKBAND_RENDER_TARGET_AVX2 void RasterLanes::Run(const RasterPlane &plane, const int32_t *above,
                                                 int32_t *below, int from, int to) {
  uint8_t *coverage = coverage_.data() + kPad, *levels = levels_.data() + kPad;
  if (rows_ == kRasterLaneRows)
    RunSets<2>(plane, above, below, from, to, coverage, rowBytes_, levels, laneCoverage_.data(),
               laneLevels_.data(), thresholds_.data(), state_);
  else
    RunSets<1>(plane, above, below, from, to, coverage, rowBytes_, levels, laneCoverage_.data(),
               laneLevels_.data(), thresholds_.data(), state_);
}

#else

void RasterLanes::FillThresholds(const RasterPlane &, int) {}
void RasterLanes::Run(const RasterPlane &, const int32_t *, int32_t *, int, int) {}

#endif

} // namespace inkband::engine

// Strips of banded diffusion: a diffusion per strip (portable), or eight
// strips in the lanes of AVX2 vectors, the same arithmetic step for step.
#include "engine/strip_diffusion.h"

#include <algorithm>
#include <cstring>

#include "engine/coverage_scan.h"
#include "engine/diffusion_weights.h"
#include "engine/lane_transpose.h"
#include "engine/plane_layout.h"

#if INKBAND_RENDER_AVX2
#include <immintrin.h>
#endif

namespace inkband::engine {
namespace {

constexpr int kMaskMask = ThresholdMask::kSize - 1;

} // namespace

StripGroupDiffusion::StripGroupDiffusion(int width, int levelCount, const ThresholdMask &mask,
                                         int dx, int dy, int group, RenderPath path)
    : width_(width), levelCount_(levelCount), mask_(&mask), dx_(dx), dy_(dy), group_(group),
      path_(path) {
  span_.assign(kStripGroupSpan, 0);
  spanLevels_.assign(kStripGroupSpan, 0);
  // The lanes carry no share below ahead: a rule with one goes the
  // portable way.
  for (const DiffusionStep &w : DiffusionRule())
    if (w.belowAhead != 0)
      path_ = RenderPath::Portable;
  if (path_ == RenderPath::Portable) {
    portable_.emplace_back(kStripGroupSpan, levelCount);
    portable_.back().FollowMask(mask.Row(0), dx + SpanStart(), dy);
    portable_.back().CutIntoStrips(kStripColumns);
    return;
  }
  const int top = levelCount - 1;
  // Paper white (coverage 0) keeps all zeros: it passes no error on.
  for (int v = 1; v < 256; ++v) {
    // Each share and the modulation fit a byte (checked where the rule is
    // made).
    const DiffusionStep &w = DiffusionRule()[static_cast<size_t>(v * top % 255)];
    rule_[static_cast<size_t>(v)] =
        static_cast<uint32_t>(w.ahead) | static_cast<uint32_t>(w.belowBehind) << 8 |
        static_cast<uint32_t>(w.below) << 16 | static_cast<uint32_t>(w.modulation) << 24;
  }
  const size_t cells = static_cast<size_t>(kStripColumns + 2) * kStripsPerGroup;
  current_.assign(cells, 0);
  next_.assign(cells, 0);
  lanes_.assign(kStripGroupSpan, 0);
  laneLevels_.assign(kStripGroupSpan, 0);
  thresholds_.assign(kStripColumns, 0);
}

int StripGroupDiffusion::End() const { return std::min(width_, First() + kStripGroupColumns); }

bool StripGroupDiffusion::SkipsBlank(const uint8_t *coverage, int bitsPerPixel, uint8_t *packed) {
  const int from = std::max(0, SpanStart());
  const int to = std::min(width_, SpanStart() + kStripGroupSpan);
  // Blank across the span: nothing to lay, no error passed on.
  const size_t n = static_cast<size_t>(to - from);
  if (!AllBlank(coverage + from, n, path_))
    return false;
  BlankRow();
  std::memset(packed + static_cast<size_t>(First()) * static_cast<size_t>(bitsPerPixel) / 8, 0,
              RowStride(End() - First(), bitsPerPixel));
  return true;
}

bool StripGroupDiffusion::SkipsSolid(const uint8_t *coverage, int bitsPerPixel, uint8_t *packed) {
  // Full ink and paper white with no error carried in (text): full ink
  // takes the top level whatever the mask (the rounding point moves at most
  // 95/255 of a level), so every pixel takes its own level exactly and no
  // error is passed on.
  if (!cleared_)
    return false;
  const int from = std::max(0, SpanStart());
  const size_t n = static_cast<size_t>(std::min(width_, SpanStart() + kStripGroupSpan) - from);
  if (!AllFullOrBlank(coverage + from, n, path_))
    return false;
  const uint8_t top = static_cast<uint8_t>(levelCount_ - 1);
  uint8_t *levels = spanLevels_.data() + kStripMargin;
  const uint8_t *ink = coverage + First();
  const size_t count = static_cast<size_t>(End() - First());
  for (size_t i = 0; i < count; ++i)
    levels[i] = ink[i] & top; // 255 or 0

  Pack(bitsPerPixel, packed);
  BlankRow(); // no error carried on
  return true;
}

void StripGroupDiffusion::Pack(int bitsPerPixel, uint8_t *packed) const {
  PackLevelsFast(spanLevels_.data() + kStripMargin, End() - First(), bitsPerPixel,
                 packed + static_cast<size_t>(First()) * static_cast<size_t>(bitsPerPixel) / 8);
}

void StripGroupDiffusion::FillSpan(const uint8_t *coverage) {
  // Paper white beyond the page, which is what a group cut off at the
  // page's edge sees.
  const int from = SpanStart();
  const int lo = std::max(0, from), hi = std::min(width_, from + kStripGroupSpan);
  std::memset(span_.data(), 0, static_cast<size_t>(lo - from));
  std::memcpy(span_.data() + (lo - from), coverage + lo, static_cast<size_t>(hi - lo));
  std::memset(span_.data() + (hi - from), 0, span_.size() - static_cast<size_t>(hi - from));
}

void StripGroupDiffusion::Row(const uint8_t *coverage, int y, int bitsPerPixel, uint8_t *packed) {
  const StripGroupRow row{this, coverage, packed};
  Rows(std::span<const StripGroupRow>(&row, 1), y, bitsPerPixel);
}

void StripGroupDiffusion::Rows(std::span<const StripGroupRow> rows, int y, int bitsPerPixel) {
  // On the vector path, groups with ink go through the lanes
  // kLaneSetsTogether at a time.
  StripGroupDiffusion *waiting[kLaneSetsTogether];
  uint8_t *packed[kLaneSetsTogether];
  int count = 0;
  auto diffuse = [&] {
#if INKBAND_RENDER_AVX2
    Avx2Diffuse(waiting, count);
#endif
    for (int i = 0; i < count; ++i)
      waiting[i]->Pack(bitsPerPixel, packed[i]);
    count = 0;
  };
  for (const StripGroupRow &r : rows) {
    StripGroupDiffusion &d = *r.group;
    if (d.SkipsBlank(r.coverage, bitsPerPixel, r.packed) ||
        d.SkipsSolid(r.coverage, bitsPerPixel, r.packed))
      continue;
    d.FillSpan(r.coverage);
#if INKBAND_RENDER_AVX2
    if (d.path_ == RenderPath::Avx2) {
      d.Avx2Prepare(y);
      d.Avx2Lanes();
      waiting[count] = &d;
      packed[count++] = r.packed;
      if (count == kLaneSetsTogether)
        diffuse();
      continue;
    }
#endif
    d.portable_.front().Row(d.span_.data(), d.spanLevels_.data(), y);
    d.reverse_ = !d.reverse_;
    d.cleared_ = false;
    d.Pack(bitsPerPixel, r.packed);
  }
  if (count > 0)
    diffuse();
}

void StripGroupDiffusion::BlankRow() {
  for (ErrorDiffusion &d : portable_)
    d.BlankRow();
  cleared_ = true; // the errors are zeroed when a row next needs them
  reverse_ = !reverse_;
}

#if INKBAND_RENDER_AVX2

namespace {

// The lanes of one group in a row: cells c of lanes (coverage), cur (errors
// carried in, cell c at (c + 1) * 8) to next and laneLevels; carryOut takes
// what each lane's last pixel passes ahead.
struct LaneSet {
  const uint8_t *lanes;
  const int32_t *thresholds; // by cell
  const uint32_t *rule;      // by coverage
  int top;                   // the highest level
  const int32_t *cur;
  int32_t *next;
  uint8_t *laneLevels;
  int32_t *carryOut;
};

struct LaneConstants {
  __m256i zero, byte, half, one, by257, lowBytes, gatherLow;
};

// One cell of a lane set. Each lane runs the portable rule exactly, in
// 32-bit lanes. Rule words hold ahead, behind, below and the modulation (the
// rule gives nothing below ahead). The products of numbers below 2^15 take
// vpmaddwd (one micro-op) with the high halves zero.
template <bool Reverse>
INKBAND_RENDER_TARGET_AVX2 inline __attribute__((always_inline)) void
DiffuseCell(const LaneConstants &k, const LaneSet &set, __m256i levels, __m256i highest, int c,
            __m256i &carry, __m256i &behind) {
  constexpr int step = Reverse ? -1 : 1;
  const uint8_t *cell = set.lanes + c * 8;
  const uint32_t *rule = set.rule;
  const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cell)));
  const __m256i white = _mm256_cmpeq_epi32(v, k.zero);
  // Scalar loads: a gather is far slower on CPUs with its microcode fix,
  // and no faster on the others.
  const __m256i w =
      _mm256_setr_epi32(static_cast<int>(rule[cell[0]]), static_cast<int>(rule[cell[1]]),
                        static_cast<int>(rule[cell[2]]), static_cast<int>(rule[cell[3]]),
                        static_cast<int>(rule[cell[4]]), static_cast<int>(rule[cell[5]]),
                        static_cast<int>(rule[cell[6]]), static_cast<int>(rule[cell[7]]));
  const __m256i wAhead = _mm256_and_si256(w, k.byte);
  const __m256i wBehind = _mm256_and_si256(_mm256_srli_epi32(w, 8), k.byte);
  const __m256i wBelow = _mm256_and_si256(_mm256_srli_epi32(w, 16), k.byte);
  const __m256i modulation = _mm256_srli_epi32(w, 24);
  const __m256i asked = _mm256_madd_epi16(v, levels);
  // (t - 127) * modulation / 256, rounded towards zero as C++ divides:
  // |t - 127| * modulation / 256 with the sign of t - 127.
  const __m256i t = _mm256_set1_epi32(set.thresholds[c]);
  const __m256i shift =
      _mm256_sign_epi32(_mm256_srli_epi32(_mm256_madd_epi16(t, modulation), 8), t);
  // The chain from one pixel's error to the next is what bounds the loop:
  // it is kept short. n + 1 below takes the level in one vpmulhuw
  // ((n + 1) 257 >> 16 = floor(n / 255) for n up to 255 top), and white
  // lanes clamp to 0, so their level is 0 with no mask after.
  const __m256i base = _mm256_add_epi32(asked, _mm256_add_epi32(shift, k.half));
  const __m256i ceiling = _mm256_andnot_si256(white, highest);
  __m256i carried = _mm256_add_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(set.cur + (c + 1) * 8)), k.half);
  // Kept apart from the carry, which would otherwise wait for this add.
  __asm__("" : "+x"(carried));
  const __m256i e = _mm256_srai_epi32(_mm256_add_epi32(carried, carry), 8);
  const __m256i want = _mm256_add_epi32(asked, e);
  // clamp(n / 255, 0, top) as floor(clamp(n, 0, 255 top) / 255).
  const __m256i n = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(base, e), k.one), ceiling);
  const __m256i q = _mm256_mulhi_epu16(n, k.by257);
  // White cells have no weights, so what they would pass on is nothing.
  const __m256i err =
      _mm256_sub_epi32(_mm256_add_epi32(want, q), _mm256_slli_epi32(q, 8)); // want - 255 q
  carry = _mm256_mullo_epi32(err, wAhead);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(set.next + (c + 1 - step) * 8),
                      _mm256_add_epi32(behind, _mm256_mullo_epi32(err, wBehind)));
  behind = _mm256_mullo_epi32(err, wBelow);
  const __m256i b = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(q, k.lowBytes), k.gatherLow);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(set.laneLevels + c * 8), _mm256_castsi256_si128(b));
}

// A row of kSets lane sets (groups that have taken the same rows) at once:
// each set's chain from pixel to pixel waits on its own latency, so more
// sets fill the time.
template <bool Reverse, int kSets>
INKBAND_RENDER_TARGET_AVX2 void DiffuseLanes(const LaneSet *sets) {
  LaneConstants k;
  k.zero = _mm256_setzero_si256();
  k.byte = _mm256_set1_epi32(0xff);
  k.half = _mm256_set1_epi32(128);
  k.one = _mm256_set1_epi32(1);
  k.by257 = _mm256_set1_epi32(257);
  k.lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  k.gatherLow = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  // The error carried to c + step, and the next row's cell c - step.
  __m256i levels[kSets], highest[kSets], carry[kSets], behind[kSets];
  // Copies the stores through the sets' pointers cannot alias, so that the
  // pointers stay in registers.
  LaneSet local[kSets];
  for (int s = 0; s < kSets; ++s) {
    local[s] = sets[s];
    levels[s] = _mm256_set1_epi32(sets[s].top);
    highest[s] = _mm256_set1_epi32(255 * sets[s].top + 1);
    carry[s] = behind[s] = k.zero;
  }
  constexpr int step = Reverse ? -1 : 1;
  int c = Reverse ? kStripColumns - 1 : 0;
  for (int i = 0; i < kStripColumns; ++i, c += step)
    for (int s = 0; s < kSets; ++s)
      DiffuseCell<Reverse>(k, local[s], levels[s], highest[s], c, carry[s], behind[s]);
  c -= step; // the last cell
  for (int s = 0; s < kSets; ++s) {
    const LaneSet &set = sets[s];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(set.next + (c + 1) * 8), behind[s]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(set.next + (c + 1 + step) * 8), k.zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(set.carryOut), carry[s]);
  }
}

} // namespace

INKBAND_RENDER_TARGET_AVX2 void StripGroupDiffusion::Avx2Prepare(int y) {
  // t - 127 in the high half (its sign), |t - 127| in the low half (to
  // multiply by the modulation in one vpmaddwd). Mask rows run on past
  // their end, so eight thresholds load at once from any cell.
  const uint8_t *maskRow = mask_->Row(y + dy_);
  const int offset = SpanStart() + dx_;
  const __m256i centre = _mm256_set1_epi32(127);
  for (int c = 0; c < kStripColumns; c += 8) {
    const __m256i t =
        _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(
                             maskRow + ((offset + c) & kMaskMask)))),
                         centre);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(thresholds_.data() + c),
                        _mm256_or_si256(_mm256_slli_epi32(t, 16), _mm256_abs_epi32(t)));
  }
}

INKBAND_RENDER_TARGET_AVX2 void StripGroupDiffusion::Avx2Lanes() {
  if (cleared_) {
    std::fill(current_.begin(), current_.end(), 0);
    cleared_ = false;
  }
  static_assert(kStripColumns % 32 == 0);
  for (int c = 0; c < kStripColumns; c += 32)
    Transpose8x32(span_.data() + c, kStripColumns, lanes_.data() + c * 8);
}

INKBAND_RENDER_TARGET_AVX2 void StripGroupDiffusion::Avx2Diffuse(StripGroupDiffusion *const *groups,
                                                                 int count) {
  alignas(32) int32_t carry[kLaneSetsTogether][kStripsPerGroup];
  LaneSet sets[kLaneSetsTogether] = {};
  for (int s = 0; s < count; ++s) {
    StripGroupDiffusion &d = *groups[s];
    sets[s] = {d.lanes_.data(),   d.thresholds_.data(), d.rule_.data(),       d.levelCount_ - 1,
               d.current_.data(), d.next_.data(),       d.laneLevels_.data(), carry[s]};
  }
  const bool reverse = groups[0]->reverse_;
  // Three chains side by side gave no more than two.
  static_assert(kLaneSetsTogether == 2);
  if (count == 2)
    (reverse ? DiffuseLanes<true, 2> : DiffuseLanes<false, 2>)(sets);
  else
    (reverse ? DiffuseLanes<true, 1> : DiffuseLanes<false, 1>)(sets);
  for (int s = 0; s < count; ++s)
    groups[s]->Avx2Finish(carry[s]);
}

INKBAND_RENDER_TARGET_AVX2 void StripGroupDiffusion::Avx2Finish(const int32_t *carry) {
  // Error crossing into a neighbour strip's next row: what a strip's last
  // pixel passes ahead (below the neighbour's first pixel), and what its
  // first pixel passes below behind (left in the guard cell). The outer
  // strips' goes into the margins, where it is dropped.
  constexpr size_t kFirstCell = 8, kLastCell = kStripColumns * 8;
  constexpr size_t kGuardBefore = 0, kGuardAfter = (kStripColumns + 1) * 8;
  if (reverse_)
    for (size_t l = 1; l < kStripsPerGroup; ++l) {
      next_[kLastCell + l - 1] += carry[l];
      next_[kFirstCell + l] += next_[kGuardAfter + l - 1];
    }
  else
    for (size_t l = 1; l < kStripsPerGroup; ++l) {
      next_[kFirstCell + l] += carry[l - 1];
      next_[kLastCell + l - 1] += next_[kGuardBefore + l];
    }
  current_.swap(next_);
  reverse_ = !reverse_;
  for (int c = 0; c < kStripColumns; c += 32)
    Transpose32x8(laneLevels_.data() + c * 8, spanLevels_.data() + c, kStripColumns);
}

#endif

} // namespace inkband::engine

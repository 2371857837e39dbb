// Group coders of the level packers.
//
// Five levels: the first output byte is the pair code of the whole first
// source byte ORed with the low 3 bits of pixel 2; the second the pair code of
// pixels 3 and 4 cut to 3 bits, ORed with pixel 5 cut to 3 bits.
//
// Six levels: each output byte is h0 << 7 | h1 << 6 | h2 << 5 | 9 t0 + 3 t1 +
// t2 over its three pixels (h = v div 3, t = v mod 3). The fields never
// overlap, so a byte is the sum of what each pixel adds. Source bytes are
// taken in order: a byte with a high pixel above 5 wipes what the first
// output byte has gathered, one with only its low pixel above 5 what the
// second has gathered, and either adds nothing. Written as a sum:
//
//   first  = c0 [unless byte 1 or 2 has a bad high pixel] + c1f [unless byte 2 has one]
//   second = c1s [unless byte 2 has only a bad low pixel] + c2s
//
// with c0, c1f, c1s, c2s what bytes 0, 1 and 2 add (0 for a byte with any
// pixel above 5). The portable coder looks these up per source byte; the
// AVX2 coder splits 32 groups into the three byte columns and looks up each
// nibble with a byte shuffle.
#include "kernels/level_groups.h"

#include <array>

#include "core/kernel_path.h"
#include "tables/level_codes.h"

#if INKBAND_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace inkband {

namespace {

// What pixel value v adds in slot j (0..2) of an output byte; 0 above 5.
constexpr uint8_t SixLevelSlotValue(int j, int v) {
  constexpr int kLowWeight[3] = {9, 3, 1};
  return static_cast<uint8_t>(v <= 5 ? ((v / 3) << (7 - j)) + v % 3 * kLowWeight[j] : 0);
}

// Per source byte and its place in the group: bits 0-7 what it adds to the
// first output byte, 8-15 to the second, bit 16 a bad high pixel, bit 17 a
// bad low pixel with a good high one.
constexpr uint32_t kBadHigh = 1u << 16;
constexpr uint32_t kBadLowOnly = 1u << 17;

consteval std::array<std::array<uint32_t, 256>, 3> MakeSixLevelByteTable() {
  std::array<std::array<uint32_t, 256>, 3> t{};
  for (int place = 0; place < 3; ++place) {
    for (int v = 0; v < 256; ++v) {
      const int hi = v >> 4, lo = v & 15;
      uint32_t e = 0;
      if (hi > 5) {
        e = kBadHigh;
      } else if (lo > 5) {
        e = kBadLowOnly;
      } else if (place == 0) {
        e = static_cast<uint32_t>(SixLevelSlotValue(0, hi) + SixLevelSlotValue(1, lo));
      } else if (place == 1) {
        e = static_cast<uint32_t>(SixLevelSlotValue(2, hi)) |
            static_cast<uint32_t>(SixLevelSlotValue(0, lo)) << 8;
      } else {
        e = static_cast<uint32_t>(SixLevelSlotValue(1, hi) + SixLevelSlotValue(2, lo)) << 8;
      }
      t[static_cast<size_t>(place)][static_cast<size_t>(v)] = e;
    }
  }
  return t;
}

constexpr std::array<std::array<uint32_t, 256>, 3> kSixLevelBytes = MakeSixLevelByteTable();
// 55 55 55 codes to FA FA: 0xD8 + 0x22 and 0x92 + 0x68.
static_assert(kSixLevelBytes[0][0x55] == 0xD8 && kSixLevelBytes[1][0x55] == 0x9222 &&
              kSixLevelBytes[2][0x55] == 0x6800);

[[gnu::always_inline]] inline void CodeSixLevelGroup(uint8_t *out, const uint8_t *src) {
  const uint32_t a = kSixLevelBytes[0][src[0]];
  const uint32_t b = kSixLevelBytes[1][src[1]];
  const uint32_t c = kSixLevelBytes[2][src[2]];
  const uint32_t keepC0 = ((b | c) & kBadHigh) ? 0 : 0xFF;
  const uint32_t keepC1f = (c & kBadHigh) ? 0 : 0xFF;
  const uint32_t keepC1s = (c & kBadLowOnly) ? 0 : 0xFF;
  out[0] = static_cast<uint8_t>((a & keepC0) + (b & keepC1f));
  out[1] = static_cast<uint8_t>((b >> 8 & keepC1s) + (c >> 8));
}

[[gnu::always_inline]] inline void CodeFiveLevelGroup(uint8_t *out, const uint8_t *src) {
  const uint8_t s0 = src[0], s1 = src[1], s2 = src[2];
  out[0] = static_cast<uint8_t>(FiveLevelPairCodes[s0] | (s1 >> 4 & 7));
  const uint8_t cutPair = static_cast<uint8_t>((s1 & 7) << 4 | (s2 >> 4 & 7));
  out[1] = static_cast<uint8_t>(FiveLevelPairCodes[cutPair] | (s2 & 7));
}

void PackSixLevelGroupsPortable(uint8_t *out, const uint8_t *src, size_t groups) {
  for (size_t k = 0; k < groups; ++k)
    CodeSixLevelGroup(out + 2 * k, src + 3 * k);
}

#if INKBAND_HAVE_AVX2_KERNELS

// Shuffle of source vector s (bytes 16 s .. 16 s + 15 of 16 groups) that
// places byte `column` of group g at position g; 0x80 clears.
consteval std::array<uint8_t, 16> ColumnShuffle(int column, int s) {
  std::array<uint8_t, 16> m{};
  for (int g = 0; g < 16; ++g) {
    const int b = 3 * g + column - 16 * s;
    m[static_cast<size_t>(g)] = b >= 0 && b < 16 ? static_cast<uint8_t>(b) : 0x80;
  }
  return m;
}

consteval std::array<uint8_t, 16> SlotTable(int j) {
  std::array<uint8_t, 16> t{};
  for (int v = 0; v < 16; ++v)
    t[static_cast<size_t>(v)] = SixLevelSlotValue(j, v);
  return t;
}

INKBAND_TARGET_AVX2 inline __m256i Broadcast16(const std::array<uint8_t, 16> &bytes) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.data())));
}

INKBAND_TARGET_AVX2 inline __m256i Load2x16(const uint8_t *lowLane, const uint8_t *highLane) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lowLane))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(highLane)), 1);
}

constexpr std::array<std::array<uint8_t, 16>, 9> kColumnShuffles = {
    ColumnShuffle(0, 0), ColumnShuffle(0, 1), ColumnShuffle(0, 2),
    ColumnShuffle(1, 0), ColumnShuffle(1, 1), ColumnShuffle(1, 2),
    ColumnShuffle(2, 0), ColumnShuffle(2, 1), ColumnShuffle(2, 2)};
constexpr std::array<std::array<uint8_t, 16>, 3> kSlotTables = {SlotTable(0), SlotTable(1),
                                                                SlotTable(2)};

INKBAND_TARGET_AVX2 void PackSixLevelGroupsAvx2(uint8_t *out, const uint8_t *src, size_t groups) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i five = _mm256_set1_epi8(5);
  const __m256i slot0 = Broadcast16(kSlotTables[0]);
  const __m256i slot1 = Broadcast16(kSlotTables[1]);
  const __m256i slot2 = Broadcast16(kSlotTables[2]);
  __m256i shuffle[9];
  for (int i = 0; i < 9; ++i)
    shuffle[i] = Broadcast16(kColumnShuffles[static_cast<size_t>(i)]);

  if (groups < 32) {
    PackSixLevelGroupsPortable(out, src, groups);
    return;
  }
  for (size_t k = 0;; k += 32) {
    // The last step ends at the last group, recoding some of the step before.
    if (groups - k < 32)
      k = groups - 32;
    // Lane 0 holds groups 0..15 of this step, lane 1 groups 16..31.
    const uint8_t *s = src + 3 * k;
    const __m256i x0 = Load2x16(s, s + 48);
    const __m256i x1 = Load2x16(s + 16, s + 64);
    const __m256i x2 = Load2x16(s + 32, s + 80);
    __m256i column[3];
    for (int c = 0; c < 3; ++c)
      column[c] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(x0, shuffle[3 * c]),
                                                  _mm256_shuffle_epi8(x1, shuffle[3 * c + 1])),
                                  _mm256_shuffle_epi8(x2, shuffle[3 * c + 2]));
    __m256i hi[3], lo[3], badHigh[3], bad[3];
    for (int c = 0; c < 3; ++c) {
      hi[c] = _mm256_and_si256(_mm256_srli_epi16(column[c], 4), nibble);
      lo[c] = _mm256_and_si256(column[c], nibble);
      badHigh[c] = _mm256_cmpgt_epi8(hi[c], five);
      bad[c] = _mm256_or_si256(badHigh[c], _mm256_cmpgt_epi8(lo[c], five));
    }
    const __m256i c0 =
        _mm256_andnot_si256(bad[0], _mm256_add_epi8(_mm256_shuffle_epi8(slot0, hi[0]),
                                                    _mm256_shuffle_epi8(slot1, lo[0])));
    const __m256i c1f = _mm256_andnot_si256(bad[1], _mm256_shuffle_epi8(slot2, hi[1]));
    const __m256i c1s = _mm256_andnot_si256(bad[1], _mm256_shuffle_epi8(slot0, lo[1]));
    const __m256i c2s =
        _mm256_andnot_si256(bad[2], _mm256_add_epi8(_mm256_shuffle_epi8(slot1, hi[2]),
                                                    _mm256_shuffle_epi8(slot2, lo[2])));
    const __m256i badLowOnly2 = _mm256_andnot_si256(badHigh[2], bad[2]);
    const __m256i first =
        _mm256_add_epi8(_mm256_andnot_si256(_mm256_or_si256(badHigh[1], badHigh[2]), c0),
                        _mm256_andnot_si256(badHigh[2], c1f));
    const __m256i second = _mm256_add_epi8(_mm256_andnot_si256(badLowOnly2, c1s), c2s);
    const __m256i low = _mm256_unpacklo_epi8(first, second);  // groups 0..7 | 16..23
    const __m256i high = _mm256_unpackhi_epi8(first, second); // groups 8..15 | 24..31
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k),
                        _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k + 32),
                        _mm256_permute2x128_si256(low, high, 0x31));
    if (k + 32 >= groups)
      break;
  }
}

#endif

} // namespace

void PackFiveLevelGroups(uint8_t *out, const uint8_t *src, size_t groups) {
  for (size_t k = 0; k < groups; ++k)
    CodeFiveLevelGroup(out + 2 * k, src + 3 * k);
}

void PackSixLevelGroups(uint8_t *out, const uint8_t *src, size_t groups) {
#if INKBAND_HAVE_AVX2_KERNELS
  if (ActiveKernelPath() == KernelPath::Avx2) {
    PackSixLevelGroupsAvx2(out, src, groups);
    return;
  }
#endif
  PackSixLevelGroupsPortable(out, src, groups);
}

} // namespace inkband

// Mask halftoning and level packing: portable code and AVX2 code, which
// give the same bytes (32 pixels a step; the tail goes the portable way).
#include "engine/threshold_halftone.h"

#include <cstring>

#include "engine/plane_layout.h"
#include "engine/render_kernel_path.h"

#if INKBAND_RENDER_AVX2
#include <immintrin.h>
#endif

namespace inkband::engine {
namespace {

// Turns a row of coverage into packed levels by testing each pixel against a mask threshold, or
// packs levels already decided. ThresholdRowOn and PackLevelsOn choose the code by path, and
// ThresholdRow and PackLevelsFast ask them with ActiveRenderPath(). The AVX2 loops work out 32
// pixels at a time, hand their levels to PackThirtyTwo and leave the last width mod 32 pixels to
// the portable tail helpers. No state is kept between calls, so rows can be taken in any order.
constexpr int kMaskMask = ThresholdMask::kSize - 1;

// Pixels [from, width) of a row; from is a multiple of the pixels per byte.
void PortableTail(const uint8_t *coverage, int from, int width, int levelCount, int bitsPerPixel,
                  const uint8_t *maskRow, int offset, uint8_t *out) {
  const int perByte = 8 / bitsPerPixel;
  for (int x = from; x < width; x += perByte) {
    int byte = 0;
    // A byte is always written whole, and coverage is not read past width: 10 pixels at one bit
    // each put pixels 8 and 9 in the top bits of the second byte, above six zero bits.
    for (int i = 0; i < perByte; ++i) {
      int q = 0;
      if (x + i < width)
        q = ThresholdLevel(coverage[x + i], levelCount, maskRow[(x + i + offset) & kMaskMask]);
      byte = byte << bitsPerPixel | q;
    }
    out[x / perByte] = static_cast<uint8_t>(byte);
  }
}

void PortablePackTail(const uint8_t *levels, int from, int width, int bitsPerPixel, uint8_t *out) {
  const int perByte = 8 / bitsPerPixel;
  // Cuts a level to its own bits so that a larger one cannot spill into its neighbours: at two
  // bits, 5 packs as 1.
  const int mask = (1 << bitsPerPixel) - 1;
  for (int x = from; x < width; x += perByte) {
    int byte = 0;
    for (int i = 0; i < perByte; ++i)
      byte = byte << bitsPerPixel | (x + i < width ? levels[x + i] & mask : 0);
    out[x / perByte] = static_cast<uint8_t>(byte);
  }
}

} // namespace

void ThresholdRowPortable(const uint8_t *coverage, int width, int levelCount, int bitsPerPixel,
                          const uint8_t *maskRow, int offset, uint8_t *out) {
  // Agrees with ThresholdLevel: s is v here, and v = 255, which has k = 1 and no fraction, also
  // passes v > t because thresholds end at 254.
  if (levelCount == 2 && bitsPerPixel == 1) {
    // Two levels: the bit is v > t. Whole zero words of coverage are blank.
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      uint64_t word;
      std::memcpy(&word, coverage + x, 8);
      int byte = 0;
      if (word != 0)
        for (int i = 0; i < 8; ++i)
          byte = byte << 1 | (coverage[x + i] > maskRow[(x + i + offset) & kMaskMask] ? 1 : 0);
      out[x / 8] = static_cast<uint8_t>(byte);
    }
    PortableTail(coverage, x, width, levelCount, bitsPerPixel, maskRow, offset, out);
    return;
  }
  PortableTail(coverage, 0, width, levelCount, bitsPerPixel, maskRow, offset, out);
}

#if INKBAND_RENDER_AVX2

namespace {

// Levels of 32 pixels (bytes, values < 16) to their packed bytes, 4 for one
// bit per pixel, 8 for two and 16 for four, most significant bits first.
INKBAND_RENDER_TARGET_AVX2 inline void PackThirtyTwo(__m256i q, int bitsPerPixel, uint8_t *out) {
  if (bitsPerPixel == 4) {
    // Weights 16 and 1 join two neighbouring pixels: levels 3 and 5 give 0x35.
    const __m256i pairs = _mm256_maddubs_epi16(q, _mm256_set1_epi16(0x0110));
    // The pack works within each 128-bit half and leaves that half's 8 bytes there twice, so one
    // copy is taken from each.
    const __m256i bytes = _mm256_packus_epi16(pairs, pairs);
    const __m256i ordered = _mm256_permute4x64_epi64(bytes, 0x08); // quadwords 0 and 2
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(ordered));
  } else if (bitsPerPixel == 2) {
    // Pixels join by 4 and 1, then the pairs by 16 and 1: levels 1, 2, 3, 0 give 6 and 12, then 6
    // * 16 + 12 = 0x6C.
    const __m256i pairs = _mm256_maddubs_epi16(q, _mm256_set1_epi16(0x0104));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010010));
    const __m256i words = _mm256_packus_epi32(quads, quads);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    // Each half now repeats its own four bytes, so its first 32-bit element is enough.
    const uint32_t lo = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0));
    const uint32_t hi = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
    std::memcpy(out, &lo, 4);
    std::memcpy(out + 4, &hi, 4);
  } else {
    // Byte order reversed within each 8 so that the first pixel becomes the
    // most significant bit of its byte.
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    // AVX2 has no byte shift; the 16-bit one serves because movemask reads only the top bit of
    // each byte.
    const __m256i on = _mm256_slli_epi16(q, 7); // levels 0 and 1 to their top bit
    const uint32_t bits =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(on, reverse)));
    std::memcpy(out, &bits, 4);
  }
}

INKBAND_RENDER_TARGET_AVX2 inline __m256i Load(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// The packed bytes of 32 blank pixels.
INKBAND_RENDER_TARGET_AVX2 inline void StoreBlank(int bitsPerPixel, uint8_t *out) {
  const uint64_t zero = 0;
  if (bitsPerPixel == 4)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_setzero_si128());
  else if (bitsPerPixel == 2)
    std::memcpy(out, &zero, 8);
  else
    std::memcpy(out, &zero, 4);
}

} // namespace

INKBAND_RENDER_TARGET_AVX2 void ThresholdRowAvx2(const uint8_t *coverage, int width, int levelCount,
                                                 int bitsPerPixel, const uint8_t *maskRow,
                                                 int offset, uint8_t *out) {
  const int bytesPer32 = 4 * bitsPerPixel;
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  if (levelCount == 2) {
    for (; x + 32 <= width; x += 32, out += bytesPer32) {
      const __m256i v = Load(coverage + x);
      // Coverage 0 takes level 0 at any threshold, so the mask need not be read.
      if (_mm256_testz_si256(v, v)) {
        StoreBlank(bitsPerPixel, out);
        continue;
      }
      // Starts at cell 127 at most and so reads no further than cell 158, inside the 160 bytes of
      // a mask row.
      const __m256i t = Load(maskRow + ((x + offset) & kMaskMask));
      // v > t as 0 or 1 per byte.
      const __m256i notAbove = _mm256_cmpeq_epi8(_mm256_subs_epu8(v, t), zero);
      // The saturating subtraction leaves 0 unless v is above t (200 against 100 leaves 100). A
      // signed byte compare would take values from 128 up as negative.
      const __m256i q = _mm256_andnot_si256(notAbove, _mm256_set1_epi8(1));
      PackThirtyTwo(q, bitsPerPixel, out);
    }
  } else {
    const __m256i steps = _mm256_set1_epi16(static_cast<int16_t>(levelCount - 1));
    const __m256i by255 = _mm256_set1_epi16(static_cast<int16_t>(0x8081));
    const __m256i n255 = _mm256_set1_epi16(255);
    for (; x + 32 <= width; x += 32, out += bytesPer32) {
      const __m256i v = Load(coverage + x);
      if (_mm256_testz_si256(v, v)) {
        StoreBlank(bitsPerPixel, out);
        continue;
      }
      const __m256i t = Load(maskRow + ((x + offset) & kMaskMask));
      __m256i half[2];
      for (int h = 0; h < 2; ++h) {
        // Unpacking and the later packus both work within 128-bit halves, so the pixels come back
        // in order.
        const __m256i v16 = h == 0 ? _mm256_unpacklo_epi8(v, zero) : _mm256_unpackhi_epi8(v, zero);
        const __m256i t16 = h == 0 ? _mm256_unpacklo_epi8(t, zero) : _mm256_unpackhi_epi8(t, zero);
        const __m256i s = _mm256_mullo_epi16(v16, steps);
        // s * 0x8081 >> 23 is floor(s / 255) for any 16-bit s: mulhi drops 16 bits, the shift the
        // other 7.
        const __m256i k = _mm256_srli_epi16(_mm256_mulhi_epu16(s, by255), 7); // s / 255
        const __m256i f = _mm256_sub_epi16(s, _mm256_mullo_epi16(k, n255));
        // The compare gives -1 where the fraction passes t, so subtracting it adds a level. With 4
        // levels, v = 100 has s = 300, k = 1 and f = 45: t = 44 gives level 2, t = 45 level 1.
        half[h] = _mm256_sub_epi16(k, _mm256_cmpgt_epi16(f, t16));
      }
      PackThirtyTwo(_mm256_packus_epi16(half[0], half[1]), bitsPerPixel, out);
    }
  }
  // out has already moved on, so the tail counts from 0 and the mask offset takes in x: with width
  // 100 and offset 40, x is 96 and the tail starts at cell 136 - 128 = 8.
  PortableTail(coverage + x, 0, width - x, levelCount, bitsPerPixel, maskRow,
               (x + offset) & kMaskMask, out);
}

namespace {

INKBAND_RENDER_TARGET_AVX2 void PackLevelsAvx2(const uint8_t *levels, int width, int bitsPerPixel,
                                               uint8_t *out) {
  const int bytesPer32 = 4 * bitsPerPixel;
  // The same cut as in PortablePackTail; PackThirtyTwo does not mask, and higher bits would add
  // into the neighbouring pixel.
  const __m256i mask = _mm256_set1_epi8(static_cast<char>((1 << bitsPerPixel) - 1));
  int x = 0;
  for (; x + 32 <= width; x += 32, out += bytesPer32)
    PackThirtyTwo(_mm256_and_si256(Load(levels + x), mask), bitsPerPixel, out);
  PortablePackTail(levels + x, 0, width - x, bitsPerPixel, out);
}

} // namespace

#else

// Keeps the name defined in a build without AVX2, so ThresholdRowOn needs no condition.
void ThresholdRowAvx2(const uint8_t *coverage, int width, int levelCount, int bitsPerPixel,
                      const uint8_t *maskRow, int offset, uint8_t *out) {
  ThresholdRowPortable(coverage, width, levelCount, bitsPerPixel, maskRow, offset, out);
}

#endif

namespace {

void PackLevelsPortable(const uint8_t *levels, int width, int bitsPerPixel, uint8_t *out) {
  PortablePackTail(levels, 0, width, bitsPerPixel, out);
}

} // namespace

ThresholdRowFunction ThresholdRowOn(RenderPath path) {
  return path == RenderPath::Avx2 ? ThresholdRowAvx2 : ThresholdRowPortable;
}

// PackLevelsAvx2 exists only in an AVX2 build, so the choice itself is conditional here.
PackLevelsFunction PackLevelsOn(RenderPath path) {
#if INKBAND_RENDER_AVX2
  if (path == RenderPath::Avx2)
    return PackLevelsAvx2;
#else
  (void)path;
#endif
  return PackLevelsPortable;
}

void ThresholdRow(const uint8_t *coverage, int width, int levelCount, int bitsPerPixel,
                  const uint8_t *maskRow, int offset, uint8_t *out) {
  ThresholdRowOn(ActiveRenderPath())(coverage, width, levelCount, bitsPerPixel, maskRow, offset,
                                     out);
}

void PackLevelsFast(const uint8_t *levels, int width, int bitsPerPixel, uint8_t *out) {
  PackLevelsOn(ActiveRenderPath())(levels, width, bitsPerPixel, out);
}

} // namespace inkband::engine

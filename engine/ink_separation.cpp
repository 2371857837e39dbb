// Colour to ink coverage without colour management: the plain per-pixel
// form and the fast separator, which must give the same bytes.
#include "engine/ink_separation.h"

#include <algorithm>
#include <cstring>

#include "engine/render_kernel_path.h"

#if INKBAND_RENDER_AVX2
#include <immintrin.h>
#endif

namespace inkband::engine {
namespace {

struct Amounts {
  int c, m, y, k, red, green;
  int lightC, lightM; // given by CmykLight rows, not split from c and m
};

// A light ink's amount laid on its dark ink, for planes without the light ink.
int Folded(int dark, int light) { return std::min(255, dark + light * kLightInkDensity / 255); }

// Cyan, magenta, yellow and black asked by a pixel, before the ink splits.
Amounts AmountsOf(const uint8_t *px, ColorModel model, const SeparationTables &t) {
  int c = 0, m = 0, y = 0, k = 0;
  switch (model) {
  case ColorModel::Gray:
    c = m = y = 255 - px[0];
    break;
  case ColorModel::Rgb:
    c = 255 - px[0], m = 255 - px[1], y = 255 - px[2];
    break;
  case ColorModel::Cmyk:
    return {px[0], px[1], px[2], px[3], 0, 0, 0, 0};
  case ColorModel::CmykLight:
    return {px[0], px[1], px[2], px[3], 0, 0, px[4], px[5]};
  }
  k = t.blackGeneration[static_cast<size_t>(std::min({c, m, y}))];
  return {std::max(c - k, 0), std::max(m - k, 0), std::max(y - k, 0), k, 0, 0, 0, 0};
}

// Light value for a black-only job.
int LightOf(const uint8_t *px, ColorModel model) {
  switch (model) {
  case ColorModel::Gray:
    return px[0];
  case ColorModel::Rgb:
    return LumaOf(px[0], px[1], px[2]);
  case ColorModel::Cmyk:
  case ColorModel::CmykLight: {
    const bool light = model == ColorModel::CmykLight;
    const int c = light ? Folded(px[0], px[4]) : px[0], m = light ? Folded(px[1], px[5]) : px[1];
    const int w = 255 - px[3];
    return LumaOf((255 - c) * w / 255, (255 - m) * w / 255, (255 - px[2]) * w / 255);
  }
  }
  return 255;
}

bool Has(std::string_view inks, char ink) { return inks.find(ink) != std::string_view::npos; }

int Tone(const SeparationTables &t, char ink, int v) {
  return t.toneCurve[static_cast<size_t>(InkIndexOf(ink))][static_cast<size_t>(v)];
}

} // namespace

void SeparateRow(const uint8_t *row, int width, ColorModel model, std::string_view inks,
                 std::span<uint8_t *const> coverage, const SeparationTables &t) {
  const bool hasRed = Has(inks, 'R'), hasGreen = Has(inks, 'G');
  const bool hasLight = Has(inks, 'c') || Has(inks, 'm');
  // Rows that give the light inks lay them as given, on their own planes or
  // on the dark ones; there is nothing to split.
  const bool given = model == ColorModel::CmykLight;
  const bool blackOnly = inks.find_first_of("CMY") == std::string_view::npos;
  const int channels = ChannelsOf(model);
  const size_t count = std::min(inks.size(), coverage.size());
  const int blackIndex = static_cast<int>(std::min(inks.find('K'), count));

  for (int x = 0; x < width; ++x) {
    const uint8_t *px = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
    Amounts a{0, 0, 0, 255 - LightOf(px, model), 0, 0, 0, 0};
    if (!blackOnly)
      a = AmountsOf(px, model, t);
    if (given && !Has(inks, 'c'))
      a.c = Folded(a.c, a.lightC);
    if (given && !Has(inks, 'm'))
      a.m = Folded(a.m, a.lightM);
    if (hasRed) {
      a.red = std::min(a.m, a.y);
      a.m -= a.red;
      a.y -= a.red;
    }
    if (hasGreen) {
      a.green = std::min(a.c, a.y);
      a.c -= a.green;
      a.y -= a.green;
    }
    int out[kInkCount * 2] = {};
    for (size_t i = 0; i < count && i < std::size(out); ++i) {
      const char ink = inks[i];
      int v = 0;
      switch (ink) {
      case 'C':
        v = hasLight && !given ? t.darkShare[static_cast<size_t>(a.c)] : a.c;
        break;
      case 'M':
        v = hasLight && !given ? t.darkShare[static_cast<size_t>(a.m)] : a.m;
        break;
      case 'Y':
        v = a.y;
        break;
      case 'K':
        v = a.k;
        break;
      case 'c':
        v = given ? a.lightC : t.lightShare[static_cast<size_t>(a.c)];
        break;
      case 'm':
        v = given ? a.lightM : t.lightShare[static_cast<size_t>(a.m)];
        break;
      case 'R':
        v = a.red;
        break;
      case 'G':
        v = a.green;
        break;
      default:
        continue;
      }
      out[i] = Tone(t, ink, v);
    }
    const int planes = static_cast<int>(std::min(count, std::size(out)));
    int weights[std::size(out)];
    for (int i = 0; i < planes; ++i)
      weights[i] = InkWeightOf(inks[static_cast<size_t>(i)]);
    ApplyInkLimit(out, planes, blackIndex < planes ? blackIndex : -1, t.totalInkLimit, weights);
    for (size_t i = 0; i < count; ++i)
      coverage[i][x] = static_cast<uint8_t>(i < std::size(out) ? out[i] : 0);
  }
}

InkSeparator::InkSeparator(std::string_view inks, ColorModel model, const SeparationTables &t)
    : inks_(inks), model_(model), limit_(t.totalInkLimit), tables_(&t), black_(t.blackGeneration) {
  // The printer's colour sets, possibly followed by planes without ink.
  struct Known {
    std::string_view letters;
    Set set;
  };
  const Known known[] = {{"CMYKcmRG", Set::CmykLightRG},
                         {"CMYKcmR", Set::CmykLightR},
                         {"CMYKcm", Set::CmykLight},
                         {"CMYK", Set::Cmyk},
                         {"K", Set::K}};
  for (const Known &k : known) {
    if (inks.substr(0, k.letters.size()) != k.letters)
      continue;
    const std::string_view rest = inks.substr(k.letters.size());
    if (rest.find_first_of(kInkLetters) != std::string_view::npos)
      break;
    set_ = k.set;
    planes_ = static_cast<int>(k.letters.size());
    // CmykLight rows give the light inks: their tables are the tone curves alone.
    const bool light = k.letters.size() >= 6 && model != ColorModel::CmykLight;
    for (int p = 0; p < planes_; ++p) {
      const char ink = k.letters[static_cast<size_t>(p)];
      const ToneTable &tone = t.toneCurve[static_cast<size_t>(InkIndexOf(ink))];
      for (size_t v = 0; v < 256; ++v) {
        size_t split = v;
        if (light && (ink == 'C' || ink == 'M'))
          split = t.darkShare[v];
        else if (light && (ink == 'c' || ink == 'm'))
          split = t.lightShare[v];
        lut_[static_cast<size_t>(p)][v] = tone[split];
      }
    }
    break;
  }
  auto straight = [&](int p) {
    for (size_t v = 0; v < 256; ++v)
      if (lut_[static_cast<size_t>(p)][v] != v)
        return false;
    return true;
  };
  bool blackGenerationStraight = true;
  for (size_t v = 0; v < 256; ++v)
    blackGenerationStraight = blackGenerationStraight && black_[v] == v;
  straightCmyk_ = model == ColorModel::Cmyk && set_ == Set::Cmyk && straight(0) && straight(1) &&
                  straight(2) && straight(3);
  // Gray with all grey in black: every plane but black gets its table's 0.
  bool othersBlank = true;
  for (int p = 0; p < planes_; ++p)
    othersBlank =
        othersBlank && (p == (set_ == Set::K ? 0 : 3) || lut_[static_cast<size_t>(p)][0] == 0);
  straightGray_ = model == ColorModel::Gray && set_ != Set::Other && blackGenerationStraight &&
                  othersBlank && straight(set_ == Set::K ? 0 : 3);
  // RGB with all grey in black lays at most two full inks.
  straightRgb_ = model == ColorModel::Rgb && set_ == Set::Cmyk && blackGenerationStraight &&
                 straight(0) && straight(1) && straight(2) && straight(3) && limit_ >= 2 * 255;
  // RGB to CMYKcm with all grey in black, straight yellow and black, and the
  // default hand-over of cyan and magenta, computed in vector lanes: each
  // hue's two inks lay at most one full ink, so the three hue pairs stay within 300%.
  auto handOver = [&](int p, bool dark) {
    for (int v = 0; v < 256; ++v) {
      const int d = HandOverDark(v);
      if (lut_[static_cast<size_t>(p)][static_cast<size_t>(v)] != (dark ? d : HandOverLight(v, d)))
        return false;
    }
    return true;
  };
  handOverRgb_ = model == ColorModel::Rgb && set_ == Set::CmykLight && blackGenerationStraight &&
                 handOver(0, true) && handOver(1, true) && straight(2) && straight(3) &&
                 handOver(4, false) && handOver(5, false) && limit_ >= 3 * 255;
  // No pixel can pass the limit when every plane at its most stays within it.
  int most = 0;
  for (int p = 0; p < planes_; ++p)
    most += *std::max_element(lut_[static_cast<size_t>(p)].begin(),
                              lut_[static_cast<size_t>(p)].end()) *
            InkWeightOf(inks_[static_cast<size_t>(p)]);
  limitCanApply_ = most > limit_ * 255;
  ChooseKernels(ActiveRenderPath());
}

namespace {

// A pixel of paper white: for Gray and Rgb all samples 255, for inks all 0.
// Eight pixels at a time, as 8-byte words.
template <ColorModel M> bool WhiteGroup(const uint8_t *px) {
  constexpr size_t bytes = 8 * static_cast<size_t>(ChannelsOf(M));
  uint64_t acc = HoldsInks(M) ? 0 : ~uint64_t{0};
  for (size_t i = 0; i < bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, px + i, 8);
    if constexpr (HoldsInks(M))
      acc |= w;
    else
      acc &= w;
  }
  return HoldsInks(M) ? acc == 0 : acc == ~uint64_t{0};
}

#if INKBAND_RENDER_AVX2
// Whether n bytes all equal fill, 128 bytes a step; the tail is the caller's.
INKBAND_RENDER_TARGET_AVX2 size_t FilledBytesAvx2(const uint8_t *p, size_t n, uint8_t fill) {
  const __m256i f = _mm256_set1_epi8(static_cast<char>(fill));
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m256i a =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)), f);
    const __m256i b =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32)), f);
    const __m256i c =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 64)), f);
    const __m256i d =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 96)), f);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, any))
      return i;
  }
  return i;
}
#endif

// Whether the row is all paper white; kVector: on the AVX2 path.
template <ColorModel M, bool kVector> bool WhiteRow(const uint8_t *row, int width) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(ChannelsOf(M));
  const uint8_t white = HoldsInks(M) ? 0 : 255;
  size_t i = 0;
#if INKBAND_RENDER_AVX2
  if constexpr (kVector) {
    i = FilledBytesAvx2(row, bytes, white);
    if (bytes - i >= 128)
      return false; // stopped at ink
  }
#endif
  for (; i + 32 <= bytes; i += 32) {
    uint64_t w[4];
    std::memcpy(w, row + i, 32);
    const uint64_t fill = HoldsInks(M) ? 0 : ~uint64_t{0};
    if (((w[0] ^ fill) | (w[1] ^ fill) | (w[2] ^ fill) | (w[3] ^ fill)) != 0)
      return false;
  }
  for (; i < bytes; ++i)
    if (row[i] != white)
      return false;
  return true;
}

template <ColorModel M> InkSeparator::WhiteRowFunction WhiteRowOn(RenderPath path) {
#if INKBAND_RENDER_AVX2
  if (path == RenderPath::Avx2)
    return WhiteRow<M, true>;
#else
  (void)path;
#endif
  return WhiteRow<M, false>;
}

} // namespace

#if INKBAND_RENDER_AVX2

// Eight CMYK pixels (32-bit lanes, C in the low byte) with their amounts
// scaled as ApplyInkLimit scales them where they pass the total limit:
// every ink but black to what black leaves of the limit. The quotients come
// from single-precision divisions, exact here: v room is below 2^24, and a
// quotient below 255 that is not whole is at least 1/1020 from the next
// whole number, far more than the division's rounding.
INKBAND_RENDER_TARGET_AVX2 __m256i LimitedCmyk(__m256i px, __m256i most) {
  const __m256i byte = _mm256_set1_epi32(0xff);
  const __m256i k = _mm256_srli_epi32(px, 24);
  __m256i ink[3];
  for (int i = 0; i < 3; ++i)
    ink[i] = _mm256_and_si256(_mm256_srli_epi32(px, 8 * i), byte);
  const __m256i total =
      _mm256_add_epi32(_mm256_add_epi32(ink[0], ink[1]), _mm256_add_epi32(ink[2], k));
  const __m256i room = _mm256_max_epi32(_mm256_sub_epi32(most, k), _mm256_setzero_si256());
  const __m256i others = _mm256_sub_epi32(total, k);
  // Black alone is never scaled.
  const __m256i scaled = _mm256_and_si256(_mm256_cmpgt_epi32(total, most),
                                          _mm256_cmpgt_epi32(others, _mm256_setzero_si256()));
  const __m256 divisor = _mm256_cvtepi32_ps(others);
  __m256i limited = _mm256_slli_epi32(k, 24);
  for (int i = 0; i < 3; ++i) {
    const __m256i q = _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(ink[i], room)), divisor));
    limited =
        _mm256_or_si256(limited, _mm256_slli_epi32(_mm256_blendv_epi8(ink[i], q, scaled), 8 * i));
  }
  return limited;
}

// CMYK pixels to four planes, 32 pixels a step, those past the ink limit
// scaled down. Returns the pixels done.
INKBAND_RENDER_TARGET_AVX2 int SplitCmykAvx2(const uint8_t *row, int width, int limit,
                                             uint8_t *const *out) {
  const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                          4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
  const __m256i most = _mm256_set1_epi32(limit);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i v[4];
    for (int i = 0; i < 4; ++i) {
      __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 4 * x + 32 * i));
      const __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(px, ones8), ones16);
      if (!_mm256_testz_si256(_mm256_cmpgt_epi32(sums, most), _mm256_set1_epi8(-1)))
        px = LimitedCmyk(px, most);
      v[i] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, gather), order);
    }
    // Quadwords of v[i]: C, M | Y, K of pixels 8i .. 8i+7.
    const __m256i cy01 = _mm256_unpacklo_epi64(v[0], v[1]),
                  mk01 = _mm256_unpackhi_epi64(v[0], v[1]);
    const __m256i cy23 = _mm256_unpacklo_epi64(v[2], v[3]),
                  mk23 = _mm256_unpackhi_epi64(v[2], v[3]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[0] + x),
                        _mm256_permute2x128_si256(cy01, cy23, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[2] + x),
                        _mm256_permute2x128_si256(cy01, cy23, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[1] + x),
                        _mm256_permute2x128_si256(mk01, mk23, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[3] + x),
                        _mm256_permute2x128_si256(mk01, mk23, 0x31));
  }
  return x;
}

// The default light/dark hand-over of 16 amounts, as HandOverDark and
// HandOverLight compute it: each line's rounded product is what
// _mm256_mulhrs_epi16 gives of v << 6 and the slope in 1/512, the dark ink
// the highest line. The lines' constants are set up once, outside the pixel
// loop.
struct HandOverLanes {
  // The first line, from paper white, lays no dark ink.
  static_assert(kHandOverLines[0].from == 0 && kHandOverLines[0].slope512 == 0 &&
                kHandOverLines[0].offset == 0);
  static constexpr size_t kLines = kHandOverLineCount - 1;
  __m256i slope[kLines], offset[kLines];

  INKBAND_RENDER_TARGET_AVX2 HandOverLanes() {
    for (size_t i = 0; i < kLines; ++i) {
      slope[i] = _mm256_set1_epi16(static_cast<int16_t>(kHandOverLines[i + 1].slope512));
      offset[i] = _mm256_set1_epi16(static_cast<int16_t>(kHandOverLines[i + 1].offset));
    }
  }

  INKBAND_RENDER_TARGET_AVX2 void Split(__m128i v, __m128i *dark, __m128i *light) const {
    const __m256i v16 = _mm256_cvtepu8_epi16(v);
    const __m256i v64 = _mm256_slli_epi16(v16, 6);
    __m256i d = _mm256_setzero_si256();
    for (size_t i = 0; i < kLines; ++i)
      d = _mm256_max_epi16(d, _mm256_add_epi16(_mm256_mulhrs_epi16(v64, slope[i]), offset[i]));
    const __m256i l = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(v16, d), _mm256_set1_epi16(85)),
                         _mm256_set1_epi16(16)),
        5);
    *dark = _mm_packus_epi16(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1));
    *light = _mm_packus_epi16(_mm256_castsi256_si128(l), _mm256_extracti128_si256(l, 1));
  }
};

// RGB to CMYK, 16 pixels a step: the complements, black their least, the
// others what is left over black; with split, cyan and magenta go on into
// dark and light inks by the default hand-over (planes C M Y K c m).
INKBAND_RENDER_TARGET_AVX2 int RgbToCmykAvx2(const uint8_t *row, int width, uint8_t *const *out,
                                             bool split = false) {
  // Bytes of each colour out of three 16-byte loads (0x80: none from this load).
  const __m128i r0 =
      _mm_setr_epi8(0, 3, 6, 9, 12, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
  const __m128i r1 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, 2, 5, 8, 11, 14, -128, -128,
                                   -128, -128, -128);
  const __m128i r2 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                   1, 4, 7, 10, 13);
  const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -128, -128, -128, -128, -128, -128, -128, -128,
                                   -128, -128, -128);
  const __m128i g1 =
      _mm_setr_epi8(-128, -128, -128, -128, -128, 0, 3, 6, 9, 12, 15, -128, -128, -128, -128, -128);
  const __m128i g2 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                   2, 5, 8, 11, 14);
  const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -128, -128, -128, -128, -128, -128, -128, -128,
                                   -128, -128, -128);
  const __m128i b1 = _mm_setr_epi8(-128, -128, -128, -128, -128, 1, 4, 7, 10, 13, -128, -128, -128,
                                   -128, -128, -128);
  const __m128i b2 =
      _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0, 3, 6, 9, 12, 15);
  const __m128i all = _mm_set1_epi8(-1);
  const HandOverLanes handOver;
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8_t *p = row + 3 * static_cast<size_t>(x);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
    const __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(b, r1)),
                                     _mm_shuffle_epi8(c, r2));
    const __m128i green = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(b, g1)), _mm_shuffle_epi8(c, g2));
    const __m128i blue = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)), _mm_shuffle_epi8(c, b2));
    const __m128i cy = _mm_xor_si128(red, all), ma = _mm_xor_si128(green, all),
                  ye = _mm_xor_si128(blue, all);
    const __m128i k = _mm_min_epu8(cy, _mm_min_epu8(ma, ye));
    if (split) {
      __m128i dark, light;
      handOver.Split(_mm_sub_epi8(cy, k), &dark, &light);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out[0] + x), dark);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out[4] + x), light);
      handOver.Split(_mm_sub_epi8(ma, k), &dark, &light);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out[1] + x), dark);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out[5] + x), light);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out[2] + x), _mm_sub_epi8(ye, k));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out[3] + x), k);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out[0] + x), _mm_sub_epi8(cy, k));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out[1] + x), _mm_sub_epi8(ma, k));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out[2] + x), _mm_sub_epi8(ye, k));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out[3] + x), k);
  }
  return x;
}

// Gray to black alone: black = 255 - gray, the other planes blank.
INKBAND_RENDER_TARGET_AVX2 int GrayToBlackAvx2(const uint8_t *row, int width, uint8_t *black) {
  const __m256i all = _mm256_set1_epi8(-1);
  int x = 0;
  for (; x + 32 <= width; x += 32)
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(black + x),
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x)), all));
  return x;
}

#endif

template <InkSeparator::Set S, ColorModel M>
void InkSeparator::Run(const uint8_t *row, int width, uint8_t *const *out) const {
  constexpr int planes = S == Set::K            ? 1
                         : S == Set::Cmyk       ? 4
                         : S == Set::CmykLight  ? 6
                         : S == Set::CmykLightR ? 7
                                                : 8;
  constexpr int channels = ChannelsOf(M);
  constexpr bool light = planes >= 6, red = planes >= 7, green = planes >= 8;
  // The sets' planes in kInkLetters order: what each lays towards the limit.
  static constexpr auto kWeights = [] {
    std::array<int, planes> w{};
    for (int p = 0; p < planes; ++p)
      w[static_cast<size_t>(p)] = InkWeightOf(S == Set::K ? 'K' : kInkLetters[p]);
    return w;
  }();
  const int limit = limit_;
  const bool limitCanApply = limitCanApply_;
  for (int x = 0; x < width;) {
    const uint8_t *px = row + static_cast<size_t>(x) * channels;
    if (width - x >= 8 && WhiteGroup<M>(px)) {
      for (int p = 0; p < planes; ++p)
        std::memset(out[p] + x, 0, 8);
      x += 8;
      continue;
    }
    const int end = std::min(width, x + 8);
    for (; x < end; ++x, px += channels) {
      int v[planes];
      if constexpr (S == Set::K) {
        int luma;
        if constexpr (M == ColorModel::Gray)
          luma = px[0];
        else if constexpr (M == ColorModel::Rgb)
          luma = LumaOf(px[0], px[1], px[2]);
        else
          luma = LightOf(px, M);
        v[0] = lut_[0][static_cast<size_t>(255 - luma)];
      } else {
        int c, m, y, k, lightC = 0, lightM = 0;
        if constexpr (HoldsInks(M)) {
          c = px[0], m = px[1], y = px[2], k = px[3];
          if constexpr (M == ColorModel::CmykLight && light)
            lightC = px[4], lightM = px[5];
          else if constexpr (M == ColorModel::CmykLight)
            c = Folded(c, px[4]), m = Folded(m, px[5]);
        } else {
          if constexpr (M == ColorModel::Gray)
            c = m = y = 255 - px[0];
          else
            c = 255 - px[0], m = 255 - px[1], y = 255 - px[2];
          k = black_[static_cast<size_t>(std::min(c, std::min(m, y)))];
          c = std::max(c - k, 0), m = std::max(m - k, 0), y = std::max(y - k, 0);
        }
        int r = 0, g = 0;
        if constexpr (red) {
          r = std::min(m, y);
          m -= r, y -= r;
        }
        if constexpr (green) {
          g = std::min(c, y);
          c -= g, y -= g;
        }
        v[0] = lut_[0][static_cast<size_t>(c)];
        v[1] = lut_[1][static_cast<size_t>(m)];
        v[2] = lut_[2][static_cast<size_t>(y)];
        v[3] = lut_[3][static_cast<size_t>(k)];
        if constexpr (light && M == ColorModel::CmykLight) {
          v[4] = lut_[4][static_cast<size_t>(lightC)];
          v[5] = lut_[5][static_cast<size_t>(lightM)];
        } else if constexpr (light) {
          v[4] = lut_[4][static_cast<size_t>(c)];
          v[5] = lut_[5][static_cast<size_t>(m)];
        }
        if constexpr (red)
          v[6] = lut_[6][static_cast<size_t>(r)];
        if constexpr (green)
          v[7] = lut_[7][static_cast<size_t>(g)];
      }
      if (limitCanApply) {
        int total = 0;
        for (int p = 0; p < planes; ++p)
          total += v[p] * kWeights[static_cast<size_t>(p)];
        if (total > limit * 255) [[unlikely]]
          ApplyInkLimit(v, planes, S == Set::K ? 0 : 3, limit, kWeights.data());
      }
      for (int p = 0; p < planes; ++p)
        out[p][x] = static_cast<uint8_t>(v[p]);
    }
  }
}

#if INKBAND_RENDER_AVX2
int InkSeparator::RgbAvx2(const uint8_t *row, int width, uint8_t *const *out) const {
  return RgbToCmykAvx2(row, width, out, handOverRgb_);
}

int InkSeparator::CmykAvx2(const uint8_t *row, int width, uint8_t *const *out) const {
  return SplitCmykAvx2(row, width, limit_, out);
}

int InkSeparator::GrayAvx2(const uint8_t *row, int width, uint8_t *const *out) const {
  const int blackPlane = set_ == Set::K ? 0 : 3;
  const int done = GrayToBlackAvx2(row, width, out[blackPlane]);
  for (int p = 0; p < planes_; ++p)
    if (p != blackPlane)
      std::memset(out[p], 0, static_cast<size_t>(done));
  return done;
}
#endif

// The loops of the row's colour model and the job's colour set, and the
// vector head where the path and the tables allow it: chosen once.
void InkSeparator::ChooseKernels(RenderPath path) {
  switch (model_) {
  case ColorModel::Gray:
    white_ = WhiteRowOn<ColorModel::Gray>(path);
    break;
  case ColorModel::Rgb:
    white_ = WhiteRowOn<ColorModel::Rgb>(path);
    break;
  case ColorModel::Cmyk:
    white_ = WhiteRowOn<ColorModel::Cmyk>(path);
    break;
  case ColorModel::CmykLight:
    white_ = WhiteRowOn<ColorModel::CmykLight>(path);
    break;
  }
#define INKBAND_SEPARATE_SET(S)                                                                    \
  case S:                                                                                          \
    switch (model_) {                                                                              \
    case ColorModel::Gray:                                                                         \
      run_ = &InkSeparator::Run<S, ColorModel::Gray>;                                              \
      break;                                                                                       \
    case ColorModel::Rgb:                                                                          \
      run_ = &InkSeparator::Run<S, ColorModel::Rgb>;                                               \
      break;                                                                                       \
    case ColorModel::Cmyk:                                                                         \
      run_ = &InkSeparator::Run<S, ColorModel::Cmyk>;                                              \
      break;                                                                                       \
    case ColorModel::CmykLight:                                                                    \
      run_ = &InkSeparator::Run<S, ColorModel::CmykLight>;                                         \
      break;                                                                                       \
    }                                                                                              \
    break;
  switch (set_) {
    INKBAND_SEPARATE_SET(Set::K)
    INKBAND_SEPARATE_SET(Set::Cmyk)
    INKBAND_SEPARATE_SET(Set::CmykLight)
    INKBAND_SEPARATE_SET(Set::CmykLightR)
    INKBAND_SEPARATE_SET(Set::CmykLightRG)
  case Set::Other:
    run_ = nullptr;
    break;
  }
#undef INKBAND_SEPARATE_SET
  vector_ = nullptr;
#if INKBAND_RENDER_AVX2
  if (path == RenderPath::Avx2) {
    if (straightRgb_ || handOverRgb_)
      vector_ = &InkSeparator::RgbAvx2;
    else if (straightCmyk_)
      vector_ = &InkSeparator::CmykAvx2;
    else if (straightGray_)
      vector_ = &InkSeparator::GrayAvx2;
  }
#endif
}

bool InkSeparator::Row(const uint8_t *row, int width, std::span<uint8_t *const> coverage) const {
  const size_t count = std::min(inks_.size(), coverage.size());
  const bool white = white_(row, width);
  if (white || !run_) {
    for (size_t p = 0; p < count; ++p)
      std::memset(coverage[p], 0, static_cast<size_t>(width));
    if (!white)
      SeparateRow(row, width, model_, inks_, coverage, *tables_);
    return !white;
  }
  if (count < static_cast<size_t>(planes_)) { // fewer rows than the set: the plain form
    SeparateRow(row, width, model_, inks_, coverage, *tables_);
    return true;
  }
  for (size_t p = static_cast<size_t>(planes_); p < count; ++p)
    std::memset(coverage[p], 0, static_cast<size_t>(width));
  uint8_t *const *out = coverage.data();
  if (!vector_) {
    (this->*run_)(row, width, out);
    return true;
  }
  const int done = (this->*vector_)(row, width, out);
  if (done == width)
    return true;
  // The tail of the row through the plain loops.
  uint8_t *shifted[kInkCount];
  for (int p = 0; p < planes_; ++p)
    shifted[p] = out[p] + done;
  (this->*run_)(row + static_cast<size_t>(done) * static_cast<size_t>(ChannelsOf(model_)),
                width - done, shifted);
  return true;
}

} // namespace inkband::engine

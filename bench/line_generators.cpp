// Seeded generators of raster rows: dithers, text, level noise.
#include "line_generators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace inkband::bench {
namespace {

void SetPixel1(uint8_t *row, size_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7)); }

// Geometric-ish length with the given mean, at least 1.
size_t DrawLength(Rng &rng, double mean) {
  const double u = std::max(rng.Uniform(), 1e-12);
  return 1 + static_cast<size_t>(-std::log(u) * std::max(mean - 1.0, 0.0));
}

// Error diffusion of a grey field that wanders slowly around coverage, with a
// little threshold noise as real screens add, carried over all rows.
void MakeErrorDiffusion(RowBlock &block, const RowKnobs &knobs, Rng &rng) {
  const size_t width = block.rowBytes * 8;
  std::vector<float> err(width + 2, 0.0f), next(width + 2, 0.0f);
  for (size_t y = 0; y < block.rowCount; ++y) {
    uint8_t *row = block.Row(y);
    std::fill(next.begin(), next.end(), 0.0f);
    for (size_t x = 0; x < width; ++x) {
      const double grey = knobs.coverage + 0.03 * std::sin(static_cast<double>(x) / 211.0 +
                                                           static_cast<double>(y) / 97.0);
      const float want = static_cast<float>(grey) + err[x + 1];
      const float threshold = 0.5f + static_cast<float>(rng.Uniform() - 0.5) * 0.1f;
      const float got = want > threshold ? 1.0f : 0.0f;
      if (got > 0.0f)
        SetPixel1(row, x);
      const float e = want - got;
      err[x + 2] += e * 7.0f / 16.0f;
      next[x] += e * 3.0f / 16.0f;
      next[x + 1] += e * 5.0f / 16.0f;
      next[x + 2] += e * 1.0f / 16.0f;
    }
    std::swap(err, next);
  }
}

constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Ordered dither of a smooth photo-like image: grey varies by +-0.25 around
// coverage over a few hundred pixels, so the byte patterns keep changing.
void MakeOrderedDither(RowBlock &block, const RowKnobs &knobs, Rng &rng) {
  const size_t width = block.rowBytes * 8;
  const double phase = rng.Uniform() * 6.28;
  for (size_t y = 0; y < block.rowCount; ++y) {
    uint8_t *row = block.Row(y);
    for (size_t x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x), fy = static_cast<double>(y);
      const double grey = knobs.coverage +
                          0.15 * std::sin(fx / 173.0 + phase) * std::cos(fy / 131.0) +
                          0.10 * std::sin((fx + fy) / 61.0);
      if (grey * 64.0 > kBayer8[y & 7][x & 7] + 0.5)
        SetPixel1(row, x);
    }
  }
}

} // namespace

void FillLevelNoise(uint8_t *out, size_t n, int levels, Rng &rng) {
  // One random draw gives several bytes: each byte is a pair of digits below levels.
  const unsigned pairs = static_cast<unsigned>(levels * levels);
  uint8_t table[36];
  for (unsigned v = 0; v < pairs; ++v)
    table[v] = static_cast<uint8_t>((v / levels) << 4 | (v % levels));
  size_t i = 0;
  while (i < n) {
    uint64_t r = rng.Next();
    for (int k = 0; k < 6 && i < n; ++k, ++i) {
      out[i] = table[(r & 0xFF) % pairs];
      r >>= 10;
    }
  }
}

void FillTextRow(uint8_t *out, size_t rowBytes, double strokeShare, double meanStroke, Rng &rng) {
  // Left and right margins of about 4% of the row; words of ~120 px with
  // spaces of ~30 px; inside a word, strokes of meanStroke px with gaps
  // chosen so that strokes make up strokeShare of the word.
  const size_t width = rowBytes * 8;
  const size_t margin = width / 24;
  const double meanGap = meanStroke * (1.0 - strokeShare) / std::max(strokeShare, 0.01);
  size_t x = margin + DrawLength(rng, 40.0);
  while (x < width - margin) {
    const size_t wordEnd = std::min(width - margin, x + DrawLength(rng, 120.0));
    while (x < wordEnd) {
      const size_t stroke = DrawLength(rng, meanStroke);
      for (size_t k = 0; k < stroke && x < wordEnd; ++k, ++x)
        SetPixel1(out, x);
      x += DrawLength(rng, meanGap);
    }
    x += DrawLength(rng, 30.0);
  }
}

RowBlock MakeRows(const RowKnobs &knobs, size_t rowBytes, size_t rowCount) {
  RowBlock block;
  block.rowBytes = rowBytes;
  block.rowCount = rowCount;
  block.bytes.assign(rowBytes * rowCount, 0);
  Rng rng(knobs.seed);
  switch (knobs.kind) {
  case RowKind::Blank:
    break;
  case RowKind::Sparse:
    for (size_t r = 0; r < rowCount; ++r) {
      const size_t from = static_cast<size_t>(knobs.inkFrom * static_cast<double>(rowBytes));
      const size_t to = static_cast<size_t>(knobs.inkTo * static_cast<double>(rowBytes));
      block.Row(r)[from] = 0x10;
      block.Row(r)[std::min(to, rowBytes - 1)] = 0x08;
      for (int k = 2; k < knobs.sparseInkBytes; ++k)
        block.Row(r)[from + rng.Next() % std::max<size_t>(to - from, 1)] =
            static_cast<uint8_t>(1u << (rng.Next() % 8));
    }
    break;
  case RowKind::TextLike:
    for (size_t r = 0; r < rowCount; ++r)
      FillTextRow(block.Row(r), rowBytes, knobs.coverage, knobs.meanStroke, rng);
    break;
  case RowKind::ErrorDiffusion:
    MakeErrorDiffusion(block, knobs, rng);
    break;
  case RowKind::OrderedDither:
    MakeOrderedDither(block, knobs, rng);
    break;
  case RowKind::SixLevelNoise:
    FillLevelNoise(block.bytes.data(), block.bytes.size(), 6, rng);
    break;
  case RowKind::FiveLevelNoise:
    FillLevelNoise(block.bytes.data(), block.bytes.size(), 5, rng);
    break;
  case RowKind::FlatFill:
    std::memset(block.bytes.data(), knobs.fillByte, block.bytes.size());
    break;
  }
  return block;
}

std::string KindName(const RowKnobs &knobs) {
  char buf[48];
  switch (knobs.kind) {
  case RowKind::Blank:
    return "blank";
  case RowKind::Sparse:
    return "sparse";
  case RowKind::TextLike:
    return "text";
  case RowKind::ErrorDiffusion:
    std::snprintf(buf, sizeof buf, "ed%d", static_cast<int>(knobs.coverage * 100 + 0.5));
    return buf;
  case RowKind::OrderedDither:
    std::snprintf(buf, sizeof buf, "ordered%d", static_cast<int>(knobs.coverage * 100 + 0.5));
    return buf;
  case RowKind::SixLevelNoise:
    return "six_level";
  case RowKind::FiveLevelNoise:
    return "five_level";
  case RowKind::FlatFill:
    std::snprintf(buf, sizeof buf, "flat%02X", knobs.fillByte);
    return buf;
  }
  return "?";
}

} // namespace inkband::bench

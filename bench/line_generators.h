// Seeded generators of the raster rows real pages produce, with knobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inkband::bench {

// A block of rows of equal length, one after the other.
struct RowBlock {
  size_t rowBytes = 0;
  size_t rowCount = 0;
  std::vector<uint8_t> bytes; // rowCount * rowBytes

  [[nodiscard]] const uint8_t *Row(size_t r) const { return bytes.data() + r * rowBytes; }
  [[nodiscard]] uint8_t *Row(size_t r) { return bytes.data() + r * rowBytes; }
  [[nodiscard]] size_t TotalBytes() const { return bytes.size(); }
};

// Kinds of rows, each with its knobs.
enum class RowKind {
  Blank,          // all zero
  Sparse,         // zero but for a few inked bytes between inkFrom and inkTo
  TextLike,       // 1 bit: mostly zero, words of short strokes
  ErrorDiffusion, // 1 bit: error diffusion of a grey level (coverage)
  OrderedDither,  // 1 bit: 8x8 ordered dither of a smooth image around coverage
  SixLevelNoise,  // 4 bit: every nibble random 0..5
  FiveLevelNoise, // 4 bit: every nibble random 0..4
  FlatFill,       // every byte fillByte
};

struct RowKnobs {
  RowKind kind = RowKind::Blank;
  uint32_t seed = 1234;
  int bitsPerPixel = 1;
  double coverage = 0.2;   // ink share for dithers; stroke share within words for text
  double meanStroke = 4.0; // text: mean ink run in pixels
  double inkFrom = 0.45;   // sparse: first inked position, share of the row
  double inkTo = 0.55;     // sparse: last inked position, share of the row
  int sparseInkBytes = 4;  // sparse: inked bytes scattered in [inkFrom, inkTo]
  uint8_t fillByte = 0xFF; // flat fills
};

// rowCount rows of rowBytes bytes; successive rows continue the same image
// (error diffusion carries its error down, dithers follow the image).
[[nodiscard]] RowBlock MakeRows(const RowKnobs &knobs, size_t rowBytes, size_t rowCount);

// A short name for tables: "ed20", "text", "six", ...
[[nodiscard]] std::string KindName(const RowKnobs &knobs);

// Small fast generator (xorshift64*), seeded.
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

// Fills n bytes with random nibbles below levels (5 or 6).
void FillLevelNoise(uint8_t *out, size_t n, int levels, Rng &rng);

// Fills one text-like 1-bit row (margins left blank).
void FillTextRow(uint8_t *out, size_t rowBytes, double strokeShare, double meanStroke, Rng &rng);

} // namespace inkband::bench

// Separation of page colours into the job's inks, without colour management,
// from the data in SeparationTables: RGB and gray become CMYK by complement
// and grey-component replacement; CMYK (ink amounts, e.g. from a colour-managed
// transform) is taken as it is; red and green inks take the common part of
// magenta+yellow and cyan+yellow; light cyan and light magenta take their
// share of cyan and magenta, except from CmykLight rows (a six-colour
// profile's transform), which give them: there each channel goes to its
// plane, a light ink without a plane onto its dark ink at kLightInkDensity;
// tone curves and the total ink limit come last.
// A black-only job lays the complement of the light value. Coverage is 0 (no
// ink) to 255 (full ink).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/page_image.h"
#include "engine/render_kernel_path.h"
#include "engine/separation_tables.h"

namespace inkband::engine {

// Separates one row of width pixels in model into one coverage row per ink,
// pixel by pixel: the plain form, the reference the fast separator is held to.
// inks holds one letter per output row (C M Y K c m R G; any other letter
// gives a row without ink). Each coverage[i] has room for width bytes.
void SeparateRow(const uint8_t *row, int width, ColorModel model, std::string_view inks,
                 std::span<uint8_t *const> coverage,
                 const SeparationTables &tables = DefaultSeparation());

// The same separation, with each ink's tables folded together once per job
// and a loop of its own for each colour set of the printer. Rows of paper
// white cost a scan; runs of paper white within a row are skipped eight pixels
// at a time.
class InkSeparator {
public:
  InkSeparator(std::string_view inks, ColorModel model,
               const SeparationTables &tables = DefaultSeparation());

  // As SeparateRow. Returns false when the whole row is paper white (every
  // coverage row is then zero).
  bool Row(const uint8_t *row, int width, std::span<uint8_t *const> coverage) const;

  using WhiteRowFunction = bool (*)(const uint8_t *row, int width);

private:
  enum class Set { K, Cmyk, CmykLight, CmykLightR, CmykLightRG, Other };
  // Loops over a row's pixels; the vector ones return the pixels done.
  using RunFunction = void (InkSeparator::*)(const uint8_t *row, int width,
                                             uint8_t *const *out) const;
  using VectorFunction = int (InkSeparator::*)(const uint8_t *row, int width,
                                               uint8_t *const *out) const;
  template <Set S, ColorModel M> void Run(const uint8_t *row, int width, uint8_t *const *out) const;
  int RgbAvx2(const uint8_t *row, int width, uint8_t *const *out) const;
  int CmykAvx2(const uint8_t *row, int width, uint8_t *const *out) const;
  int GrayAvx2(const uint8_t *row, int width, uint8_t *const *out) const;
  void ChooseKernels(RenderPath path);

  std::string inks_;
  ColorModel model_;
  Set set_ = Set::Other;
  int planes_ = 0; // planes the set fills; the rest stay blank
  int limit_ = 0;
  bool limitCanApply_ = true;
  const SeparationTables *tables_;
  ToneTable black_{};                      // blackGeneration
  std::array<ToneTable, kInkCount> lut_{}; // per plane of the set: split, then tone
  // Straight tables: CMYK rows split into planes as they are, gray rows give
  // black alone. These go the vector way where the CPU has it.
  bool straightCmyk_ = false;
  bool straightGray_ = false;
  bool straightRgb_ = false; // RGB to CMYK by complement and full grey replacement
  bool handOverRgb_ = false; // the same to CMYKcm with the default light/dark hand-over
  // Chosen at construction for the kernel path then active.
  WhiteRowFunction white_ = nullptr;
  RunFunction run_ = nullptr; // null for Set::Other: the plain form
  VectorFunction vector_ = nullptr;
};

} // namespace inkband::engine

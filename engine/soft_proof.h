// The soft proof of halftoned planes: the colour of the ink the printer lays
// over an area, seen on an sRGB screen. Each plane's coverage is averaged
// over a small box around each pixel, the averages are mapped through the
// inks to the profile's device amounts (DeviceSharesOf: a light ink at its
// density, red as magenta and yellow, ...), and that one colour goes, in 16
// bits, through the printer's profile. Converting each halftoned pixel instead and
// averaging what the eye sees is not the colour of that ink: a profile's
// table back to colour is not linear in coverage (ps_cmyk.icc's least of
// all), so dots of full ink beside paper come out lighter, and of another
// hue, than the ink they lay together.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/colour_management.h"
#include "engine/plane_layout.h"
#include "engine/worker_pool.h"

namespace inkband::engine {

// The boxes the ink is estimated over, 2 reach + 1 pixels a side, widest
// first. Where the planes are flat the widest (at 600 dpi 0.4 mm, finer than
// a screen shows a page; a halftone's dots average out over it even in
// two-level shadows). At an edge, where a box's mean and the next smaller
// one's differ in some ink by more than kProofAgreement sixteenths of that
// ink's coarsest level step (what a halftone's dots leave in a flat area),
// the smaller box, down to the pixel itself: text and fine lines of full
// ink keep their edges. Boxes are clipped at the page's edges.
inline constexpr int kProofReaches[] = {4, 2, 1, 0};
inline constexpr int kProofAgreement[] = {5, 8, 16};
inline constexpr int kProofFlatReach = kProofReaches[0];

// The device ink amounts laid around each pixel, row by row: rows of the
// planes go in from the top; each row's amounts are ready once the
// kProofFlatReach rows below it are in, the last ones with the page's last
// row.
class InkAreaEstimate {
public:
  // height rows of width pixels; planes[p] gives plane p's ink and levels.
  InkAreaEstimate(std::span<const PlaneSpec> planes, int width, int height, int bitsPerPixel,
                  DeviceInks inks);

  // Takes the planes' next row (rows[p]: plane p's packed row, null: no ink)
  // and hands each row now ready to ready(device), in order: width pixels of
  // device amounts as DeviceRowOf gives them, but in 16 bits (65535 full
  // ink). Rows past the page's height are ignored.
  void AddRow(std::span<const uint8_t *const> rows,
              const std::function<void(const uint16_t *device)> &ready);

  [[nodiscard]] int Channels() const { return channels_; }

private:
  void Emit(int y, const std::function<void(const uint16_t *device)> &ready);

  static constexpr size_t kBoxes = std::size(kProofReaches);

  std::vector<PlaneSpec> planes_;
  std::vector<std::array<int, 6>> shares_;
  std::array<int64_t, 6> step_{}; // per ink, its coarsest plane's level step
  int width_, height_, bitsPerPixel_, channels_;
  DeviceInks inks_;
  int rowsIn_ = 0, rowsOut_ = 0;
  // Each pixel's amounts (255 * 256 a full ink) of the rows the boxes reach,
  // a ring of 2 kProofFlatReach + 2 rows.
  std::vector<int32_t> rows_;
  // Per box, pixel and ink: the sums down the box's columns around the row
  // to come out, and of the whole box.
  std::array<std::vector<int32_t>, kBoxes> down_, box_;
  std::vector<uint16_t> device_;
};

// The planes' proof row by row: InkAreaEstimate through the job's profile
// (ColourJob::ProofWideRow), bands of rows converted on the machine's
// threads (up to eight), each row's result its own.
class SoftProof {
public:
  SoftProof(ColourJob &job, std::span<const PlaneSpec> planes, int width, int height,
            int bitsPerPixel);
  ~SoftProof();

  // Takes the planes' next row and hands each proof row now ready to
  // write(rgb, error) (width RGB pixels), in order: a band of rows at a time,
  // the last ones with the page's last row. False, with *error set, when the
  // profile cannot show its colours or write fails.
  [[nodiscard]] bool
  AddRow(std::span<const uint8_t *const> rows,
         const std::function<bool(const uint8_t *rgb, std::string *error)> &write,
         std::string *error);

private:
  static constexpr int kBandRows = 32;
  [[nodiscard]] bool Flush(const std::function<bool(const uint8_t *rgb, std::string *error)> &write,
                           std::string *error);

  ColourJob &job_;
  InkAreaEstimate estimate_;
  int width_, height_;
  int emitted_ = 0; // rows the estimate gave
  int banded_ = 0;  // of them, in the band waiting to be converted
  std::vector<uint16_t> device_;
  std::vector<uint8_t> rgb_;
  std::unique_ptr<WorkerPool> pool_;
};

} // namespace inkband::engine

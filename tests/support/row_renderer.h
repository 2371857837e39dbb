// The engine one row at a time, single-threaded unless the settings say
// otherwise: the plain reference the checks hold the hosts' banded,
// threaded pages to. The bytes are those of a BandRenderer with the same
// settings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/band_renderer.h"

namespace inkband::test {

class RowRenderer {
public:
  RowRenderer(const engine::PlaneLayout &layout, int width, engine::ColorModel model,
              const engine::RenderSettings &settings = SingleThreaded())
      : engine_(layout, width, model, settings),
        rowBytes_(static_cast<size_t>(std::max(width, 0)) *
                  static_cast<size_t>(engine::ChannelsOf(model))) {}

  // row: width * ChannelsOf(model) samples. out[p] has room for Stride()
  // bytes, one entry per plane.
  void RenderRow(const uint8_t *row, std::span<uint8_t *const> out) {
    engine_.RenderBand(row, rowBytes_, 1, out);
  }

  [[nodiscard]] size_t Stride() const { return engine_.Stride(); }

  [[nodiscard]] static engine::RenderSettings SingleThreaded() {
    engine::RenderSettings s;
    s.threads = 1;
    return s;
  }

private:
  engine::BandRenderer engine_;
  size_t rowBytes_;
};

} // namespace inkband::test

// The one place where the printer application renders a page: raster rows
// in, a band at a time through the host library's engine on the job's
// threads, and each rendered line out to the module in order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/page_image.h"
#include "engine/plane_layout.h"
#include "engine/render_settings.h"

namespace inkband::papp {

// Takes one rendered line: its number on the page and a row per plane
// (null for a line without ink). False stops the page.
using LineSink = std::function<bool(int line, std::span<const uint8_t *const> rows)>;

class PageRenderer {
public:
  PageRenderer(const engine::PlaneLayout &layout, int width, engine::ColorModel model,
               const engine::RenderSettings &settings);

  // Keeps a copy of one row (width * ChannelsOf(model) samples); a full band
  // is rendered and its lines go to sink.
  [[nodiscard]] bool AddRow(const uint8_t *row, const LineSink &sink);
  // Renders and hands over the rows kept so far.
  [[nodiscard]] bool Flush(const LineSink &sink);

private:
  engine::BandRenderer renderer_;
  size_t rowBytes_;
  int bandRows_;
  int kept_ = 0;
  int nextLine_ = 0;
  std::vector<uint8_t> band_;
  std::vector<std::vector<uint8_t>> planeBand_;
  std::vector<uint8_t *> out_;
  std::vector<const uint8_t *> rows_;
  std::vector<uint8_t> blank_;
};

} // namespace inkband::papp

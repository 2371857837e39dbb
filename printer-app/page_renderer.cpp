// Rows kept in a band, rendered by the engine, handed on line by line.
#include "page_renderer.h"

namespace inkband::papp {
namespace {

// Enough rows for every thread to take a share of a band.
constexpr int kBandRows = 64;

} // namespace

PageRenderer::PageRenderer(const engine::PlaneLayout &layout, int width, engine::ColorModel model,
                           const engine::RenderSettings &settings)
    : renderer_(layout, width, model, settings),
      rowBytes_(static_cast<size_t>(width) * static_cast<size_t>(engine::ChannelsOf(model))),
      bandRows_(kBandRows), band_(rowBytes_ * kBandRows),
      planeBand_(static_cast<size_t>(layout.PlaneCount()),
                 std::vector<uint8_t>(renderer_.Stride() * kBandRows)),
      rows_(static_cast<size_t>(layout.PlaneCount())), blank_(kBandRows) {
  for (auto &plane : planeBand_)
    out_.push_back(plane.data());
}

bool PageRenderer::AddRow(const uint8_t *row, const LineSink &sink) {
  std::copy(row, row + rowBytes_, band_.data() + rowBytes_ * static_cast<size_t>(kept_));
  if (++kept_ < bandRows_)
    return true;
  return Flush(sink);
}

bool PageRenderer::Flush(const LineSink &sink) {
  if (kept_ == 0)
    return true;
  const int count = kept_;
  kept_ = 0;
  renderer_.RenderBand(band_.data(), rowBytes_, count, out_, blank_.data());
  const size_t stride = renderer_.Stride();
  for (int i = 0; i < count; ++i) {
    // A line without ink goes to the module without rows: nothing to scan.
    for (size_t p = 0; p < planeBand_.size(); ++p)
      rows_[p] = blank_[static_cast<size_t>(i)]
                     ? nullptr
                     : planeBand_[p].data() + stride * static_cast<size_t>(i);
    if (!sink(nextLine_++, rows_))
      return false;
  }
  return true;
}

} // namespace inkband::papp

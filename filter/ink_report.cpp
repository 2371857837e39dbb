// The filter's ink lines.
#include "ink_report.h"

#include <cstdio>

#include "host/ink_layout.h"
#include "marked_ppd.h"

namespace inkband::filter {

namespace {

// "C 4.63% (0.0123 ml), M 3.02%, ..."
std::string Shares(const stream::PageInk &ink, uint64_t pixels,
                   const stream::DropVolumes &volumes) {
  std::string s;
  char buf[64];
  for (const stream::PlaneInk &plane : ink.planes) {
    // s is still empty at the first plane, so only later ones get a comma. CoverageOf gives a
    // fraction: 0.0463 prints as 4.63%.
    std::snprintf(buf, sizeof buf, "%s%c %.2f%%", s.empty() ? "" : ", ", plane.ink,
                  100.0 * stream::CoverageOf(plane, pixels));
    s += buf;
    // A plane without a volume result shows its percentage alone.
    if (const std::optional<double> ml = stream::MillilitresOf(plane, volumes)) {
      std::snprintf(buf, sizeof buf, " (%.3g ml)", *ml);
      s += buf;
    }
  }
  return s;
}

} // namespace

bool DropVolumesOf(const JobOptionSource &source, stream::DropVolumes *volumes,
                   std::string *error) {
  const char *value = cupsGetOption("InkbandDropVolumes", source.numOptions, source.options);
  // Stays open until the parse below, as value may point into it. A PPD that does not open is no
  // error here; it just yields no attribute.
  const MarkedPpd ppd(source);
  if (!value)
    value = ppd.Attribute("InkbandDropVolumes");
  *volumes = {};
  // An empty job value also ends here, without falling back to the PPD's attribute, so it switches
  // the volumes off.
  if (!value || !*value)
    return true;
  if (stream::ParseDropVolumes(value, volumes, error))
    return true;
  error->insert(0, "InkbandDropVolumes: ");
  return false;
}

InkReport::InkReport(const engine::PlaneLayout &layout, stream::DropVolumes volumes)
    : counter_(host::InkLayoutOf(layout)), volumes_(std::move(volumes)) {}

// Feed must have taken the page's bytes first, since the last page counted is the one reported.
InkReport::Lines InkReport::EndPage(int page, uint64_t pixels, int copies) {
  if (counter_.Fault() || counter_.Pages().empty())
    return {};
  const stream::PageInk &ink = counter_.Pages().back();
  // With 1000 pixels and 3 copies, the page's dots are added three times and totalPixels_ grows by
  // 3000, which keeps the job's shares in proportion.
  for (int c = 0; c < copies; ++c)
    stream::AddInk(ink, &total_);
  totalPixels_ += pixels * static_cast<uint64_t>(copies);
  totalPages_ += copies;
  // Built by appending: GCC 12 warns of a false overlap (-Wrestrict) in
  // sums of literals and strings.
  Lines lines;
  lines.info.append("Page ").append(std::to_string(page)).append(" ink: ");
  lines.info.append(Shares(ink, pixels, volumes_)).append(" of a full-coverage page.");
  lines.debug.append("page ").append(std::to_string(page)).append(" ink dots by level:");
  for (size_t p = 0; p < ink.planes.size(); ++p) {
    const stream::PlaneInk &plane = ink.planes[p];
    lines.debug.append(p == 0 ? " " : "; ").push_back(plane.ink);
    // Level 0 is left out: a levelCount of 6 prints levels 1 to 5, and the floor of 2 prints level
    // 1 even for a smaller count.
    for (int l = 1; l < std::max(plane.levelCount, 2); ++l)
      lines.debug.append(" ").append(std::to_string(plane.dots[static_cast<size_t>(l)]));
  }
  return lines;
}

// Shares are taken over the summed pixels, so a larger page weighs more than a small one.
std::string InkReport::JobLine() const {
  if (totalPages_ == 0 || counter_.Fault())
    return {};
  std::string line("Job ink: ");
  line.append(Shares(total_, totalPixels_, volumes_)).append(" over ");
  line.append(std::to_string(totalPages_)).append(totalPages_ == 1 ? " page." : " pages.");
  return line;
}

std::string InkReport::Error() const {
  return counter_.Fault() ? counter_.Fault()->message : std::string();
}

} // namespace inkband::filter

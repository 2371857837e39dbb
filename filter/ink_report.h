// The ink of the filter's stream, counted from the bytes it sends (the
// stream library's InkCounter: no page is held), for the log lines CUPS
// keeps: one INFO: line per page and one for the job, and DEBUG: lines
// with each plane's dots by level.
//
// Shares are of a full-coverage page (stream/ink_count.h); millilitres are
// added when drop volumes are configured: the job option or the PPD's
// *InkbandDropVolumes attribute, e.g. "6:2,4,6,8,10/2:10" (picolitres of
// levels 1 to top for planes of 6 and of 2 levels). None by default.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/plane_layout.h"
#include "filter_options.h"
#include "stream/ink_count.h"

namespace inkband::filter {

// InkbandDropVolumes of the job, else of the PPD; none when neither gives
// it. False, with *error, for a value that cannot be read.
[[nodiscard]] bool DropVolumesOf(const JobOptionSource &source, stream::DropVolumes *volumes,
                                 std::string *error);

class InkReport {
public:
  InkReport(const engine::PlaneLayout &layout, stream::DropVolumes volumes);

  // Every byte of the stream the filter writes, in order (a page's further
  // copies, which repeat its bytes, not again).
  void Feed(std::span<const uint8_t> bytes) { counter_.Feed(bytes); }

  // The lines of the page just ended, of `pixels` pixels and sent `copies`
  // times; the job's total takes it that often. Empty when the stream could
  // not be counted (then Error() says why).
  struct Lines {
    std::string info;  // "Page 2 ink: C 4.63%, M ... of a full-coverage page."
    std::string debug; // "page 2 ink dots by level: C 10 20 30 40 50; M ..."
  };
  [[nodiscard]] Lines EndPage(int page, uint64_t pixels, int copies);
  // "Job ink: C 4.10%, ... over 3 pages."
  [[nodiscard]] std::string JobLine() const;
  [[nodiscard]] std::string Error() const;

private:
  stream::InkCounter counter_;
  stream::DropVolumes volumes_;
  stream::PageInk total_;
  uint64_t totalPixels_ = 0;
  int totalPages_ = 0;
};

} // namespace inkband::filter

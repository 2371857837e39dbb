// Module instances that code a page's segments at the same time.
//
// Each instance is opened for the job and takes segments (runs of whole
// bands) as pages of their own; their streams are joined in page order with
// JoinSegment (segment_join.h). The job's own instance still opens and ends
// the job and its pages, and writes nothing of the pages' bands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/job_driver.h"
#include "host/job_options.h"

namespace inkband::host {

// One segment's stream, or where it failed.
struct SegmentStream {
  std::vector<uint8_t> bytes;
  int failedLine = -1; // the line the module refused; -1: none
  std::string error;   // why, when failedLine >= 0 or opening failed
};

// Fills rows (one entry per plane) with the rows of a line; all null: no ink.
using LineRows = std::function<void(int line, std::span<const uint8_t *> rows)>;

class SegmentFeeder {
public:
  SegmentFeeder() = default;
  SegmentFeeder(const SegmentFeeder &) = delete;
  SegmentFeeder &operator=(const SegmentFeeder &) = delete;

  // Opens `instances` instances for the job; false with Error() set.
  [[nodiscard]] bool Open(const JobOptions &options, int instances);
  [[nodiscard]] int Instances() const { return static_cast<int>(slots_.size()); }
  // Segments start and end on multiples of this (but at the page's end).
  [[nodiscard]] int BandHeight() const { return bandHeight_; }
  [[nodiscard]] int PlaneCount() const { return planeCount_; }
  [[nodiscard]] const std::string &Error() const { return error_; }

  // Instance `slot` codes lines [first, first + count) of the page, each
  // width pixels, into *out (cleared first). Lines without ink are passed
  // over but for the first, which brings the page header. One call per slot
  // at a time; different slots may run on different threads. False when the
  // module refused a line (out->failedLine, out->error).
  [[nodiscard]] bool Feed(int slot, int first, int count, int width, const LineRows &rowsOf,
                          SegmentStream *out);

private:
  struct Slot {
    std::unique_ptr<JobDriver> driver;
    std::vector<uint8_t> *into = nullptr; // the stream being written
    std::vector<const uint8_t *> rows;
  };
  std::vector<std::unique_ptr<Slot>> slots_;
  int bandHeight_ = 16;
  int planeCount_ = 0;
  std::string error_;
};

} // namespace inkband::host

// One raster page through the rendering engine and the module into the
// printer stream, on all the job's threads.
//
// The module takes a page one line at a time, so the page goes in segments
// of whole module bands (16 rows, or 8) to module instances of their own,
// one for each thread (host/segment_feeder.h), and a write thread joins the
// segments in page order into the stream one instance would have made
// (host/segment_join.h). Rows come from the caller a band at a time, read
// while the band before is rendered; or, for an uncompressed page of a file
// where each row (or page band) renders alone, each thread reads, renders
// and codes one segment after another (banded diffusion: one page band
// after another), so that the rows go through memory once, while they are
// in that core's cache.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/band_renderer.h"
#include "engine/colour_management.h"
#include "engine/worker_pool.h"
#include "host/segment_feeder.h"
#include "host/segment_join.h"
#include "raster_format.h"

namespace inkband::filter {

// The page's rows as they are read: eight-bit chunked rows of the raster's
// format (black ink amounts are made grey values in place), taken through
// the colour transform when there is one.
struct PageRows {
  const RasterFormat *format = nullptr;
  size_t rowBytes = 0; // bytes of a row as read
  const engine::RowConverter *converter = nullptr;
};

class PageCoder {
public:
  // Lines in the stream so far, after each segment written.
  using Progress = std::function<void(int lines)>;
  PageCoder(const PageRows &rows, engine::BandRenderer &renderer, host::SegmentFeeder &segments,
            engine::WorkerPool &pool, const std::atomic<bool> &cancelled, host::ChunkSink sink,
            Progress progress);

  // Fills rows [first, first + wanted) of the page at into (rowBytes each);
  // returns the rows it got: fewer end the page there.
  using ReadRows = std::function<int(uint8_t *into, int first, int wanted)>;
  // The page, bandRows rows at a time from read. Returns the rows read.
  int FromBands(int bandRows, const ReadRows &read);
  // The page's rows from `offset` of the file fd, read by the rendering
  // threads; only for a renderer that renders rows or page bands alone, or
  // rows in order.
  // Returns the rows read, fewer when the file ended (a failed read: its
  // errno in *readError) or the coding stopped.
  int FromFile(int fd, long long offset, int *readError);

  // Lines in the stream.
  [[nodiscard]] int Written() const { return written_; }
  // The line where the module refused the page or the stream could not be
  // written, -1 if none, and why.
  [[nodiscard]] int FailedLine() const { return failedLine_; }
  [[nodiscard]] const std::string &Error() const { return error_; }

private:
  bool WriteSegment(const host::SegmentStream &part, int first, int end);
  void Code(int worker, int first, int count, std::span<uint8_t *const> planes,
            const uint8_t *blank, host::SegmentStream *out);
  const uint8_t *Prepare(uint8_t *rows, int count, uint8_t *inks) const;

  PageRows rows_;
  bool convert_;
  size_t inkRowBytes_;      // a row in the renderer's samples
  size_t renderedRowBytes_; // bytes of a row the renderer takes
  engine::BandRenderer &renderer_;
  host::SegmentFeeder &segments_;
  engine::WorkerPool &pool_;
  const std::atomic<bool> &cancelled_;
  host::ChunkSink sink_;
  Progress progress_;
  host::PageJoin join_;
  std::atomic<int> written_{0};
  std::atomic<int> failedLine_{-1};
  std::string error_;
};

} // namespace inkband::filter

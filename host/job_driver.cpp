// The job's calls into libinkband, with every chunk list sent on in order.
#include "host/job_driver.h"

#include <cstdio>
#include <vector>

namespace inkband::host {

// Carries one job through the module on a single instance handle, which Open creates and both
// EndJob and the destructor close. The expected order is Open, then StartPage, a FeedLine per row
// and EndPage for each page, then EndJob; PrintPage does the page part. A producing call hands
// back a result whose chunks SendList passes to the sink before OutputComplete is called. Steps
// that fail return false and leave their text in error_, while stats_ gathers the counts.
JobDriver::JobDriver(ChunkSink sink) : sink_(std::move(sink)) {}

JobDriver::~JobDriver() { OutputClose(&instance_); }

// Returns false in every case, so callers can write "ok || Fail(...)". The status is narrowed to
// 16 bits for the hex form, which turns -1 into 0xFFFF instead of eight digits.
bool JobDriver::Fail(const char *call, StatusCode status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(static_cast<uint16_t>(status)));
  const char *meaning = status == INKBAND_STATUS_NO_MEMORY ? " (out of memory)"
                        : status == INKBAND_STATUS_REFUSED ? " (refused by the call order)"
                                                           : "";
  error_ = std::string(call) + " failed with status " + std::to_string(status) + " (" + code + ")" +
           meaning;
  return false;
}

// A null list is a success with nothing to send. At the first chunk the sink refuses, the rest of
// the list is dropped; bytesOut and chunks count accepted chunks only.
bool JobDriver::SendList(const ChunkList *list) {
  if (!list)
    return true;
  const auto *entries = static_cast<const ChunkEntry *>(list->entries);
  for (int i = 0; i < list->count; ++i) {
    const ChunkEntry &e = entries[i];
    if (e.length <= 0)
      continue;
    const std::span<const uint8_t> bytes(static_cast<const uint8_t *>(e.data),
                                         static_cast<size_t>(e.length));
    if (!sink_(bytes)) {
      error_ = "cannot write the stream";
      return false;
    }
    stats_.bytesOut += e.length;
    ++stats_.chunks;
  }
  return true;
}

bool JobDriver::Open(const JobOptions &options) {
  options_ = options;
  // Resolved before OutputOpen, so options without a configuration fail with no instance opened.
  if (!LayoutOf(options, &layout_, &error_))
    return false;
  maxWidth_ = MaxPageWidth(layout_);
  params_ = ParamsOf(options);
  StatusCode s = OutputOpen(&instance_);
  // OutputOpen reports success with a status of its own, not INKBAND_STATUS_OK.
  if (s != INKBAND_STATUS_OPEN_OK)
    return Fail("OutputOpen", s);
  s = OutputInitTwo(&instance_, &params_, options.mode);
  if (s != INKBAND_STATUS_OK) {
    Fail("OutputInitTwo", s);
    error_ += " for " + Describe(options);
    return false;
  }
  return true;
}

bool JobDriver::StartPage() {
  const StatusCode s = OutputInitPart(&instance_, &params_);
  return s == INKBAND_STATUS_OK || Fail("OutputInitPart", s);
}

bool JobDriver::FeedLine(int lineNumber, std::span<const uint8_t *const> rows, int width) {
  if (width < 0 || width > maxWidth_) {
    error_ = "a line of " + std::to_string(width) + " pixels is wider than the " +
             std::to_string(maxWidth_) + " pixels that this job's planes take";
    return false;
  }
  if (rows.size() != static_cast<size_t>(layout_.PlaneCount())) {
    error_ = "a line with " + std::to_string(rows.size()) + " planes for a job of " +
             std::to_string(layout_.PlaneCount());
    return false;
  }
  RasterLine line{};
  line.lineNumber = lineNumber;
  const size_t stride = engine::RowStride(width, layout_.bitsPerPixel);
  for (int p = 0; p < layout_.PlaneCount() && p < INKBAND_MAX_PLANES; ++p) {
    PlaneLine &pl = line.planes[p];
    pl.pixelData = static_cast<size_t>(p) < rows.size() ? rows[static_cast<size_t>(p)] : nullptr;
    pl.pixelStart = 0;
    // The field has 16 bits, so a width keeps its value up to 32767; the check against maxWidth_
    // above is what bounds it.
    pl.pixelEnd = static_cast<int16_t>(width);
    pl.rightTrim = 0;
    // A null row is passed on as null and adds nothing to bytesIn.
    if (pl.pixelData)
      stats_.bytesIn += static_cast<long long>(stride);
  }
  MemHandle result = nullptr;
  const StatusCode s = OutputProduceTwo(&instance_, &line, &result);
  ++stats_.lines;
  if (s != INKBAND_STATUS_OK) {
    Fail("OutputProduceTwo", s);
    error_ += " at line " + std::to_string(lineNumber);
    return false;
  }
  const bool sent = SendList(static_cast<const ChunkList *>(result));
  // Called even when the sink refused the data, to finish the accepted line; the sink's error is
  // then the one reported. A line that OutputProduceTwo rejected returns earlier, without this
  // call.
  const StatusCode c = OutputComplete(&instance_);
  if (!sent)
    return false;
  return c == INKBAND_STATUS_OK || Fail("OutputComplete", c);
}

bool JobDriver::EndPage() {
  const bool formFeed = options_.protocol == Protocol::Second;
  MemHandle result = nullptr;
  const StatusCode s =
      formFeed ? OutputFormFeed(&instance_, &result) : OutputFlush(&instance_, &result);
  const char *call = formFeed ? "OutputFormFeed" : "OutputFlush";
  // The call order wants OutputComplete after every accepted page end, even
  // one that failed; the list is sent only when the page end succeeded.
  bool ok = true;
  if (s != INKBAND_STATUS_OK) {
    ok = Fail(call, s);
  } else if (result) {
    // The two calls return different things: a form feed gives a ResultBlock that points to the
    // list, a flush gives the list itself.
    const ChunkList *list = formFeed ? static_cast<const ResultBlock *>(result)->list
                                     : static_cast<ChunkList *>(result);
    ok = SendList(list);
  }
  if (result) {
    const StatusCode c = OutputComplete(&instance_);
    // The first error wins; a later one from OutputComplete does not overwrite it.
    if (ok && c != INKBAND_STATUS_OK)
      ok = Fail("OutputComplete", c);
  }
  if (ok)
    ++stats_.pages;
  return ok;
}

bool JobDriver::EndJob() {
  bool ok = true;
  // In the first protocol EndPage has already flushed, so only the second has something to flush
  // here.
  if (options_.protocol == Protocol::Second) {
    MemHandle result = nullptr;
    const StatusCode s = OutputFlush(&instance_, &result);
    if (s != INKBAND_STATUS_OK)
      ok = Fail("OutputFlush", s);
    else
      ok = SendList(static_cast<const ChunkList *>(result));
    if (result) {
      const StatusCode c = OutputComplete(&instance_);
      if (ok && c != INKBAND_STATUS_OK)
        ok = Fail("OutputComplete", c);
    }
  }
  OutputClose(&instance_);
  return ok;
}

bool PrintPage(JobDriver &job, std::span<const engine::PlaneRaster> planes,
               const LineProgress &progress) {
  if (planes.empty())
    return false;
  // The first plane's size drives the loop for all planes.
  const int width = planes[0].width, height = planes[0].height;
  if (!job.StartPage())
    return false;
  std::vector<const uint8_t *> rows(planes.size());
  for (int y = 0; y < height; ++y) {
    for (size_t p = 0; p < planes.size(); ++p)
      rows[p] = planes[p].Row(y);
    if (!job.FeedLine(y, rows, width))
      return false;
    // Reported as y + 1, so the last call has done equal to total.
    if (progress)
      progress(y + 1, height);
  }
  return job.EndPage();
}

} // namespace inkband::host

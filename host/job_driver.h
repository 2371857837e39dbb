// Drives one job through libinkband's exports (public header only): open,
// job setup, page start, one OutputProduceTwo per raster line, page end, job
// end. Every producing call's ChunkList goes to the sink chunk by chunk in
// list order, and OutputComplete follows. Failures become one readable line
// naming the export and its status.
//
// One JobDriver per job; not for use from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/plane_layout.h"
#include "engine/plane_render.h"
#include "host/job_options.h"
#include "inkband/inkband.h"

namespace inkband::host {

// Receives the stream, chunk by chunk. Returns false when it could not take
// the bytes (a write error); the driver then stops with that error.
using ChunkSink = std::function<bool(std::span<const uint8_t> bytes)>;

struct JobStats {
  int pages = 0;         // pages ended
  long long lines = 0;   // OutputProduceTwo calls
  long long bytesIn = 0; // packed pixel bytes handed to the module
  long long bytesOut = 0;
  long long chunks = 0;
};

class JobDriver {
public:
  explicit JobDriver(ChunkSink sink);
  ~JobDriver(); // OutputClose, whatever state the job is in
  JobDriver(const JobDriver &) = delete;
  JobDriver &operator=(const JobDriver &) = delete;

  // OutputOpen and OutputInitTwo; the layout comes from the plane table.
  [[nodiscard]] bool Open(const JobOptions &options);
  // OutputInitPart.
  [[nodiscard]] bool StartPage();
  // One raster line: rows[p] holds plane p's packed pixels for width pixels
  // (null: the plane has nothing on this line); one entry per plane. A
  // width above MaxPageWidth of the layout is refused before the module sees it.
  [[nodiscard]] bool FeedLine(int lineNumber, std::span<const uint8_t *const> rows, int width);
  // OutputFlush (first protocol) or OutputFormFeed (second).
  [[nodiscard]] bool EndPage();
  // Second protocol: OutputFlush between pages ends the job. Then OutputClose.
  [[nodiscard]] bool EndJob();

  [[nodiscard]] const std::string &Error() const { return error_; }
  [[nodiscard]] const engine::PlaneLayout &Layout() const { return layout_; }
  [[nodiscard]] const JobOptions &Options() const { return options_; }
  [[nodiscard]] const JobStats &Stats() const { return stats_; }

private:
  bool Fail(const char *call, StatusCode status);
  bool SendList(const ChunkList *list);

  ChunkSink sink_;
  MemHandle instance_ = nullptr;
  JobOptions options_;
  JobParams params_{};
  engine::PlaneLayout layout_;
  int maxWidth_ = 0;
  JobStats stats_;
  std::string error_;
};

// Called after each line of a page with (lines done, lines of the page).
using LineProgress = std::function<void(int done, int total)>;

// One whole page of planes (one PlaneRaster per plane of the job, all of one
// size): StartPage, every line top to bottom, EndPage.
[[nodiscard]] bool PrintPage(JobDriver &job, std::span<const engine::PlaneRaster> planes,
                             const LineProgress &progress = {});

} // namespace inkband::host

// One page pipeline for every host: rows in page order from a source (or
// pushed one at a time), colour conversion, the engine's halftoning and the
// module's coding on all the job's threads, the stream out through a sink.
//
// The page goes in tasks of rows (page_cuts.h), one thread each: a task's
// rows are read (by the task's thread when the source reads anywhere, else
// in order by the caller), converted, rendered and coded segment by segment
// on that thread, each segment by a module instance of the thread's own as a
// page of its own (segment_feeder.h); a writing thread joins the segments in
// page order into the stream one instance fed every line would have made
// (segment_join.h). Where the halftoning carries state down the page, tasks
// are rendered one after another, on the renderer's threads, while other
// tasks are read, converted and coded. The bytes are those of rendering the
// page on one thread and feeding every line to one instance, for any thread
// count.
//
// Memory: TasksInFlight(threads) tasks of rows as read, and each thread's
// converted and rendered rows of one task, whatever the page's height; the
// coded segments a few times the threads.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/colour_management.h"
#include "engine/page_image.h"
#include "engine/plane_layout.h"
#include "engine/render_settings.h"
#include "host/job_driver.h"
#include "host/job_options.h"
#include "host/row_source.h"
#include "host/segment_feeder.h"

namespace inkband::host {

struct PageInput {
  int width = 0;
  int height = 0; // the page's rows; its source may end it sooner
  engine::ColorModel model = engine::ColorModel::Rgb; // of the rows given (after Prepare)
  // To the printer's inks before rendering; null or passing through: none.
  const engine::RowConverter *converter = nullptr;
};

// What became of a page.
struct PageOutcome {
  int rowsRead = 0;    // rows the source gave before the page ended
  int written = 0;     // lines of the page in the stream
  int failedLine = -1; // where the module refused or the sink could not take the stream
  std::string error;   // why, when failedLine >= 0
};

struct PipelineHooks {
  ChunkSink sink;                          // the pages' streams, on the writing thread
  std::function<bool()> cancelled;         // true ends the page at the segment reached (any thread)
  std::function<void(int lines)> progress; // lines in the stream after each segment
  // The rendered rows in page order, rows of plane p at planes[p] + i *
  // stride (rows without ink zero), on the pipeline's threads one call at a
  // time. False stops the page.
  std::function<bool(int first, int count, std::span<const uint8_t *const> planes, size_t stride)>
      rendered;
};

class PageRun;

class PagePipeline {
public:
  // settings.pool: the job's threads (made when null), shared by its pages.
  PagePipeline(const engine::PlaneLayout &layout, const engine::RenderSettings &settings,
               PipelineHooks hooks);
  ~PagePipeline();
  PagePipeline(const PagePipeline &) = delete;
  PagePipeline &operator=(const PagePipeline &) = delete;

  // Opens a module instance for each thread; false with *error set. The
  // job's own instance (the host's) opens and ends the job and each page.
  [[nodiscard]] bool Open(const JobOptions &options, std::string *error);
  [[nodiscard]] int Threads() const;

  // A whole page from source, between the job instance's page start and end.
  PageOutcome RunPage(const PageInput &page, RowSource &source);

  // The same, rows pushed: StartPage, AddRow for each row (width *
  // ChannelsOf(model) bytes, copied; false once the page has stopped, or
  // when it has all its rows), EndPage.
  void StartPage(const PageInput &page);
  [[nodiscard]] bool AddRow(const uint8_t *row);
  PageOutcome EndPage();

private:
  engine::PlaneLayout layout_;
  engine::RenderSettings settings_;
  PipelineHooks hooks_;
  SegmentFeeder segments_;
  std::unique_ptr<PageRun> run_;
};

} // namespace inkband::host

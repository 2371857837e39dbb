// The job's page pipeline: its threads, module instances and hooks, a page
// at a time.
#include "host/page_pipeline.h"

#include <algorithm>
#include <cstring>

#include "engine/worker_pool.h"
#include "host/page_run.h"

namespace inkband::host {

// Takes a job's pages one after another through a PageRun, which is built for a page and destroyed
// when its outcome is collected. The pool, the module instances behind segments_ and the hooks
// outlive the pages and are shared by them. Open comes first, then RunPage for a source, or
// StartPage, AddRow and EndPage for pushed rows; both ways end in EndPage.
PagePipeline::PagePipeline(const engine::PlaneLayout &layout,
                           const engine::RenderSettings &settings, PipelineHooks hooks)
    : layout_(layout), settings_(settings), hooks_(std::move(hooks)) {
  if (!settings_.pool)
    settings_.pool =
        std::make_shared<engine::WorkerPool>(engine::ThreadCountFor(settings_.threads));
}

PagePipeline::~PagePipeline() = default;

bool PagePipeline::Open(const JobOptions &options, std::string *error) {
  if (segments_.Open(options, Threads()))
    return true;
  *error = segments_.Error();
  return false;
}

int PagePipeline::Threads() const { return settings_.pool->Size(); }

PageOutcome PagePipeline::RunPage(const PageInput &page, RowSource &source) {
  run_ = std::make_unique<PageRun>(page, layout_, settings_, segments_, hooks_, &source);
  if (source.ReadsAnywhere()) {
    // QueueRead waits while the row buffers are in use, so the workers pace this loop.
    while (run_->QueueRead()) {
    }
    return EndPage();
  }
  int row = 0, room = 0;
  while (uint8_t *at = run_->Space(&room)) {
    // The clamp keeps Filled inside the room offered. A short count, zero included, ends the page.
    const int got = std::clamp(source.Read(at, run_->RowBytes(), row, room), 0, room);
    run_->Filled(got);
    row += got;
    if (got < room)
      break;
  }
  return EndPage();
}

void PagePipeline::StartPage(const PageInput &page) {
  run_ = std::make_unique<PageRun>(page, layout_, settings_, segments_, hooks_, nullptr);
}

bool PagePipeline::AddRow(const uint8_t *row) {
  int room = 0;
  uint8_t *at = run_ ? run_->Space(&room) : nullptr;
  if (!at)
    return false;
  std::memcpy(at, row, run_->RowBytes());
  run_->Filled(1);
  return true;
}

PageOutcome PagePipeline::EndPage() {
  // Without a started page the outcome is empty, with failedLine -1.
  if (!run_)
    return {};
  PageOutcome outcome = run_->Finish();
  run_.reset();
  return outcome;
}

} // namespace inkband::host

// A page's tasks on the pipeline's threads, its segments joined in order.
#include "host/page_run.h"

#include <algorithm>
#include <cstring>

namespace inkband::host {
namespace {

// Takes one page through its threads: the feeding thread fills or queues tasks of rows, workers
// convert, render and code them into segment slots, and a writer joins the slots in page order.
// Row buffers and slots are limited in number, so a slow writer holds back the coders and through
// them the feeder. mutex_ guards the queue, the free buffers and the counters of progress; row
// data is worked on outside it. The page ends at its height, at a segment with fewer rows than its
// share, or when stop_ is set.
const engine::RowConverter *Converting(const engine::RowConverter *converter) {
  return converter && !converter->PassesThrough() ? converter : nullptr;
}

size_t BytesOfRow(int width, engine::ColorModel model) {
  return static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(engine::ChannelsOf(model));
}

size_t At(int row) { return static_cast<size_t>(row); }

} // namespace

PageRun::PageRun(const PageInput &page, const engine::PlaneLayout &layout,
                 const engine::RenderSettings &settings, SegmentFeeder &segments,
                 const PipelineHooks &hooks, RowSource *source)
    : page_(page), converter_(Converting(page.converter)),
      rowBytes_(BytesOfRow(page.width, page.model)),
      inkBytes_(converter_ ? BytesOfRow(page.width, converter_->OutputModel()) : rowBytes_),
      segments_(segments), hooks_(hooks), source_(source),
      renderer_(layout, page.width, page.converter ? page.converter->OutputModel() : page.model,
                settings),
      strategy_(RenderStrategyOf(renderer_)), cuts_(PageCutsFor(strategy_, segments.BandHeight())),
      planeCount_(layout.planes.size()), join_{segments.PlaneCount()} {
  const int threads = renderer_.Threads();
  // With 4 threads, tasks of 128 rows and segments of 64 this is 2 * 6 * 2 = 24 slots.
  ring_ = 2 * TasksInFlight(threads) * (cuts_.taskRows / cuts_.segmentRows);
  slots_.resize(At(ring_));
  tail_.resize(At(cuts_.primeRows) * rowBytes_);
  // Here the end is known at once; for rows fed in order endRow_ stays -1 until Finish.
  if (source_ && source_->ReadsAnywhere())
    endRow_ = std::max(page_.height, 0);
  // The threads start last because they use the slots, cuts and endRow_ straight away, and slots_
  // must not be resized once they hold references into it.
  for (int w = 0; w < threads; ++w)
    workers_.emplace_back([this, w] { Work(w); });
  writer_ = std::thread([this] { Write(); });
}

PageRun::~PageRun() {
  {
    // Set under the mutex so that no thread can test its condition, miss the change and then sleep
    // through the notify. After Finish the threads are joined already and the joinable tests skip
    // them.
    std::lock_guard lock(mutex_);
    stop_ = true;
    fedAll_ = true;
  }
  NotifyAll();
  for (auto &w : workers_)
    if (w.joinable())
      w.join();
  if (writer_.joinable())
    writer_.join();
}

// The lock parameter makes the caller show that it holds mutex_, which the waits need in order not
// to miss the change.
void PageRun::Stop(std::unique_lock<std::mutex> &) {
  stop_ = true;
  NotifyAll();
}

void PageRun::NotifyAll() {
  tasksQueued_.notify_all();
  rowsFreed_.notify_all();
  turn_.notify_all();
  slotsFreed_.notify_all();
  segmentCoded_.notify_all();
}

// On a page of 100 rows with segments of 64, segment 0 has a share of 64 and segment 1 of 36, so a
// last segment of 36 rows counts as full.
int PageRun::ShareOf(int segment) const {
  return std::min(cuts_.segmentRows, page_.height - segment * cuts_.segmentRows);
}

// Reuses a returned buffer before making another, and gives null once the page has stopped. made_
// owns the buffers until the run is destroyed; free_ and the tasks hold plain pointers, which stay
// valid when made_ grows.
PageRun::TaskRows *PageRun::TakeRows(std::unique_lock<std::mutex> &lock) {
  rowsFreed_.wait(lock, [&] {
    return !free_.empty() || made_.size() < At(TasksInFlight(renderer_.Threads())) || stop_;
  });
  if (stop_)
    return nullptr;
  if (!free_.empty()) {
    TaskRows *rows = free_.back();
    free_.pop_back();
    return rows;
  }
  // Written before they are read: not zeroed.
  const size_t rows = At(cuts_.primeRows + cuts_.taskRows);
  auto made = std::make_unique<TaskRows>();
  made->read = std::make_unique_for_overwrite<uint8_t[]>(rows * rowBytes_);
  if (converter_)
    made->inks = std::make_unique_for_overwrite<uint8_t[]>(rows * inkBytes_);
  made->blank = std::make_unique_for_overwrite<uint8_t[]>(At(cuts_.taskRows));
  for (size_t p = 0; p < planeCount_; ++p) {
    made->planes.push_back(
        std::make_unique_for_overwrite<uint8_t[]>(renderer_.Stride() * At(cuts_.taskRows)));
    made->out.push_back(made->planes.back().get());
  }
  made_.push_back(std::move(made));
  return made_.back().get();
}

uint8_t *PageRun::Space(int *room) {
  if (!filling_.rows) {
    std::unique_lock lock(mutex_);
    TaskRows *rows = TakeRows(lock);
    if (!rows)
      return nullptr;
    // Taken at a task's first row. If the page already has its rows, this task stays at count 0
    // and Finish does not dispatch it.
    filling_ = {nextTask_++, rows, 0};
    lock.unlock();
    // A page band's priming rows, as read: its task prepares them again.
    if (filling_.index > 0 && !tail_.empty())
      std::memcpy(filling_.rows->read.get(), tail_.data(), tail_.size());
  }
  if (stop_ || fed_ >= page_.height)
    return nullptr;
  *room = std::min(cuts_.taskRows - filling_.count, page_.height - fed_);
  return filling_.rows->read.get() + At(cuts_.primeRows + filling_.count) * rowBytes_;
}

void PageRun::Filled(int rows) {
  filling_.count += rows;
  fed_ += rows;
  if (filling_.count == cuts_.taskRows || fed_ >= page_.height)
    Dispatch();
}

void PageRun::Dispatch() {
  // With 16 priming rows and tasks of 128, buffer rows 128 to 143 are the task's last 16. They are
  // copied before the task is queued, because a worker may then prepare them in place. A short
  // task is the page's last and needs no tail.
  if (!tail_.empty() && filling_.count == cuts_.taskRows)
    std::memcpy(tail_.data(), filling_.rows->read.get() + At(cuts_.taskRows) * rowBytes_,
                tail_.size());
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(filling_);
  }
  tasksQueued_.notify_one();
  filling_ = {};
}

bool PageRun::QueueRead() {
  // A page of 300 rows in tasks of 128 gives tasks at rows 0, 128 and 256; the next would start at
  // 384.
  if (nextTask_ * cuts_.taskRows >= page_.height)
    return false;
  std::unique_lock lock(mutex_);
  TaskRows *rows = TakeRows(lock);
  if (!rows)
    return false;
  queue_.push_back({nextTask_++, rows, -1});
  tasksQueued_.notify_one();
  return true;
}

PageOutcome PageRun::Finish() {
  if (filling_.rows && filling_.count > 0)
    Dispatch();
  {
    std::lock_guard lock(mutex_);
    fedAll_ = true;
    // If a page of 1000 rows ends after 128, no segment is short; endRow_ is then what tells the
    // writer not to wait for segment 2.
    if (endRow_ < 0)
      endRow_ = fed_;
  }
  NotifyAll();
  for (auto &w : workers_)
    w.join();
  writer_.join();
  if (!(source_ && source_->ReadsAnywhere()))
    outcome_.rowsRead = fed_;
  else if (endedAt_ >= 0)
    outcome_.rowsRead = endedAt_;
  else // stopped by a failure or a cancel: the rows in the stream
    outcome_.rowsRead = stop_ ? outcome_.written : std::max(page_.height, 0);
  return outcome_;
}

void PageRun::Work(int worker) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      tasksQueued_.wait(lock, [&] { return !queue_.empty() || fedAll_ || stop_; });
      // fedAll_ alone lets the workers empty the queue first; stop_ drops what is still queued.
      if (queue_.empty() || stop_)
        return;
      task = queue_.front();
      queue_.pop_front();
    }
    RunTask(worker, task);
    {
      std::lock_guard lock(mutex_);
      free_.push_back(task.rows);
    }
    rowsFreed_.notify_one();
  }
}

void PageRun::RunTask(int worker, const Task &task) {
  const int first = task.index * cuts_.taskRows;
  const int rows = task.count >= 0 ? task.count : std::min(cuts_.taskRows, page_.height - first);
  if (strategy_.order == RenderOrder::PageOrder) {
    RunInPageOrder(worker, task, rows);
    return;
  }
  if (strategy_.order == RenderOrder::Wavefront) {
    RunInWavefront(worker, task, rows);
    return;
  }
  // A page band after the first starts on the rows above it.
  const int prime = std::min(cuts_.primeRows, first);
  // When the rows above run short, an empty segment is still published, so the writer does not
  // wait for this one.
  if (prime > 0 && Ready(task, -prime, prime) < prime) {
    (void)Code(worker, task, 0, 0);
    return;
  }
  for (int from = 0; from < rows; from += cuts_.segmentRows) {
    const int share = std::min(cuts_.segmentRows, rows - from);
    const int got = Ready(task, from, share);
    if (got > 0)
      Render(worker, task, from, got);
    // A short segment is coded before the task is left, since its row count tells the writer where
    // the page ends.
    if (!Code(worker, task, from, got) || got < share)
      return;
  }
}

void PageRun::RunInPageOrder(int worker, const Task &task, int rows) {
  int got = 0;
  // Reading and converting happen before the turn, alongside other tasks. A short read leaves got
  // below the next from and ends the loop.
  for (int from = 0; from < rows && got == from; from += cuts_.segmentRows)
    got += Ready(task, from, std::min(cuts_.segmentRows, rows - from));
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return rendered_ == task.index || stop_; });
    if (stop_)
      return;
  }
  if (got > 0)
    Render(worker, task, 0, got);
  {
    std::lock_guard lock(mutex_);
    // Moves on even when no rows were got, or the tasks below would wait for their turn until the
    // page stops.
    rendered_ = task.index + 1;
  }
  turn_.notify_all();
  for (int from = 0; from < rows; from += cuts_.segmentRows) {
    const int share = std::min(cuts_.segmentRows, rows - from);
    // If 100 of 128 rows were got, the segments hold 64 and 36.
    const int n = std::clamp(got - from, 0, share);
    if (!Code(worker, task, from, n) || n < share)
      return;
  }
}

// A task of one segment whose call starts once the task above has started
// its own; rows it did not get are passed over, or the calls below would
// wait for them.
void PageRun::RunInWavefront(int worker, const Task &task, int rows) {
  const int first = task.index * cuts_.taskRows;
  const int got = rows > 0 ? Ready(task, 0, rows) : 0;
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return started_ == task.index || stop_; });
    // If the page stops before this turn comes, started_ stays put and the tasks below do not
    // start calls that would wait for these rows.
    if (started_ != task.index)
      return;
    // Passed on before rendering, so that calls of neighbouring tasks overlap, unlike in
    // RunInPageOrder.
    started_ = task.index + 1;
  }
  turn_.notify_all();
  if (got > 0)
    Render(worker, task, 0, got);
  // With first 128, rows 64 and got 40, rows 168 to 191 are passed over.
  PassOverPageRows(renderer_, first + got, rows - got, worker);
  (void)Code(worker, task, 0, got);
}

// Rows [from, from + count) of the task (from < 0: its priming rows) read
// when the worker reads them, prepared and converted; returns the rows got.
int PageRun::Ready(const Task &task, int from, int count) {
  // Priming rows have a negative from: with 16 of them, from -16 is buffer row 0 and, in task 1 of
  // 128 rows, page row 112.
  uint8_t *rows = task.rows->read.get() + At(cuts_.primeRows + from) * rowBytes_;
  int got = count;
  if (task.count < 0)
    got =
        stop_ || Cancelled()
            ? 0
            : std::clamp(source_->Read(rows, rowBytes_, task.index * cuts_.taskRows + from, count),
                         0, count);
  if (got <= 0)
    return 0;
  if (source_)
    source_->Prepare(rows, rowBytes_, got);
  if (converter_)
    converter_->ConvertRows(rows, rowBytes_,
                            task.rows->inks.get() + At(cuts_.primeRows + from) * inkBytes_,
                            inkBytes_, page_.width, got);
  return got;
}

// Without a converter inkBytes_ equals rowBytes_, so Render can pass inkBytes_ as the stride for
// either buffer.
const uint8_t *PageRun::RenderedRows(const Task &task, int from) const {
  const size_t at = At(cuts_.primeRows + from);
  return converter_ ? task.rows->inks.get() + at * inkBytes_
                    : task.rows->read.get() + at * rowBytes_;
}

// Page bands start on their own rows: a call never crosses one's top.
void PageRun::Render(int worker, const Task &task, int from, int count) {
  const TaskRows &s = *task.rows;
  const int first = task.index * cuts_.taskRows;
  const size_t stride = renderer_.Stride();
  std::vector<uint8_t *> out(s.out.size());
  for (int at = from; at < from + count;) {
    const int row = first + at;
    int end = from + count, prime = 0;
    if (strategy_.order == RenderOrder::PageBands) {
      // With page bands of 20 rows and a task of 40, rows 0 to 39 take two calls, split at row 20.
      // Priming goes with the call at a band's top; one that starts inside a band gets none.
      end = std::min(end, (row / strategy_.bandRows + 1) * strategy_.bandRows - first);
      if (row % strategy_.bandRows == 0)
        prime = std::min(cuts_.primeRows, row);
    }
    for (size_t p = 0; p < out.size(); ++p)
      out[p] = s.out[p] + At(at) * stride;
    RenderPageRows(renderer_, strategy_, row, RenderedRows(task, at), inkBytes_, end - at, prime,
                   out, s.blank.get() + at, worker);
    at = end;
  }
}

// Codes the task's rows [from, from + count), one segment, into its slot;
// false once the page has stopped.
bool PageRun::Code(int worker, const Task &task, int from, int count) {
  const int first = task.index * cuts_.taskRows + from;
  const int segment = first / cuts_.segmentRows;
  Slot &slot = slots_[At(segment % ring_)];
  {
    std::unique_lock lock(mutex_);
    // With 24 slots, segment 30 shares slot 6 with segment 6 and waits until written_ is at least
    // 7.
    slotsFreed_.wait(lock, [&] { return written_ > segment - ring_ || stop_; });
    if (stop_)
      return false;
  }
  slot.stream.bytes.clear();
  slot.stream.failedLine = -1;
  const TaskRows &s = *task.rows;
  const size_t stride = renderer_.Stride();
  // A line without ink goes to the module without rows: nothing to scan.
  auto rowsOf = [&](int y, std::span<const uint8_t *> planes) {
    const size_t i = At(y - first + from);
    for (size_t p = 0; p < planes.size(); ++p)
      planes[p] = s.blank[i] ? nullptr : s.out[p] + stride * i;
  };
  if (count > 0 && !Cancelled())
    (void)segments_.Feed(worker, first, count, page_.width, rowsOf, &slot.stream);
  // Comes before publishing: if the hook refuses the rows, their segment does not reach the
  // writer.
  if (hooks_.rendered && !HandOver(task, segment, from, count))
    return false;
  // Once published, the slot is the writer's and then the next segment's.
  const bool coded = slot.stream.failedLine < 0;
  {
    std::lock_guard lock(mutex_);
    slot.rows = count;
    slot.index = segment;
  }
  segmentCoded_.notify_one();
  return coded;
}

bool PageRun::HandOver(const Task &task, int segment, int from, int count) {
  TaskRows &s = *task.rows;
  const size_t stride = renderer_.Stride();
  // The plane buffers are not zeroed when made or reused, and the hook is promised zeros for rows
  // without ink.
  for (int i = from; i < from + count; ++i)
    if (s.blank[At(i)])
      for (uint8_t *plane : s.out)
        std::memset(plane + At(i) * stride, 0, stride);
  std::unique_lock lock(mutex_);
  turn_.wait(lock, [&] { return handed_ == segment || stop_; });
  if (stop_)
    return false;
  // The hook runs without the mutex; handed_ still names this segment, which keeps the other calls
  // out until it returns.
  lock.unlock();
  std::vector<const uint8_t *> planes;
  for (uint8_t *plane : s.out)
    planes.push_back(plane + At(from) * stride);
  const bool ok = count == 0 || hooks_.rendered(segment * cuts_.segmentRows, count, planes, stride);
  lock.lock();
  handed_ = segment + 1;
  if (!ok)
    Stop(lock);
  turn_.notify_all();
  return ok;
}

void PageRun::Write() {
  for (int s = 0;; ++s) {
    Slot &slot = slots_[At(s % ring_)];
    {
      std::unique_lock lock(mutex_);
      segmentCoded_.wait(lock, [&] {
        return stop_ || slot.index == s || (endRow_ >= 0 && s * cuts_.segmentRows >= endRow_);
      });
      // Either the page has stopped or it ended exactly on a segment boundary.
      if (stop_ || slot.index != s)
        return;
    }
    // The slot is read outside the lock: its next coder waits until written_ has passed this
    // segment.
    const bool ok = WriteSegment(slot, s);
    std::unique_lock lock(mutex_);
    written_ = s + 1;
    if (ok && slot.rows < ShareOf(s))
      endedAt_ = s * cuts_.segmentRows + slot.rows;
    if (!ok || slot.rows < ShareOf(s)) {
      // A short segment ends the page as a failure does, waking the workers and feeder still
      // waiting for rows, turns or slots.
      Stop(lock);
      return;
    }
    slotsFreed_.notify_all();
  }
}

bool PageRun::WriteSegment(Slot &slot, int segment) {
  // A cancelled job ends its page at the segment it reached.
  if (Cancelled())
    return false;
  const int first = segment * cuts_.segmentRows;
  std::string error;
  const bool failed = slot.stream.failedLine >= 0;
  if (failed || (slot.rows > 0 && !JoinSegment(join_, slot.stream.bytes, hooks_.sink, &error))) {
    // A failure that coincides with a cancel is not reported as an error. Otherwise a coding
    // failure gives its own line, and a failed join the segment's first.
    if (!Cancelled()) {
      outcome_.failedLine = failed ? slot.stream.failedLine : first;
      outcome_.error = failed ? slot.stream.error : error;
    }
    return false;
  }
  outcome_.written = first + slot.rows;
  if (hooks_.progress)
    hooks_.progress(outcome_.written);
  return true;
}

} // namespace inkband::host

// One page through the pipeline's threads (page_pipeline.h): the tasks in
// flight, the workers that read, convert, render and code them, and the
// thread that joins their segments in page order. Internal to the pipeline.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/band_renderer.h"
#include "host/page_cuts.h"
#include "host/page_pipeline.h"
#include "host/render_strategy.h"
#include "host/segment_join.h"

namespace inkband::host {

class PageRun {
public:
  // source: null for pushed rows. Starts the threads.
  PageRun(const PageInput &page, const engine::PlaneLayout &layout,
          const engine::RenderSettings &settings, SegmentFeeder &segments,
          const PipelineHooks &hooks, RowSource *source);
  ~PageRun(); // stops the page if it runs
  PageRun(const PageRun &) = delete;
  PageRun &operator=(const PageRun &) = delete;

  // Rows fed in page order from one thread: where the next rows go (at most
  // *room, rowBytes apart), null once the page has stopped or has all its
  // rows; then Filled with the rows written there.
  uint8_t *Space(int *room);
  void Filled(int rows);
  [[nodiscard]] size_t RowBytes() const { return rowBytes_; }
  // For a source that reads anywhere: hands the next task to a thread that
  // reads its rows; false when there is none, or the page has stopped.
  bool QueueRead();
  // No more rows: waits for the page's stream and the threads.
  PageOutcome Finish();

private:
  // A task's rows: as read (primeRows, then taskRows), converted and
  // rendered. Made as tasks need them, up to TasksInFlight: a source slower
  // than the threads keeps few.
  struct TaskRows {
    std::unique_ptr<uint8_t[]> read, inks, blank;
    std::vector<std::unique_ptr<uint8_t[]>> planes;
    std::vector<uint8_t *> out;
  };
  struct Task {
    int index = 0;
    TaskRows *rows = nullptr;
    int count = 0; // rows filled; -1: the worker reads them
  };
  struct Slot { // one segment's stream
    SegmentStream stream;
    int index = -1; // the segment, once coded
    int rows = 0;   // rows it holds: fewer than its share end the page
  };

  TaskRows *TakeRows(std::unique_lock<std::mutex> &lock);
  void Work(int worker);
  void RunTask(int worker, const Task &task);
  void RunInPageOrder(int worker, const Task &task, int rows);
  void RunInWavefront(int worker, const Task &task, int rows);
  int Ready(const Task &task, int from, int count);
  void Render(int worker, const Task &task, int from, int count);
  bool Code(int worker, const Task &task, int from, int count);
  bool HandOver(const Task &task, int segment, int from, int count);
  void Write();
  bool WriteSegment(Slot &slot, int segment);
  void Dispatch();
  void Stop(std::unique_lock<std::mutex> &lock);
  void NotifyAll(); // every wait looks again: the page stops or ends
  [[nodiscard]] bool Cancelled() const { return hooks_.cancelled && hooks_.cancelled(); }
  [[nodiscard]] int ShareOf(int segment) const;
  [[nodiscard]] const uint8_t *RenderedRows(const Task &task, int from) const;

  PageInput page_;
  const engine::RowConverter *converter_; // null: rows render as given
  size_t rowBytes_, inkBytes_;
  SegmentFeeder &segments_;
  const PipelineHooks &hooks_;
  RowSource *source_;
  engine::BandRenderer renderer_;
  RenderStrategy strategy_;
  PageCuts cuts_;
  int ring_; // segment slots

  size_t planeCount_ = 0;
  std::vector<std::unique_ptr<TaskRows>> made_;
  std::vector<Slot> slots_;
  std::vector<uint8_t> tail_; // the last primeRows rows of the task fed before

  PageJoin join_;

  std::mutex mutex_;
  // One for each kind of wait, so that a change wakes only the threads it
  // concerns: with one for all, every row task's hand-over woke every
  // worker, and the futex wake-ups cost more than the rendering.
  std::condition_variable tasksQueued_;  // workers: a task, or no more
  std::condition_variable rowsFreed_;    // the feeder: rows to fill
  std::condition_variable turn_;         // tasks waiting for their turn in page order
  std::condition_variable slotsFreed_;   // coders: a segment slot written
  std::condition_variable segmentCoded_; // the writer: the next segment
  std::deque<Task> queue_;
  std::vector<TaskRows *> free_;
  bool fedAll_ = false; // no more tasks
  // The page ends: nothing more is read, coded or written. Set under
  // mutex_, read without it too.
  std::atomic<bool> stop_{false};
  int endRow_ = -1; // the page's rows, once known
  int nextTask_ = 0;
  int written_ = 0;  // segments written
  int rendered_ = 0; // tasks rendered, in page order
  int started_ = 0;  // Wavefront: tasks whose call has started, in page order
  int handed_ = 0;   // segments handed to hooks_.rendered
  PageOutcome outcome_;
  int endedAt_ = -1; // where a short read ended the page

  // The feeding thread's task being filled.
  Task filling_;
  int fed_ = 0;

  std::vector<std::thread> workers_;
  std::thread writer_;
};

} // namespace inkband::host

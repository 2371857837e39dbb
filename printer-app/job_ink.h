// The ink of a printer-application job, counted from the bytes the
// application sends to the device (stream/ink_count.h), and a copy of
// those bytes for the job's pictures (job_pictures.h).
//
// The recorder is fed through the job output's tap (job_output.h) with
// what the device accepted, and told each page's sheet (the raster's page
// size and resolution) before the page's bytes go out: shares of a
// full-coverage page are of the whole sheet, and the ink a cartridge loses
// is counted in full-coverage A4 pages at the page's resolution.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/plane_layout.h"
#include "stream/ink_count.h"

namespace inkband::papp {

struct PageSheet {
  int width = 0; // pixels
  int height = 0;
  int dpi = 0;
};

// One page's ink as kept with the job.
struct PageInkRecord {
  PageSheet sheet;
  std::vector<stream::PlaneInk> planes; // dots of each level, in plane order
};

struct JobInkRecord {
  int printerId = 0;
  int jobId = 0;
  std::vector<PageInkRecord> pages;
  int pictures = 0; // pages with a picture (job_pictures.h), from page 1
  uint64_t pictureBytes = 0;
  uint64_t sequence = 0; // order of the jobs' ends: older first
};

// Full-coverage A4 pages the plane's dots come to at dpi (0 for none).
[[nodiscard]] double A4PagesOf(const stream::PlaneInk &plane, int dpi);

// The job's planes summed over its pages (page sheets left 0).
[[nodiscard]] std::vector<stream::PlaneInk> TotalOf(const JobInkRecord &record);

// One line of text per record and back, for the ink state file
// (ink_store.h). ParseJobInk refuses anything malformed.
[[nodiscard]] std::string FormatJobInk(const JobInkRecord &record);
[[nodiscard]] bool ParseJobInk(const std::string &line, JobInkRecord *record);

// Counts a job's stream while it is sent, and copies it to streamCopy (a
// new file; none when the path is empty) up to kMaxStreamCopyBytes.
//
// Counting and copying run on a thread of the recorder's own, fed a copy of
// the bytes through a queue of at most kMaxQueuedBytes (Sent waits while it
// is full), so that the job's writing thread only sends.
class JobInkRecorder {
public:
  static constexpr uint64_t kMaxStreamCopyBytes = 256ull << 20;
  static constexpr size_t kMaxQueuedBytes = 8u << 20;

  JobInkRecorder(const engine::PlaneLayout &layout, std::string streamCopy);
  ~JobInkRecorder();
  JobInkRecorder(const JobInkRecorder &) = delete;
  JobInkRecorder &operator=(const JobInkRecorder &) = delete;

  void StartPage(const PageSheet &sheet);
  // Bytes the device took.
  void Sent(std::span<const uint8_t> bytes) noexcept;
  // Counts and copies what is queued and stops the thread; before Pages()
  // and TakeStreamCopy(). Nothing sent after is counted.
  void Finish() noexcept;

  // The pages counted (the counter's pages with their sheets).
  [[nodiscard]] std::vector<PageInkRecord> Pages() const;
  [[nodiscard]] const std::vector<PageSheet> &Sheets() const { return sheets_; }
  [[nodiscard]] const engine::PlaneLayout &Layout() const { return layout_; }
  // The whole stream copy, closed and renamed to path, which the caller
  // removes from then on; nullopt when there is none (not asked for, too
  // large, a write failed).
  [[nodiscard]] std::optional<std::string> TakeStreamCopy(const std::string &path);

private:
  void Record(std::span<const uint8_t> bytes) noexcept;
  void Work();

  engine::PlaneLayout layout_;
  stream::InkCounter counter_;
  std::vector<PageSheet> sheets_;
  std::string copyPath_;
  std::FILE *copy_ = nullptr;
  uint64_t copied_ = 0;
  bool copyFailed_ = false;

  std::mutex mutex_; // the queue
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> queue_;
  size_t queued_ = 0; // bytes
  bool finishing_ = false;
  bool lost_ = false; // out of memory: nothing more is counted
  std::thread worker_;
};

} // namespace inkband::papp

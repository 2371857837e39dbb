// The printers' estimated ink levels and the jobs' ink records and
// pictures, kept with the server's state.
//
// Each ink of a printer has a capacity (an estimate the administrator sets,
// in full-coverage A4 pages; kDefaultCapacityPages unless set) and the ink
// used since its cartridge was last replaced, counted from the jobs'
// streams (job_ink.h). Their ratio gives the printer's supply levels
// (printer-supply, marker-levels) as estimates, and marker-supply-low /
// marker-supply-empty in printer-state-reasons. The printer reports no
// levels back: replacing a cartridge is told to the server (the supplies
// page's "Replaced" button, supplies_web.h, or the Set-Printer-Attributes
// attribute inkband-ink-replaced, printer_settings.h).
//
// A finished job's record (the dots of each level of each plane, per page)
// and its pictures (job_pictures.h) stay while PAPPL keeps the job: a timer
// removes those of jobs PAPPL has cleaned out or of printers deleted.
// Pictures are bounded per job (kMaxPicturePages, kMaxJobPictureBytes) and
// in all (kMaxPictureBytes, the oldest job's pictures removed first). They
// live in <spool>/job-pictures, named by printer and job id only.
//
// The pictures are drawn after the job has completed, by a worker of the
// store's own, one job at a time: decoding a page's stream at full
// resolution takes longer than printing it, and the job's completed state
// does not wait for them. Stream copies of up to kMaxPendingPictureJobs jobs
// and kMaxPendingPictureBytes wait for it on disk (a job past those has no
// pictures, and the log says so); each copy is removed once its pictures are
// drawn. Close() draws those waiting before the server
// stops, so a restart loses none.
//
// Everything is saved to <state>.ink (written whole and renamed) after each
// change, and read back at start.
#pragma once

#include <pappl/pappl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/plane_layout.h"
#include "job_ink.h"
#include "stream/ink_count.h"

namespace inkband::papp {

inline constexpr double kDefaultCapacityPages = 25;
inline constexpr double kMaxCapacityPages = 100000;
inline constexpr int kLowLevelPercent = 10; // PAPPL reports marker-low-levels 10
inline constexpr int kMaxPicturePages = 20;
inline constexpr uint64_t kMaxJobPictureBytes = 4ull << 20;
inline constexpr uint64_t kMaxPictureBytes = 64ull << 20;
inline constexpr size_t kMaxPendingPictureJobs = 64;
inline constexpr uint64_t kMaxPendingPictureBytes = uint64_t{1} << 30;

struct InkSupply {
  char ink = 'K';
  double capacityPages = kDefaultCapacityPages;
  double usedPages = 0; // since the cartridge was last replaced
  [[nodiscard]] int LevelPercent() const;
};

// The plane letter of a PAPPL supply colour, or 0.
[[nodiscard]] char InkOfSupplyColor(pappl_supply_color_t color);
// "cyan", "light-magenta", ... (inkband-ink-replaced's keywords), and back
// (0 for none).
[[nodiscard]] const char *InkKeyword(char ink);
[[nodiscard]] char InkOfKeyword(const char *keyword);

class InkStore {
public:
  static InkStore &Get();

  // Before the state is loaded: reads <state>.ink, makes the pictures'
  // folder.
  void Open(pappl_system_t *system, const std::string &statePath, const std::string &spoolFolder,
            stream::DropVolumes volumes);
  [[nodiscard]] const stream::DropVolumes &Volumes() const { return volumes_; }

  // Where a job's stream copy goes while it prints (empty before Open).
  [[nodiscard]] std::string StreamCopyPath(int printerId, int jobId) const;
  // The job's end: its ink is added to the printer's, its record kept, the
  // printer's levels updated, its pictures queued for the worker.
  void JobEnded(pappl_job_t *job, JobInkRecorder &recorder) noexcept;
  // Draws the pictures still waiting and stops the worker (after the
  // system has stopped running, before it is deleted).
  void Close() noexcept;
  ~InkStore();

  // The printer's supplies with their estimated levels, and the state
  // reasons they raise (from the printer-created callback and after every
  // change).
  void ApplySupplies(pappl_printer_t *printer) noexcept;
  [[nodiscard]] std::vector<InkSupply> SuppliesOf(pappl_printer_t *printer);
  // False when the printer has no such ink or the capacity is out of range.
  bool SetCapacity(pappl_printer_t *printer, char ink, double pages);
  bool Replaced(pappl_printer_t *printer, char ink);

  [[nodiscard]] std::optional<JobInkRecord> RecordOf(int printerId, int jobId);
  [[nodiscard]] std::string PicturePath(int printerId, int jobId, int page) const;

  // Removes the records and pictures of jobs and printers PAPPL no longer
  // has (a timer of the main loop).
  void Prune(pappl_system_t *system) noexcept;

private:
  using JobKey = std::pair<int, int>; // printer id, job id
  // A job's pictures to draw from its stream copy.
  struct PictureTask {
    JobKey key;
    uint64_t sequence = 0; // of the record the pictures belong to
    std::string streamPath;
    uint64_t streamBytes = 0; // of the copy, while it waits
    engine::PlaneLayout layout;
    std::vector<PageSheet> sheets;
  };
  InkStore() = default;
  void QueuePictures(PictureTask task);
  void DrawPictures();
  void Draw(const PictureTask &task);
  void SaveLocked();
  void RemovePicturesLocked(JobInkRecord &record);
  void TrimPicturesLocked();
  std::vector<char> InksOf(pappl_printer_t *printer);

  std::mutex mutex_;
  pappl_system_t *system_ = nullptr;
  std::string inkPath_;
  std::string pictureFolder_;
  stream::DropVolumes volumes_;
  std::map<std::pair<int, char>, InkSupply> supplies_; // (printer id, ink)
  std::map<JobKey, JobInkRecord> jobs_;
  uint64_t nextSequence_ = 1;

  std::mutex pictureMutex_; // the worker's queue; never held with mutex_
  std::condition_variable pictureWake_;
  std::deque<PictureTask> pictureQueue_;
  uint64_t pendingBytes_ = 0; // of the copies in pictureQueue_
  bool closing_ = false;
  std::thread pictureWorker_;
};

} // namespace inkband::papp

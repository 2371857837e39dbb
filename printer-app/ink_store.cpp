// The ink state: supplies, job records, pictures.
#include "ink_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "job_pictures.h"
#include "state_store.h"

namespace inkband::papp {
namespace {

// Keeps ink use per printer and ink, and a record per job, in two maps under one mutex, and writes
// both to the state file when they change. A finished job adds its ink to its printer's supplies,
// gets a sequence number and hands its stream copy to a worker thread, which draws the pictures
// and enters them in the record if the sequence still matches. New levels go to PAPPL only after
// the mutex is released, because that path takes it again.
struct InkName {
  char ink;
  pappl_supply_color_t color;
  const char *keyword;
};
constexpr InkName kInkNames[] = {
    {'C', PAPPL_SUPPLY_COLOR_CYAN, "cyan"},
    {'M', PAPPL_SUPPLY_COLOR_MAGENTA, "magenta"},
    {'Y', PAPPL_SUPPLY_COLOR_YELLOW, "yellow"},
    {'K', PAPPL_SUPPLY_COLOR_BLACK, "black"},
    {'c', PAPPL_SUPPLY_COLOR_LIGHT_CYAN, "light-cyan"},
    {'m', PAPPL_SUPPLY_COLOR_LIGHT_MAGENTA, "light-magenta"},
};

constexpr int kMaxSupplies = 16;

} // namespace

// Rounds up, so that 0 means nothing is left by the estimate: 24.9 of 25 pages used leaves 0.4,
// shown as 1 percent. Use past the capacity, such as 30 of 25, gives -20 and is clamped to 0.
int InkSupply::LevelPercent() const {
  if (capacityPages <= 0)
    return 0;
  const double left = 100.0 * (1.0 - usedPages / capacityPages);
  return static_cast<int>(std::clamp(std::ceil(left), 0.0, 100.0));
}

char InkOfSupplyColor(pappl_supply_color_t color) {
  for (const InkName &name : kInkNames)
    if (name.color == color)
      return name.ink;
  return 0;
}

const char *InkKeyword(char ink) {
  for (const InkName &name : kInkNames)
    if (name.ink == ink)
      return name.keyword;
  return "";
}

char InkOfKeyword(const char *keyword) {
  for (const InkName &name : kInkNames)
    if (keyword && !std::strcmp(name.keyword, keyword))
      return name.ink;
  return 0;
}

InkStore &InkStore::Get() {
  static InkStore store;
  return store;
}

void InkStore::Open(pappl_system_t *system, const std::string &statePath,
                    const std::string &spoolFolder, stream::DropVolumes volumes) {
  std::lock_guard lock(mutex_);
  system_ = system;
  inkPath_ = statePath + ".ink";
  pictureFolder_ = spoolFolder + "/job-pictures";
  volumes_ = std::move(volumes);
  mkdir(pictureFolder_.c_str(), 0700);
  // Stream copies left by a server that did not stop (their jobs' pictures
  // were never drawn).
  if (DIR *folder = opendir(pictureFolder_.c_str())) {
    while (const dirent *entry = readdir(folder)) {
      const std::string_view name = entry->d_name;
      // Matches copies under the job's own name, .p3j12.stream, and under the name given for the
      // queue, .p3j12.stream.57. Finished pictures such as p3j12-1.png have no leading dot and
      // stay.
      if (name.rfind(".p", 0) == 0 && name.find(".stream") != std::string_view::npos)
        unlinkat(dirfd(folder), entry->d_name, 0);
    }
    closedir(folder);
  }
  std::ifstream in(inkPath_);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("supply ", 0) == 0) {
      std::istringstream words(line.substr(7));
      int printer = 0;
      InkSupply supply;
      // A line with a missing field or a value out of range is dropped whole, and that ink then
      // reads as the default capacity with nothing used. InkKeyword gives an empty string for an
      // unknown letter, so its first character is the test.
      if (words >> printer >> supply.ink >> supply.capacityPages >> supply.usedPages &&
          printer > 0 && supply.capacityPages > 0 && supply.capacityPages <= kMaxCapacityPages &&
          supply.usedPages >= 0 && InkKeyword(supply.ink)[0])
        supplies_[{printer, supply.ink}] = supply;
    } else if (JobInkRecord record; ParseJobInk(line, &record)) {
      // Numbering goes on above the highest saved number: with 4 and 9 read, the next job gets 10.
      // Trimming relies on this to find the oldest job, and the worker to tell two runs of a job
      // apart.
      nextSequence_ = std::max(nextSequence_, record.sequence + 1);
      jobs_[{record.printerId, record.jobId}] = std::move(record);
    }
  }
}

std::string InkStore::StreamCopyPath(int printerId, int jobId) const {
  if (pictureFolder_.empty())
    return {};
  return pictureFolder_ + "/.p" + std::to_string(printerId) + "j" + std::to_string(jobId) +
         ".stream";
}

std::string InkStore::PicturePath(int printerId, int jobId, int page) const {
  return pictureFolder_ + "/p" + std::to_string(printerId) + "j" + std::to_string(jobId) + "-" +
         std::to_string(page) + ".png";
}

// One entry per supply in PAPPL's order, with 0 where the colour has no letter here, so that
// positions still match the supply list.
std::vector<char> InkStore::InksOf(pappl_printer_t *printer) {
  pappl_supply_t supplies[kMaxSupplies];
  const int count = papplPrinterGetSupplies(printer, kMaxSupplies, supplies);
  std::vector<char> inks;
  for (int i = 0; i < std::min(count, kMaxSupplies); ++i)
    inks.push_back(InkOfSupplyColor(supplies[i].color));
  return inks;
}

void InkStore::JobEnded(pappl_job_t *job, JobInkRecorder &recorder) noexcept {
  try {
    recorder.Finish();
    pappl_printer_t *printer = papplJobGetPrinter(job);
    JobInkRecord record;
    record.printerId = papplPrinterGetID(printer);
    record.jobId = papplJobGetID(job);
    record.pages = recorder.Pages();

    // PAPPL's locks are never taken while this one is held.
    const std::vector<char> inks = InksOf(printer);
    uint64_t sequence = 0;
    {
      std::lock_guard lock(mutex_);
      for (const PageInkRecord &page : record.pages)
        for (const stream::PlaneInk &plane : page.planes)
          if (std::find(inks.begin(), inks.end(), plane.ink) != inks.end()) {
            // The first use of an ink creates its entry with the default capacity, and several
            // planes of one ink add up. Planes of an ink the printer does not list are skipped, so
            // they create no supply.
            InkSupply &supply = supplies_[{record.printerId, plane.ink}];
            supply.ink = plane.ink;
            supply.usedPages += A4PagesOf(plane, page.sheet.dpi);
          }
      sequence = record.sequence = nextSequence_++;
      // A job id seen again (a job printed again after a restart) replaces
      // its old record and pictures; the new ones come from the worker.
      if (auto old = jobs_.find({record.printerId, record.jobId}); old != jobs_.end()) {
        RemovePicturesLocked(old->second);
        jobs_.erase(old);
      }
      jobs_[{record.printerId, record.jobId}] = record;
      SaveLocked();
    }
    // Outside the block above, because this reads the levels through SuppliesOf, which locks the
    // same non-recursive mutex.
    ApplySupplies(printer);

    // The copy gets a name of its own, so that the job's name is free for
    // the job printed again while this one waits.
    PictureTask task;
    task.key = {record.printerId, record.jobId};
    task.sequence = sequence;
    if (const std::optional<std::string> copy = recorder.TakeStreamCopy(
            StreamCopyPath(record.printerId, record.jobId) + "." + std::to_string(sequence))) {
      task.streamPath = *copy;
      task.layout = recorder.Layout();
      task.sheets = recorder.Sheets();
      QueuePictures(std::move(task));
    }
  } catch (...) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The server ran out of memory counting the job's ink.");
  }
}

// Takes over the stream copy: either the task enters the queue and the worker removes the file
// after drawing, or the file is deleted here.
void InkStore::QueuePictures(PictureTask task) {
  struct stat info {};
  task.streamBytes =
      stat(task.streamPath.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  {
    std::lock_guard lock(pictureMutex_);
    try {
      // Both limits cover waiting tasks only, since the worker subtracts a task's bytes when it
      // takes it. With 900 MiB waiting, a copy of 200 MiB would make 1100, over the 1024 allowed,
      // and is refused.
      if (!closing_ && pictureQueue_.size() < kMaxPendingPictureJobs &&
          pendingBytes_ + task.streamBytes <= kMaxPendingPictureBytes) {
        if (!pictureWorker_.joinable())
          pictureWorker_ = std::thread([this] { DrawPictures(); });
        pendingBytes_ += task.streamBytes;
        pictureQueue_.push_back(std::move(task));
        pictureWake_.notify_one();
        return;
      }
    } catch (...) {
      // No thread or no memory: no pictures of this job.
    }
  }
  unlink(task.streamPath.c_str());
  if (system_)
    papplLog(system_, PAPPL_LOGLEVEL_INFO,
             "No pictures of job %d: the pictures of too many jobs are still being drawn.",
             task.key.second);
}

void InkStore::DrawPictures() {
  std::unique_lock lock(pictureMutex_);
  while (true) {
    // The condition is checked before sleeping, so a task queued or a close signalled while the
    // thread was drawing is not missed.
    pictureWake_.wait(lock, [this] { return closing_ || !pictureQueue_.empty(); });
    if (pictureQueue_.empty())
      return; // closing, nothing left
    PictureTask task = std::move(pictureQueue_.front());
    pictureQueue_.pop_front();
    pendingBytes_ -= task.streamBytes;
    // Drawing is slow, so the queue is released meanwhile and jobs that end can still add their
    // tasks.
    lock.unlock();
    Draw(task);
    unlink(task.streamPath.c_str());
    lock.lock();
  }
}

// Catches everything because it runs on the worker thread, where an escaping exception would end
// the process.
void InkStore::Draw(const PictureTask &task) {
  try {
    // Named copies, not a structured binding: clang 14 cannot capture those.
    const int printerId = task.key.first;
    const int jobId = task.key.second;
    std::string error;
    int pages = 0;
    uint64_t bytes = 0;
    const bool drawn = DrawJobPictures(
        task.streamPath, task.layout, task.sheets,
        [&](int page) { return PicturePath(printerId, jobId, page); },
        {kMaxPicturePages, kMaxJobPictureBytes}, &pages, &bytes, &error);
    if (!drawn && system_)
      papplLog(system_, PAPPL_LOGLEVEL_WARN, "No picture of job %d's pages: %s", jobId,
               error.c_str());
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(task.key);
    // A job printed again has the same key but a new number. Deleting by name cannot hit the newer
    // run's pictures, since the same worker draws those later.
    if (it == jobs_.end() || it->second.sequence != task.sequence) {
      // The record went (pruned, or the job printed again) while drawing.
      for (int page = 1; page <= pages; ++page)
        unlink(PicturePath(printerId, jobId, page).c_str());
      return;
    }
    it->second.pictures = pages;
    it->second.pictureBytes = bytes;
    TrimPicturesLocked();
    SaveLocked();
  } catch (...) {
    if (system_)
      papplLog(system_, PAPPL_LOGLEVEL_ERROR,
               "The server ran out of memory drawing job %d's pictures.", task.key.second);
  }
}

// Setting closing_ under the lock makes QueuePictures refuse new tasks, so no thread can start
// after the join. A second call, as from the destructor, finds nothing to join.
void InkStore::Close() noexcept {
  {
    std::lock_guard lock(pictureMutex_);
    closing_ = true;
    pictureWake_.notify_all();
  }
  if (pictureWorker_.joinable())
    pictureWorker_.join();
}

InkStore::~InkStore() { Close(); }

// The result has the order and length of InksOf, so callers can pair it with the supplies by
// position. An ink without an entry reads as the default capacity with nothing used, which is 100
// percent.
std::vector<InkSupply> InkStore::SuppliesOf(pappl_printer_t *printer) {
  const std::vector<char> inks = InksOf(printer);
  const int id = papplPrinterGetID(printer);
  std::lock_guard lock(mutex_);
  std::vector<InkSupply> out;
  for (char ink : inks) {
    InkSupply supply;
    supply.ink = ink;
    if (auto it = supplies_.find({id, ink}); it != supplies_.end())
      supply = it->second;
    out.push_back(supply);
  }
  return out;
}

void InkStore::ApplySupplies(pappl_printer_t *printer) noexcept {
  try {
    pappl_supply_t supplies[kMaxSupplies];
    const int count =
        std::min(papplPrinterGetSupplies(printer, kMaxSupplies, supplies), kMaxSupplies);
    if (count <= 0)
      return;
    const std::vector<InkSupply> levels = SuppliesOf(printer);
    bool low = false, empty = false;
    // One ink is either low or empty, not both, but several inks can raise both reasons: levels of
    // 0, 8 and 60 set each of them.
    for (int i = 0; i < count && static_cast<size_t>(i) < levels.size(); ++i) {
      supplies[i].level = levels[static_cast<size_t>(i)].LevelPercent();
      empty = empty || supplies[i].level == 0;
      low = low || (supplies[i].level > 0 && supplies[i].level <= kLowLevelPercent);
    }
    papplPrinterSetSupplies(printer, count, supplies);
    const pappl_preason_t add =
        static_cast<pappl_preason_t>((low ? PAPPL_PREASON_MARKER_SUPPLY_LOW : 0) |
                                     (empty ? PAPPL_PREASON_MARKER_SUPPLY_EMPTY : 0));
    // The complement of add: it clears a reason that no longer holds, as after a cartridge is
    // replaced.
    const pappl_preason_t remove =
        static_cast<pappl_preason_t>((low ? 0 : PAPPL_PREASON_MARKER_SUPPLY_LOW) |
                                     (empty ? 0 : PAPPL_PREASON_MARKER_SUPPLY_EMPTY));
    papplPrinterSetReasons(printer, add, remove);
  } catch (...) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to update the ink levels.");
  }
}

bool InkStore::SetCapacity(pappl_printer_t *printer, char ink, double pages) {
  const std::vector<char> inks = InksOf(printer);
  // Written as !(pages > 0) so that a NaN, for which the comparison is false, is refused too.
  if (std::find(inks.begin(), inks.end(), ink) == inks.end() || !(pages > 0) ||
      pages > kMaxCapacityPages)
    return false;
  {
    std::lock_guard lock(mutex_);
    InkSupply &supply = supplies_[{papplPrinterGetID(printer), ink}];
    supply.ink = ink;
    // The use so far is kept, so the level moves: with 10 pages used, going from 25 to 50 raises
    // it from 60 to 80 percent.
    supply.capacityPages = pages;
    SaveLocked();
  }
  ApplySupplies(printer);
  return true;
}

bool InkStore::Replaced(pappl_printer_t *printer, char ink) {
  const std::vector<char> inks = InksOf(printer);
  if (std::find(inks.begin(), inks.end(), ink) == inks.end())
    return false;
  {
    std::lock_guard lock(mutex_);
    InkSupply &supply = supplies_[{papplPrinterGetID(printer), ink}];
    supply.ink = ink;
    supply.usedPages = 0;
    SaveLocked();
  }
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The %s ink was replaced.", InkKeyword(ink));
  ApplySupplies(printer);
  return true;
}

// Returns a copy, since the stored record may change or go once the lock is released.
std::optional<JobInkRecord> InkStore::RecordOf(int printerId, int jobId) {
  std::lock_guard lock(mutex_);
  if (auto it = jobs_.find({printerId, jobId}); it != jobs_.end())
    return it->second;
  return std::nullopt;
}

// Call with mutex_ held. The record itself stays with its ink counts; zeroing these two fields
// takes it out of later trimming.
void InkStore::RemovePicturesLocked(JobInkRecord &record) {
  for (int page = 1; page <= record.pictures; ++page)
    unlink(PicturePath(record.printerId, record.jobId, page).c_str());
  record.pictures = 0;
  record.pictureBytes = 0;
}

// Removes whole jobs' pictures, lowest sequence first. Seventeen jobs of 4 MiB make 68, and one
// removal brings that to 64, which is allowed.
void InkStore::TrimPicturesLocked() {
  uint64_t total = 0;
  for (const auto &[key, record] : jobs_)
    total += record.pictureBytes;
  while (total > kMaxPictureBytes) {
    JobInkRecord *oldest = nullptr;
    for (auto &[key, record] : jobs_)
      if (record.pictures > 0 && (!oldest || record.sequence < oldest->sequence))
        oldest = &record;
    if (!oldest)
      break;
    total -= oldest->pictureBytes;
    RemovePicturesLocked(*oldest);
  }
}

void InkStore::Prune(pappl_system_t *system) noexcept {
  try {
    // Keys are copied out first, so that PAPPL is asked about printers and jobs without mutex_
    // held.
    std::vector<JobKey> keys;
    std::set<int> printerIds;
    {
      std::lock_guard lock(mutex_);
      for (const auto &[key, record] : jobs_)
        keys.push_back(key);
      for (const auto &[key, supply] : supplies_)
        printerIds.insert(key.first);
    }
    std::vector<JobKey> gone;
    for (const JobKey &key : keys) {
      pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, key.first, nullptr);
      if (!printer || !papplPrinterFindJob(printer, key.second))
        gone.push_back(key);
    }
    std::vector<int> printersGone;
    for (int id : printerIds)
      if (!papplSystemFindPrinter(system, nullptr, id, nullptr))
        printersGone.push_back(id);
    if (gone.empty() && printersGone.empty())
      return;
    std::lock_guard lock(mutex_);
    // Looked up again, because another thread may have changed jobs_ while the lock was released.
    for (const JobKey &key : gone)
      if (auto it = jobs_.find(key); it != jobs_.end()) {
        RemovePicturesLocked(it->second);
        jobs_.erase(it);
      }
    // Without this, a printer that came to have the same id would inherit the deleted one's
    // capacities and use.
    for (int id : printersGone)
      std::erase_if(supplies_, [id](const auto &entry) { return entry.first.first == id; });
    SaveLocked();
  } catch (...) {
    // Out of memory: the next turn tries again.
  }
}

void InkStore::SaveLocked() {
  if (inkPath_.empty())
    return;
  std::ostringstream out;
  out << "# inkband-printer-app ink state: supply PRINTER INK CAPACITY-PAGES USED-PAGES; "
         "job records\n";
  // Seventeen significant digits bring a double back exactly, so usedPages does not drift over
  // repeated saves and loads.
  out.precision(17);
  for (const auto &[key, supply] : supplies_)
    out << "supply " << key.first << ' ' << supply.ink << ' ' << supply.capacityPages << ' '
        << supply.usedPages << '\n';
  for (const auto &[key, record] : jobs_)
    out << FormatJobInk(record) << '\n';
  std::string error;
  // A failed write is only logged: the state in memory stands, and the next save writes all of it
  // again.
  if (!WriteFileAtomically(inkPath_, out.str(), &error) && system_)
    papplLog(system_, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
}

} // namespace inkband::papp

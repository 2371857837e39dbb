// The state file, its saving thread and the job-id ledger.
#include "state_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "device_uri.h"
#include "printer_activity.h"

// PAPPL 1.3.1 exports it without declaring it.
extern "C" void _papplJobSetState(pappl_job_t *job, ipp_jstate_t state);

namespace inkband::papp {
namespace {

// Ids are reserved this many at a time, and again when fewer than
// kReserveMargin of a block are left.
constexpr int kReserveBlock = 100;
constexpr int kReserveMargin = 10;
// Changes that come together are saved together.
constexpr auto kSaveDelay = std::chrono::milliseconds(150);

// The events after which the state file differs (a page done does not).
constexpr pappl_event_t kSavedEvents =
    static_cast<pappl_event_t>(PAPPL_EVENT_ALL & ~PAPPL_EVENT_JOB_PROGRESS);

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolder(const std::string &path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool SyncFile(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// papplSystemSaveState reports no write error: a state is whole when it
// ends its last line, names the system's UUID and closes every printer it
// opens.
bool StateLooksWhole(const std::string &path, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  if (!in.good() && !in.eof()) {
    *error = "unreadable";
    return false;
  }
  if (text.empty() || text.back() != '\n') {
    *error = "cut short";
    return false;
  }
  int open = 0, closed = 0;
  bool uuid = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("<Printer ", 0) == 0)
      ++open;
    else if (line == "</Printer>")
      ++closed;
    else if (line.rfind("UUID ", 0) == 0)
      uuid = true;
  }
  if (!uuid || open != closed) {
    *error = "incomplete";
    return false;
  }
  return true;
}

} // namespace

bool WriteFileAtomically(const std::string &path, const std::string &content, std::string *error) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "Unable to create a file next to " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < content.size();) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  const int savedErrno = errno;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    *error = "Unable to write " + path + ": " + std::strerror(ok ? errno : savedErrno);
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(path);
  return true;
}

StateStore::StateStore(std::string statePath, std::string spoolDirectory)
    : statePath_(std::move(statePath)), ledgerPath_(statePath_ + ".jobids"),
      spoolDirectory_(std::move(spoolDirectory)) {}

StateStore::~StateStore() {
  if (saver_.joinable()) {
    {
      std::lock_guard lock(saverMutex_);
      stopping_ = true;
    }
    saverWake_.notify_all();
    saver_.join();
  }
}

void StateStore::Attach(pappl_system_t *system) {
  system_ = system;
  ScanSpool();
  ReadLedger();
  SetRestoringPrinters(true);
  papplSystemLoadState(system, statePath_.c_str());
  SetRestoringPrinters(false);
  // The state's NextJobId lines come after each printer is made: raise the
  // ids again, and reserve a block for each printer before any client can
  // create a job.
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t *printer, void *self) {
        // PAPPL restores a job that was printing when the server was killed
        // as printing, and no thread ever takes it up again (nor does the
        // server stop for 60 s while it is there): it prints again.
        papplPrinterIterateActiveJobs(
            printer,
            [](pappl_job_t *job, void *) {
              if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) {
                papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                            "The job was printing when the server stopped; it prints again.");
                _papplJobSetState(job, IPP_JSTATE_PENDING);
              }
            },
            nullptr, 1, 0);
        static_cast<StateStore *>(self)->RaiseNextJobId(printer);
        static_cast<StateStore *>(self)->ReserveJobId(papplPrinterGetID(printer),
                                                      papplPrinterGetNextJobID(printer));
      },
      this);
  papplSystemSetSaveCallback(system, SaveCallback, this);
  papplSystemSetEventCallback(system, EventCallback, this);
  saver_ = std::thread([this] { SaverLoop(); });
}

void StateStore::Detach() {
  if (saver_.joinable()) {
    {
      std::lock_guard lock(saverMutex_);
      stopping_ = true;
    }
    saverWake_.notify_all();
    saver_.join();
  }
  if (!system_)
    return;
  Save(When::Now); // no client is served any more
  // Stopped cleanly: the ledger says exactly what was handed out, so the
  // next start goes on without a gap.
  std::map<int, int> handedOut;
  papplSystemIteratePrinters(
      system_,
      [](pappl_printer_t *printer, void *map) {
        (*static_cast<std::map<int, int> *>(map))[papplPrinterGetID(printer)] =
            papplPrinterGetNextJobID(printer) - 1;
      },
      &handedOut);
  std::lock_guard lock(ledgerMutex_);
  for (const auto &[printer, last] : handedOut)
    reserved_[printer] = last;
  std::string error;
  if (!WriteLedgerLocked(&error))
    papplLog(system_, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
}

void StateStore::RaiseNextJobId(pappl_printer_t *printer) {
  const int id = papplPrinterGetID(printer);
  int floor = 0;
  {
    std::lock_guard lock(ledgerMutex_);
    if (auto it = reserved_.find(id); it != reserved_.end())
      floor = std::max(floor, it->second);
    if (auto it = spoolMax_.find(id); it != spoolMax_.end())
      floor = std::max(floor, it->second);
  }
  if (papplPrinterGetNextJobID(printer) <= floor)
    papplPrinterSetNextJobID(printer, floor + 1);
}

bool StateStore::SaveCallback(pappl_system_t *, void *store) {
  try {
    return static_cast<StateStore *>(store)->Save(When::WhenNoJobRuns);
  } catch (...) {
    return false;
  }
}

void StateStore::EventCallback(pappl_system_t *, pappl_printer_t *printer, pappl_job_t *job,
                               pappl_event_t event, void *store) {
  // Runs in the thread that made the change, with PAPPL's system, printer
  // and job locks held for reading: it takes none of PAPPL's locks.
  try {
    auto *self = static_cast<StateStore *>(store);
    if ((event & PAPPL_EVENT_JOB_CREATED) && printer && job)
      self->ReserveJobId(papplPrinterGetID(printer), papplJobGetID(job));
    if (event & kSavedEvents) {
      {
        std::lock_guard lock(self->saverMutex_);
        self->saveWanted_ = true;
      }
      self->saverWake_.notify_one();
    }
  } catch (...) {
    // Out of memory: PAPPL's own save at its next turn remains.
  }
}

void StateStore::RequestSave() {
  {
    std::lock_guard lock(saverMutex_);
    saveWanted_ = true;
  }
  saverWake_.notify_one();
}

// PAPPL 1.3.1 takes its locks in both orders: papplSystemSaveState
// (system-loadsave.c) holds the system's read lock while it takes each
// printer's, and a Print-Job or Send-Document whose document is refused or
// breaks off (_papplJobCopyDocumentData's abort_job in job-ipp.c) holds the
// printer's write lock while it takes the system's. Both at once hang the
// whole server. So a save runs only while no document is being received
// (the gate of printer_activity.h, held by document_intake.cpp) and no
// printer prints; otherwise the saving thread tries again shortly.
bool StateStore::Save(When when) {
  std::unique_lock gate(IntakeOrSaveGate(), std::defer_lock);
  if (when == When::WhenNoJobRuns) {
    if (AnyPrinterBusy() || !gate.try_lock()) {
      RequestSave();
      return false;
    }
  } else if (!gate.try_lock_for(std::chrono::seconds(10))) {
    papplLog(system_, PAPPL_LOGLEVEL_ERROR,
             "A document is still being received; the state is not saved.");
    return false;
  }
  std::lock_guard lock(saveMutex_);
  const std::string temp = statePath_ + ".new";
  std::string problem;
  if (!papplSystemSaveState(system_, temp.c_str())) {
    unlink(temp.c_str());
    return false;
  }
  if (!StateLooksWhole(temp, &problem) || !SyncFile(temp)) {
    papplLog(system_, PAPPL_LOGLEVEL_ERROR,
             "The state written to '%s' is %s (a full disk?); '%s' stays as it was.", temp.c_str(),
             problem.empty() ? "unwritten" : problem.c_str(), statePath_.c_str());
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), statePath_.c_str()) != 0) {
    papplLog(system_, PAPPL_LOGLEVEL_ERROR, "Unable to replace '%s': %s", statePath_.c_str(),
             std::strerror(errno));
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(statePath_);
  return true;
}

void StateStore::ReserveJobId(int printerId, int jobId) {
  std::lock_guard lock(ledgerMutex_);
  int &reserved = reserved_[printerId];
  if (jobId + kReserveMargin <= reserved)
    return;
  reserved = jobId + kReserveBlock;
  std::string error;
  if (!WriteLedgerLocked(&error) && system_)
    papplLog(system_, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
}

bool StateStore::WriteLedgerLocked(std::string *error) {
  std::string content = "# printer-id highest-job-id-handed-out\n";
  for (const auto &[printer, reserved] : reserved_)
    content += std::to_string(printer) + " " + std::to_string(reserved) + "\n";
  return WriteFileAtomically(ledgerPath_, content, error);
}

void StateStore::ReadLedger() {
  std::ifstream in(ledgerPath_);
  std::string line;
  std::lock_guard lock(ledgerMutex_);
  while (std::getline(in, line)) {
    int printer = 0, reserved = 0;
    if (line.empty() || line[0] == '#' ||
        std::sscanf(line.c_str(), "%d %d", &printer, &reserved) != 2 || printer <= 0 ||
        reserved < 0)
      continue;
    int &entry = reserved_[printer];
    entry = std::max(entry, reserved);
  }
}

void StateStore::ScanSpool() {
  // PAPPL names a job's files "p<printer-id>j<job-id>-<name>.<ext>".
  DIR *dir = opendir(spoolDirectory_.c_str());
  if (!dir)
    return;
  std::lock_guard lock(ledgerMutex_);
  while (const dirent *entry = readdir(dir)) {
    int printer = 0, job = 0;
    char dash = 0;
    if (entry->d_name[0] == 'p' &&
        std::sscanf(entry->d_name, "p%dj%d%c", &printer, &job, &dash) == 3 && dash == '-' &&
        printer > 0 && job > 0) {
      int &max = spoolMax_[printer];
      max = std::max(max, job);
    }
  }
  closedir(dir);
}

void StateStore::SaverLoop() {
  std::unique_lock lock(saverMutex_);
  for (;;) {
    saverWake_.wait(lock, [this] { return saveWanted_ || stopping_; });
    if (stopping_)
      return;
    if (saverWake_.wait_for(lock, kSaveDelay, [this] { return stopping_; }))
      return;
    saveWanted_ = false;
    lock.unlock();
    try {
      Save(When::WhenNoJobRuns);
    } catch (...) {
      // Out of memory: the next change or PAPPL's own turn saves again.
    }
    lock.lock();
  }
}

} // namespace inkband::papp

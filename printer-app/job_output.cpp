// The job outputs: a file in a folder, a character device, a TCP connection
// and PAPPL's own device (usb:).
#include "job_output.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "device_uri.h"
#include "job_ink.h"
#include "output_name.h"

namespace inkband::papp {
namespace {

// A printer that takes no byte for this long has stopped.
constexpr int kStallSeconds = 300;
// Applies to each address of the host, not to the whole attempt.
constexpr int kConnectSeconds = 10;
// The pause between two tries at an unreachable device.
constexpr int kRetrySeconds = 5;

std::string ErrnoText(const char *what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Tries open() until it succeeds, the job is cancelled or the server stops;
// meanwhile the printer is offline and the job says what it waits for.
bool OpenWhileOffline(pappl_job_t *job, const std::string &what,
                      const std::function<bool(std::string *)> &open, std::string *error) {
  // Control stays in this loop, on the job's thread, for as long as the device is away.
  pappl_printer_t *printer = papplJobGetPrinter(job);
  bool waited = false;
  for (;;) {
    std::string reason;
    // One attempt is made before cancellation is looked at, so a failure has a reason to report.
    if (open(&reason)) {
      // Takes the offline reason back only if this call set it.
      if (waited)
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
      return true;
    }
    if (papplJobIsCanceled(job) || !papplSystemIsRunning(papplPrinterGetSystem(printer))) {
      *error = "Unable to reach " + what + ": " + reason;
      return false;
    }
    // Only the first failure is logged and shown; a printer that is off for an hour adds one line
    // to the log and not hundreds.
    if (!waited) {
      waited = true;
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to reach %s, waiting for it: %s", what.c_str(),
                  reason.c_str());
      papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
      papplJobSetMessage(job, "Waiting for %s: %s", what.c_str(), reason.c_str());
    }
    // The 5 seconds are slept as 50 steps of 100 ms, so that a cancelled job stops waiting at the
    // next step.
    for (int i = 0; i < kRetrySeconds * 10 && !papplJobIsCanceled(job); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// One job at a time on a device that is not a folder (two printers may
// share one): PAPPL 1.3.1 still lets a streamed raster job start while
// another job of the printer is starting.
class DeviceTurn {
public:
  // Covers a job that is dropped without DoFinish(), which would otherwise block the device for
  // later jobs.
  ~DeviceTurn() { Release(); }

  // False when the job was cancelled while it waited.
  bool Wait(pappl_job_t *job, const std::string &device) {
    {
      // Never destroyed: PAPPL's detached job threads may outlive main().
      static auto *devicesMutex = new std::mutex;
      // One Turn for each device name. Entries are not removed, so a job that comes later finds
      // the same Turn.
      static auto *devices = new std::map<std::string, std::shared_ptr<Turn>>;
      std::lock_guard lock(*devicesMutex);
      // The reference into the map is used only under devicesMutex; turn_ keeps a shared pointer
      // for use after it.
      std::shared_ptr<Turn> &entry = (*devices)[device];
      if (!entry)
        entry = std::make_shared<Turn>();
      turn_ = entry;
    }
    bool logged = false;
    std::unique_lock lock(turn_->mutex);
    // The flag is tested again after every wake, since another waiter may have taken the turn
    // first. The 100 ms limit on the wait is what lets a cancellation be noticed, because
    // cancelling does not signal freed.
    while (turn_->taken) {
      if (papplJobIsCanceled(job))
        return false;
      if (!logged) {
        logged = true;
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Waiting for another job on %s to end.",
                    device.c_str());
      }
      turn_->freed.wait_for(lock, std::chrono::milliseconds(100));
    }
    turn_->taken = true;
    held_ = true;
    return true;
  }

  // From any thread: PAPPL may end a job on another thread than it began.
  void Release() {
    // DoFinish() and the destructor both come here, so a second call must do nothing. It also
    // keeps a job whose Wait() returned false from freeing a turn that another job holds.
    if (!held_)
      return;
    held_ = false;
    {
      std::lock_guard lock(turn_->mutex);
      turn_->taken = false;
    }
    // Signalled after the lock is gone, so the woken job can take the mutex at once. One is
    // enough, as only one can have the turn.
    turn_->freed.notify_one();
  }

private:
  struct Turn {
    std::mutex mutex;
    std::condition_variable freed;
    bool taken = false;
  };
  std::shared_ptr<Turn> turn_;
  bool held_ = false;
};

// Writes everything to a blocking descriptor.
bool WriteFd(int fd, std::span<const uint8_t> bytes, int *savedErrno) {
  // write may take only part: of 1000 bytes it may accept 600, and the next round offers the other
  // 400. An empty span succeeds without a call.
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal arriving before anything was written is no failure; the same bytes are offered
      // again.
      if (errno == EINTR)
        continue;
      *savedErrno = errno;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

// One file per job in a folder, written under a hidden temporary name and
// renamed to its own name at the end, never over a file that exists.
class FolderOutput final : public JobOutput {
public:
  ~FolderOutput() override {
    // A descriptor still open means DoFinish() did not run, so the unfinished file goes. The
    // removal is relative to dir_ and has to come before dir_ is closed.
    if (fd_ >= 0) {
      close(fd_);
      unlinkat(dir_, temp_.c_str(), 0);
    }
    if (dir_ >= 0)
      close(dir_);
  }

  bool Open(pappl_job_t *job, const DeviceTarget &target, std::string *error) {
    jobId_ = papplJobGetID(job);
    const char *name = papplJobGetName(job);
    jobName_ = name ? name : "";
    extension_ = target.extension;
    // The folder stays open for the whole job, and the file is created, renamed and removed
    // relative to this descriptor. Renaming the folder meanwhile does not redirect the output.
    dir_ = open(target.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
      *error = ErrnoText(("Unable to open the folder " + target.path).c_str(), errno);
      return false;
    }
    // The folder opened is checked, not its path: a link swapped in after
    // the check cannot lead the file elsewhere.
    char link[64], opened[PATH_MAX];
    // On Linux this link reads as the path of the directory that is really open, with symbolic
    // links resolved.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir_);
    const ssize_t length = readlink(link, opened, sizeof opened - 1);
    if (length <= 0) {
      *error = ErrnoText("Unable to check the output folder", errno);
      return false;
    }
    // readlink does not terminate its result; the buffer was offered one byte short to leave room
    // for this.
    opened[length] = '\0';
    if (!FolderAllowed(opened, CurrentDevicePolicy(), error))
      return false;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      unsigned random = 0;
      // Without random bytes the name comes from the attempt and the job, so each attempt still
      // differs: job 12 at attempt 2 gives 15850, and the file is .12-00003dea.part.
      if (getrandom(&random, sizeof random, 0) != sizeof random)
        random = static_cast<unsigned>(attempt * 7919 + jobId_);
      char temp[64];
      std::snprintf(temp, sizeof temp, ".%d-%08x.part", jobId_, random);
      temp_ = temp;
      // O_EXCL makes an existing name, a link included, fail with EEXIST, which leads to another
      // attempt. Other errors would repeat and end the loop at once.
      fd_ = openat(dir_, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ < 0 && errno != EEXIST) {
        *error = ErrnoText(("Unable to create a file in " + std::string(opened)).c_str(), errno);
        return false;
      }
    }
    if (fd_ < 0) {
      *error = "Unable to create a file in " + std::string(opened) + ".";
      return false;
    }
    folder_ = opened;
    return true;
  }

  bool DoWrite(std::span<const uint8_t> bytes) override {
    // After a failed write nothing more is added, since the file would have a hole in its stream.
    if (failed_)
      return false;
    int saved = 0;
    if (!WriteFd(fd_, bytes, &saved)) {
      failed_ = true;
      error_ = ErrnoText(("Unable to write to " + folder_).c_str(), saved);
      return false;
    }
    written_ += bytes.size();
    return true;
  }

  bool DoFinish() override {
    if (fd_ < 0)
      return !failed_;
    // The data reaches the disk before the file gets its final name, so that after a crash the
    // name does not stand for missing content.
    if (!failed_ && written_ > 0 && fsync(fd_) != 0) {
      failed_ = true;
      error_ = ErrnoText(("Unable to write to " + folder_).c_str(), errno);
    }
    close(fd_);
    fd_ = -1;
    // An empty job leaves no file but counts as a success; a failed one leaves none and returns
    // false.
    if (failed_ || written_ == 0) {
      unlinkat(dir_, temp_.c_str(), 0);
      return !failed_;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // A name that is taken moves on to the next attempt number, up to 1000 of them.
      const std::string name = OutputFileName(jobId_, jobName_.c_str(), extension_, attempt);
      // Renames without replacing. A file system that lacks the flag answers EINVAL; there a hard
      // link gives the file its name, which also fails with EEXIST if the name is taken, and the
      // temporary name is then removed. Either way errno tells the test below whether to try
      // another name.
      if (renameat2(dir_, temp_.c_str(), dir_, name.c_str(), RENAME_NOREPLACE) == 0 ||
          (errno == EINVAL && linkat(dir_, temp_.c_str(), dir_, name.c_str(), 0) == 0 &&
           unlinkat(dir_, temp_.c_str(), 0) == 0)) {
        // Makes the new directory entry durable too. The file is already in place, so the result
        // does not change the outcome.
        fsync(dir_);
        return true;
      }
      if (errno != EEXIST) {
        error_ = ErrnoText(("Unable to name the output in " + folder_).c_str(), errno);
        break;
      }
    }
    // No message yet means that the loop ran out of attempts and did not break on an error.
    if (error_.empty())
      error_ = "Every name for the output in " + folder_ + " is taken.";
    unlinkat(dir_, temp_.c_str(), 0);
    return false;
  }

private:
  int dir_ = -1;
  int fd_ = -1;
  int jobId_ = 0;
  std::string jobName_, extension_, temp_, folder_;
  size_t written_ = 0;
  bool failed_ = false;
};

// A character device the administrator listed, opened for the job alone.
class CharacterDeviceOutput final : public JobOutput {
public:
  // turn_ is destroyed after this body, so the device is closed before the next job may open it.
  ~CharacterDeviceOutput() override {
    if (fd_ >= 0)
      close(fd_);
  }

  bool Open(pappl_job_t *job, const DeviceTarget &target, std::string *error) {
    path_ = target.path;
    // The turn comes before the open, so two jobs never hold the device open through here
    // together.
    if (!turn_.Wait(job, path_)) {
      *error = "The job was cancelled.";
      return false;
    }
    return OpenWhileOffline(
        job, path_,
        [this](std::string *reason) {
          // O_NOCTTY keeps a serial line or other terminal from becoming the server's controlling
          // terminal.
          fd_ = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
          if (fd_ < 0)
            *reason = std::strerror(errno);
          return fd_ >= 0;
        },
        error);
  }

  bool DoWrite(std::span<const uint8_t> bytes) override {
    int saved = 0;
    // The first error text is kept; later calls fail without touching it or the device.
    if (failed_ || !WriteFd(fd_, bytes, &saved)) {
      if (!failed_)
        error_ = ErrnoText(("Unable to write to " + path_).c_str(), saved);
      failed_ = true;
      return false;
    }
    return true;
  }

  bool DoFinish() override {
    // A driver may report a late write error only on close, so its result counts.
    if (fd_ >= 0 && close(fd_) != 0 && !failed_) {
      failed_ = true;
      error_ = ErrnoText(("Unable to write to " + path_).c_str(), errno);
    }
    // Cleared even when close failed: Linux has released the number by then, and closing it again
    // could hit a descriptor opened elsewhere.
    fd_ = -1;
    // Only now, with the device closed, may the next job open it.
    turn_.Release();
    return !failed_;
  }

private:
  DeviceTurn turn_;
  int fd_ = -1;
  std::string path_;
  bool failed_ = false;
};

// A connection of the job's own to a raw TCP printer.
class SocketOutput final : public JobOutput {
public:
  ~SocketOutput() override {
    if (fd_ >= 0)
      close(fd_);
  }

  bool Open(pappl_job_t *job, const DeviceTarget &target, std::string *error) {
    where_ = target.host + ":" + std::to_string(target.port);
    // Host and port form the key, so two printers set up for the same address take turns.
    if (!turn_.Wait(job, "socket://" + where_)) {
      *error = "The job was cancelled.";
      return false;
    }
    return OpenWhileOffline(
        job, "the printer at " + where_,
        [this, &target](std::string *reason) { return Connect(target, reason); }, error);
  }

  bool DoWrite(std::span<const uint8_t> bytes) override {
    if (failed_)
      return false;
    // The socket does not block, so poll does the waiting. Its 300 seconds start anew on every
    // round: a slow printer that keeps taking a little is never given up, one that takes nothing
    // for 5 minutes is.
    while (!bytes.empty()) {
      pollfd p{fd_, POLLOUT, 0};
      const int ready = poll(&p, 1, kStallSeconds * 1000);
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0)
        return Fail(ready == 0 ? "the printer at " + where_ + " took no data for " +
                                     std::to_string(kStallSeconds / 60) + " minutes"
                               : ErrnoText("Unable to send the print data", errno));
      // With MSG_NOSIGNAL a connection closed by the printer returns EPIPE here; the default
      // SIGPIPE would end the whole server.
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        // EAGAIN can follow a ready poll when the buffer has filled again; the loop goes back to
        // waiting.
        if (errno == EINTR || errno == EAGAIN)
          continue;
        return Fail(ErrnoText(("Unable to send the print data to " + where_).c_str(), errno));
      }
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
  }

  bool DoFinish() override {
    if (fd_ >= 0) {
      // Tells the printer that the stream is over, after the data already queued.
      shutdown(fd_, SHUT_WR);
      close(fd_);
      fd_ = -1;
    }
    turn_.Release();
    return !failed_;
  }

  // A socket that stops taking data is reported as a printer out of reach.
  pappl_preason_t Reasons() const override { return PAPPL_PREASON_OFFLINE; }

private:
  bool Fail(std::string message) {
    failed_ = true;
    error_ = std::move(message);
    return false;
  }

  // Tries the host's addresses in the order given, IPv6 or IPv4, and keeps the first that
  // connects. When none does, *reason holds the last failure.
  bool Connect(const DeviceTarget &target, std::string *reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const std::string port = std::to_string(target.port);
    if (const int status = getaddrinfo(target.host.c_str(), port.c_str(), &hints, &list)) {
      *reason = gai_strerror(status);
      return false;
    }
    *reason = "no address";
    for (addrinfo *a = list; a && fd_ < 0; a = a->ai_next) {
      const int fd =
          socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0)
        continue;
      int status = connect(fd, a->ai_addr, a->ai_addrlen);
      // A connect that does not block normally answers EINPROGRESS. The socket turns writable once
      // the attempt has ended, well or badly, and SO_ERROR then tells which.
      if (status != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do
          ready = poll(&p, 1, kConnectSeconds * 1000);
        while (ready < 0 && errno == EINTR);
        // No answer in time counts as ETIMEDOUT. Otherwise the socket's own error replaces the 0,
        // and it is put in errno for the message below.
        int soError = ready == 0 ? ETIMEDOUT : 0;
        socklen_t size = sizeof soError;
        if (ready > 0)
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size);
        status = soError ? -1 : 0;
        errno = soError;
      }
      // The socket stays non-blocking, as DoWrite() expects.
      if (status == 0)
        fd_ = fd;
      else {
        *reason = std::strerror(errno);
        close(fd);
      }
    }
    freeaddrinfo(list);
    return fd_ >= 0;
  }

  DeviceTurn turn_;
  int fd_ = -1;
  std::string where_;
  bool failed_ = false;
};

// PAPPL's own device (usb:). PAPPL buffers small writes and its flush
// reports no error, so the device's count of written bytes after the last
// flush is what tells a refused tail.
class PapplDeviceOutput final : public JobOutput {
public:
  // The device stays PAPPL's: it is used here but never closed.
  explicit PapplDeviceOutput(pappl_device_t *device) : device_(device) {}

  bool Open(pappl_job_t *job, const char *uri, std::string *error) {
    if (!turn_.Wait(job, uri)) {
      *error = "The job was cancelled.";
      return false;
    }
    // The device's count runs on across jobs, so the start is read only once the turn is held and
    // no other job's bytes can be added.
    startBytes_ = WrittenBytes();
    return true;
  }

  bool DoWrite(std::span<const uint8_t> bytes) override {
    if (failed_)
      return false;
    // Success here may only mean that PAPPL has buffered the bytes; DoFinish() finds out whether
    // they went out.
    if (papplDeviceWrite(device_, bytes.data(), bytes.size()) < 0)
      return Fail();
    sent_ += bytes.size();
    return true;
  }

  bool DoFinish() override {
    if (!failed_) {
      papplDeviceFlush(device_);
      // With a count of 5000 at the start and 2000 bytes sent, a count of 6500 after the flush
      // means 500 were refused.
      if (WrittenBytes() - startBytes_ < sent_)
        Fail();
    }
    turn_.Release();
    return !failed_;
  }

  pappl_preason_t Reasons() const override {
    const pappl_preason_t reasons = papplDeviceGetStatus(device_);
    // A refusal has to carry some reason, so a device that reports none gives OTHER.
    return reasons == PAPPL_PREASON_NONE ? static_cast<pappl_preason_t>(PAPPL_PREASON_OTHER)
                                         : reasons;
  }

private:
  size_t WrittenBytes() const {
    pappl_devmetrics_t metrics{};
    papplDeviceGetMetrics(device_, &metrics);
    return metrics.write_bytes;
  }
  bool Fail() {
    failed_ = true;
    return false;
  }

  DeviceTurn turn_;
  pappl_device_t *device_;
  size_t startBytes_ = 0;
  size_t sent_ = 0;
  bool failed_ = false;
};

// "Out of memory." fits std::string's own buffer: assigning it cannot
// throw.
constexpr const char *kOutOfMemory = "Out of memory.";

} // namespace

// The one way in for all kinds of output: DoWrite() sends the piece, then the tap sees it.
bool JobOutput::Write(std::span<const uint8_t> bytes) noexcept {
  if (outOfMemory_)
    return false;
  try {
    if (!DoWrite(bytes))
      return false;
    // Reached only when the whole piece was taken, so a refused piece is not counted even if part
    // of it went out.
    if (tap_)
      tap_->Sent(bytes);
    return true;
  } catch (...) {
    // Part of the piece may already be out, and sending it again would repeat bytes, so later
    // writes are refused and Finish() returns false.
    outOfMemory_ = true;
    error_ = kOutOfMemory;
    return false;
  }
}

bool JobOutput::Finish() noexcept {
  try {
    // DoFinish() is called first so that the output is closed and its turn given up even after
    // memory ran out.
    return DoFinish() && !outOfMemory_;
  } catch (...) {
    error_ = kOutOfMemory;
    return false;
  }
}

namespace {

std::unique_ptr<JobOutput> Open(pappl_job_t *job, pappl_device_t *device, std::string *error) {
  pappl_printer_t *printer = papplJobGetPrinter(job);
  DeviceTarget target;
  // The URI is checked again for every job: a printer loaded from the state
  // may name a folder the server no longer allows.
  if (!ResolveDeviceUri(papplPrinterGetDeviceURI(printer), CurrentDevicePolicy(), &target, error))
    return nullptr;
  // If an output's Open() fails, its destructor undoes what was done so far, such as a turn taken
  // or a folder opened.
  switch (target.kind) {
  case DeviceKind::Folder: {
    auto output = std::make_unique<FolderOutput>();
    if (!output->Open(job, target, error))
      return nullptr;
    return output;
  }
  case DeviceKind::CharacterDevice: {
    auto output = std::make_unique<CharacterDeviceOutput>();
    if (!output->Open(job, target, error))
      return nullptr;
    return output;
  }
  case DeviceKind::Socket: {
    auto output = std::make_unique<SocketOutput>();
    if (!output->Open(job, target, error))
      return nullptr;
    return output;
  }
  case DeviceKind::Usb:
    // Only this kind uses PAPPL's device, so only here does a null one matter.
    if (!device) {
      *error = "The printer's USB device is not open.";
      return nullptr;
    }
    {
      auto output = std::make_unique<PapplDeviceOutput>(device);
      if (!output->Open(job, papplPrinterGetDeviceURI(printer), error))
        return nullptr;
      return output;
    }
  }
  *error = "The printer's device is not supported.";
  return nullptr;
}

} // namespace

std::unique_ptr<JobOutput> OpenJobOutput(pappl_job_t *job, pappl_device_t *device,
                                         std::string *error) noexcept {
  try {
    // Building the output allocates strings and objects; what they throw ends here as a null
    // result with a reason.
    return Open(job, device, error);
  } catch (...) {
    *error = kOutOfMemory;
    return nullptr;
  }
}

} // namespace inkband::papp

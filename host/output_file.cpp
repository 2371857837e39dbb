// Output files: a temporary file renamed into place, or the target in place
// when it is not a regular file.
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace inkband::host {
namespace {

// The names a fatal signal's handler removes: temporary files not yet
// committed and folders not yet kept. Entries are pushed once and never
// freed or reused, so that a handler, on whichever thread it runs, reads only
// whole names; an entry leaves the handler's reach by its kind becoming
// kRemoved.
enum : int { kRemoved = 0, kFile = 1, kFolder = 2 };

struct Registered {
  std::atomic<int> kind{kRemoved};
  Registered *next = nullptr;
  char *name = nullptr;
};

std::atomic<Registered *> g_registered{nullptr};

static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<Registered *>::is_always_lock_free,
              "the signal handler reads the registry without locks");

Registered *Register(const std::string &name, int kind) {
  auto *entry = new Registered;
  entry->name = new char[name.size() + 1];
  std::memcpy(entry->name, name.c_str(), name.size() + 1);
  entry->kind.store(kind, std::memory_order_relaxed);
  entry->next = g_registered.load(std::memory_order_relaxed);
  while (!g_registered.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                             std::memory_order_relaxed)) {
  }
  return entry;
}

void Unregister(void **entry) {
  if (*entry)
    static_cast<Registered *>(*entry)->kind.store(kRemoved, std::memory_order_release);
  *entry = nullptr;
}

void RemoveRegistered(int kind) {
  for (Registered *r = g_registered.load(std::memory_order_acquire); r; r = r->next)
    if (r->kind.load(std::memory_order_acquire) == kind)
      (void)(kind == kFile ? unlink(r->name) : rmdir(r->name));
}

extern "C" void RemoveTemporariesAndDie(int signal) {
  const int saved = errno;
  // The files first: a folder is removed only when nothing is left in it.
  RemoveRegistered(kFile);
  RemoveRegistered(kFolder);
  errno = saved;
  // SA_RESETHAND gave the signal its default action back; raised again, it
  // is blocked until this handler returns, then ends the process as it would
  // have without the handler.
  raise(signal);
}

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGABRT};

// Twelve letters and digits: a name nobody else picks.
std::string RandomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long mix = static_cast<unsigned long long>(
                                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             (static_cast<unsigned long long>(getpid()) << 32) ^
                             (counter++ * 0x9E3779B97F4A7C15ull);
    for (unsigned char &b : bytes) {
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string suffix;
  for (const unsigned char b : bytes)
    suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

// The name a link chain ends in when its last link leads nowhere yet:
// "out.prn -> jobs/today.prn" gives jobs/today.prn, relative to the link's
// folder. ELOOP after 40 links, as the system counts.
bool EndOfLinks(const std::string &path, std::string *end, int *err) {
  std::string at = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *end = at;
      return true;
    }
    char buf[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), buf, sizeof buf - 1);
    if (n < 0) {
      *err = errno;
      return false;
    }
    const std::string next(buf, static_cast<size_t>(n));
    const size_t slash = at.find_last_of('/');
    at = next.front() == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
  }
  *err = ELOOP;
  return false;
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Failed(const char *what, int err, std::string *error) {
  *error = path_ + ": " + what + ": " + std::strerror(err);
  Abandon();
  return false;
}

bool OutputFile::Open(const std::string &path, std::string *error) {
  Abandon();
  path_ = path == "-" ? "standard output" : path;
  target_ = path;
  if (path == "-") {
    stream_ = stdout;
    ownsStream_ = false;
    return true;
  }

  // What the name leads to, links followed: a device, FIFO or socket (also
  // behind a link such as /dev/stdout) is written as it is, never truncated
  // first; a regular file is replaced, a link's target rather than the link.
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  const int statError = errno;
  if (exists && S_ISDIR(st.st_mode))
    return Failed("cannot write", EISDIR, error);
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      return Failed("cannot open", errno, error);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
      const int err = errno;
      close(fd);
      return Failed("cannot open", err, error);
    }
    ownsStream_ = true;
    return true;
  }
  if (exists) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
      target_ = resolved;
  } else if (statError == ENOENT || statError == ELOOP) {
    // A link to a name that does not exist yet: the file is made where the
    // link leads, and the link stays.
    int err = 0;
    if (!EndOfLinks(path, &target_, &err))
      return Failed("cannot create", err, error);
  }
  // An existing file the user may not write is not replaced behind its back.
  if (exists && access(target_.c_str(), W_OK) != 0)
    return Failed("cannot write", errno, error);

  // The name is registered before the file exists, so that a signal between
  // the two leaves nothing behind.
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    const std::string temp = FolderOf(target_) + "/." + NameOf(target_) + "." + RandomSuffix();
    registered_ = Register(temp, kFile);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      temp_ = temp;
      break;
    }
    const int err = errno;
    Unregister(&registered_);
    if (err != EEXIST || attempt >= 100)
      return Failed("cannot create", err, error);
  }
  if (fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0) {
    const int err = errno;
    close(fd);
    return Failed("cannot create", err, error);
  }
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    const int err = errno;
    close(fd);
    return Failed("cannot create", err, error);
  }
  ownsStream_ = true;
  return true;
}

bool OutputFile::Write(std::span<const uint8_t> bytes, std::string *error) {
  if (!stream_) {
    *error = path_ + ": not open";
    return false;
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
    return Failed("cannot write", errno ? errno : EIO, error);
  return true;
}

bool OutputFile::Close(std::string *error) {
  if (!stream_) {
    *error = path_ + ": not open";
    return false;
  }
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_))
    return Failed("cannot write", errno ? errno : EIO, error);
  if (ownsStream_) {
    std::FILE *f = stream_;
    stream_ = nullptr;
    if (std::fclose(f) != 0)
      return Failed("cannot write", errno, error);
  }
  stream_ = nullptr;
  closed_ = true;
  return true;
}

bool OutputFile::Commit(std::string *error) {
  if (!closed_ && !Close(error))
    return false;
  if (!temp_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
      return Failed("cannot replace", errno, error);
    Unregister(&registered_);
    temp_.clear();
  }
  return true;
}

void OutputFile::Abandon() {
  closed_ = false;
  if (stream_ && ownsStream_)
    std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  Unregister(&registered_);
}

NewFolder::~NewFolder() {
  if (registered_)
    rmdir(path_.c_str()); // only when empty: a folder with files keeps them
  Unregister(&registered_);
}

bool NewFolder::Make(const std::string &path, std::string *error) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return true;
    *error = path + ": exists and is not a folder";
    return false;
  }
  path_ = path;
  registered_ = Register(path, kFolder);
  if (mkdir(path.c_str(), 0777) != 0) {
    const int err = errno;
    Unregister(&registered_);
    *error = path + ": cannot create folder: " + std::strerror(err);
    return false;
  }
  return true;
}

void NewFolder::Keep() { Unregister(&registered_); }

int OpenUnnamedFile(const std::string &folder, std::string *error) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0)
    return fd;
  // A file system without O_TMPFILE: a named file, unlinked as soon as it
  // exists (and by the signal handler should a signal come between).
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "/.inkband-" + RandomSuffix();
    void *entry = Register(name, kFile);
    fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    const int err = errno;
    if (fd >= 0)
      unlink(name.c_str());
    Unregister(&entry);
    if (fd >= 0)
      return fd;
    if (err != EEXIST) {
      *error = folder + ": cannot create a temporary file: " + std::strerror(err);
      return -1;
    }
  }
  *error = folder + ": cannot create a temporary file: " + std::strerror(EEXIST);
  return -1;
}

void RemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndDie;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals)
    sigaddset(&action.sa_mask, signal);
  for (const int signal : kEndingSignals) {
    struct sigaction old {};
    // A signal the caller ignores (nohup's SIGHUP) stays ignored.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(signal, &action, nullptr);
  }
}

bool WriteWholeFile(const std::string &path, std::span<const uint8_t> bytes, std::string *error) {
  OutputFile out;
  return out.Open(path, error) && out.Write(bytes, error) && out.Commit(error);
}

bool FlushStandardOutput(std::string *error) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    *error = std::string("standard output: ") + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

} // namespace inkband::host

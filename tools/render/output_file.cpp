// Output files: a temporary file renamed into place, or the target in place
// when it is not a regular file.
#include "render/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace inkband::render {
namespace {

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
  }
  // An existing file the user may not write is not replaced behind its back.
  if (exists && access(target_.c_str(), W_OK) != 0)
    return Failed("cannot write", errno, error);

  std::string temp = FolderOf(target_) + "/." + NameOf(target_) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return Failed("cannot create", errno, error);
  temp_ = temp;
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

} // namespace inkband::render

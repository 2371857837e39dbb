// Standard input spooled to a private temporary file.
#include "cli/standard_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/output_file.h"

namespace inkband::cli {

// Copies standard input into an unnamed temporary file and rewrites messages that mention it.
// Spool opens the file and sets its path, then copies in chunks of up to 64 KiB. Path and
// ChildPath name it through the open descriptor, so they serve only while the object lives.
// AsStandardInput turns that path back into words in a message.
SpooledInput::~SpooledInput() {
  if (fd_ >= 0)
    close(fd_);
}

bool SpooledInput::Spool(int fd, uint64_t limit, std::string *error) {
  const char *tmp = std::getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (fd_ < 0 && (fd_ = host::OpenUnnamedFile(folder, error)) < 0) {
    *error = "standard input: cannot spool it: " + *error;
    return false;
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got == 0)
      return true;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      *error = std::string("standard input: cannot read: ") + std::strerror(errno);
      return false;
    }
    // Checked before the chunk is written, so the file does not grow past limit; exactly limit
    // bytes still pass. A limit of 4 GiB is shown as 4096 MiB.
    if (size_ + static_cast<uint64_t>(got) > limit) {
      *error = "standard input: more than " + std::to_string(limit >> 20) +
               " MiB, more than an image of the largest page takes; print it from a file";
      return false;
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = write(fd_, buffer.data() + put, static_cast<size_t>(got - put));
      if (n < 0 && errno == EINTR)
        continue;
      // A write of 0 bytes sets no errno, so it is reported as a full disk.
      if (n <= 0) {
        *error = "standard input: cannot spool it to " + folder + ": " +
                 std::strerror(n < 0 ? errno : ENOSPC);
        return false;
      }
      put += n;
    }
    size_ += static_cast<uint64_t>(got);
  }
}

std::string SpooledInput::ChildPath() const {
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

std::string AsStandardInput(std::string text, const std::string &spooledPath) {
  if (spooledPath.empty())
    return text;
  for (size_t at = 0; (at = text.find(spooledPath, at)) != std::string::npos;) {
    // /proc/self/fd/5 is not /proc/self/fd/51.
    const size_t end = at + spooledPath.size();
    if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      at = end;
      continue;
    }
    text.replace(at, spooledPath.size(), "standard input");
    // The length of "standard input", so the search goes on behind the new words.
    at += 14;
  }
  return text;
}

} // namespace inkband::cli

// Buffered stream output and page recording.
#include "stream_output.h"

#include <cups/cups.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace inkband::filter {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// A pipe that polls writable takes this much without blocking.
constexpr size_t kAtomicWrite = PIPE_BUF;

constexpr int kPollMilliseconds = 200;

} // namespace

StreamOutput::StreamOutput(int fd, const std::atomic<bool> *cancelled)
    : fd_(fd), cancelled_(cancelled) {
  buffer_.reserve(kBufferSize);
}

// Writes all of bytes, retrying after signals; false with errno set. With a
// cancel flag, waits in poll (never in write). Once the job is cancelled the
// rest of the stream still goes out while the reader takes it, so the printer
// gets whole commands and the page's end; a reader that has stopped costs the
// job at most kCancelledStalls waits in all.
bool StreamOutput::WriteAll(int fd, const uint8_t *bytes, size_t len) {
  while (len > 0) {
    size_t chunk = len;
    if (cancelled_) {
      if (*cancelled_ && cancelledStalls_ >= kCancelledStalls) {
        errno = ECANCELED;
        return false;
      }
      pollfd ready{fd, POLLOUT, 0};
      const int r = poll(&ready, 1, kPollMilliseconds);
      if (r < 0 && errno != EINTR)
        return false;
      if (r == 0 && *cancelled_)
        ++cancelledStalls_;
      if (r <= 0)
        continue;
      chunk = std::min(len, kAtomicWrite);
    }
    const ssize_t n = write(fd, bytes, chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      return false;
    }
    bytes += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

StreamOutput::~StreamOutput() { StopRecording(); }

bool StreamOutput::Fail(const char *what) {
  error_ = std::string(what) + ": " + std::strerror(errno);
  return false;
}

bool StreamOutput::Send(const uint8_t *bytes, size_t len) {
  if (buffer_.size() + len > kBufferSize && !Flush())
    return false;
  if (len >= kBufferSize)
    return WriteAll(fd_, bytes, len) || Fail("cannot write the printer stream");
  buffer_.insert(buffer_.end(), bytes, bytes + len);
  return true;
}

bool StreamOutput::Write(std::span<const uint8_t> bytes) {
  if (recording_ >= 0 && !WriteAll(recording_, bytes.data(), bytes.size()))
    return Fail("cannot keep the page for its copies");
  return Send(bytes.data(), bytes.size());
}

bool StreamOutput::Flush() {
  const bool ok = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok || Fail("cannot write the printer stream");
}

bool StreamOutput::StartRecording() {
  StopRecording();
  char path[1024];
  recording_ = cupsTempFd(path, sizeof path);
  if (recording_ < 0)
    return Fail("cannot create a temporary file");
  unlink(path);
  return true;
}

bool StreamOutput::Replay() {
  if (recording_ < 0 || lseek(recording_, 0, SEEK_SET) != 0)
    return Fail("no page kept for its copies");
  std::vector<uint8_t> block(kBufferSize);
  for (;;) {
    const ssize_t n = read(recording_, block.data(), block.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return Fail("cannot read the page kept for its copies");
    if (n == 0)
      break;
    if (!Send(block.data(), static_cast<size_t>(n)))
      return false;
  }
  return lseek(recording_, 0, SEEK_END) >= 0 || Fail("cannot keep the page for its copies");
}

void StreamOutput::StopRecording() {
  if (recording_ >= 0)
    close(recording_);
  recording_ = -1;
}

} // namespace inkband::filter

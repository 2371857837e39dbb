#include "raster_pipe_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace inkband::filter {

namespace {

// How long a wait lasts before it looks at the cancel and stop flags again.
constexpr std::chrono::milliseconds kWaitStep{100};
constexpr int kPollMilliseconds = 100;

} // namespace

std::unique_ptr<PipeReadAhead> PipeReadAhead::Start(int fd, const std::atomic<bool> &cancelled) {
  // A page-aligned ring keeps each byte at the same offset in its page as
  // in the pipe's pages: the kernel's copy out of the pipe then runs at full
  // speed (this CPU's rep movsb slows to a crawl when the destination lies
  // a few bytes past the source modulo 4096).
  Ring ring(static_cast<uint8_t *>(std::aligned_alloc(4096, kCapacity)), std::free);
  if (!ring)
    return nullptr;
  // With its default 64 KiB a pipe wakes its reader and its writer every
  // 16 pages; a larger pipe halves the time the bytes take through it. Not
  // allowed (the user's pipes already hold their share), it stays as it is.
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    const int size = fcntl(fd, F_GETPIPE_SZ);
    if (size > 0 && static_cast<size_t>(size) < kMaxRead)
      (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kMaxRead));
  }
  try {
    return std::unique_ptr<PipeReadAhead>(new PipeReadAhead(fd, cancelled, std::move(ring)));
  } catch (const std::system_error &) { // no thread
    return nullptr;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

PipeReadAhead::PipeReadAhead(int fd, const std::atomic<bool> &cancelled, Ring &&ring)
    : fd_(fd), cancelled_(cancelled), ring_(std::move(ring)) {
  reader_ = std::thread([this] { ReadAhead(); });
}

PipeReadAhead::~PipeReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  drained_.notify_all();
  if (reader_.joinable())
    reader_.join();
}

void PipeReadAhead::ReadAhead() {
  for (;;) {
    size_t tail = 0, room = 0;
    {
      std::unique_lock lock(mutex_);
      while (count_ == kCapacity && !stop_ && !cancelled_)
        drained_.wait_for(lock, kWaitStep);
      if (stop_ || cancelled_)
        return;
      tail = (head_ + count_) % kCapacity;
      room = std::min({kCapacity - count_, kCapacity - tail, kMaxRead});
    }
    // A read that blocks could not see the stop flag.
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, kPollMilliseconds);
    if (polled == 0 || (polled < 0 && errno == EINTR))
      continue;
    const ssize_t n = polled < 0 ? -1 : read(fd_, ring_.get() + tail, room);
    const int error = n < 0 ? errno : 0;
    if (n < 0 && (error == EINTR || error == EAGAIN))
      continue;
    {
      std::lock_guard lock(mutex_);
      if (n > 0)
        count_ += static_cast<size_t>(n);
      else if (n == 0)
        ended_ = true;
      else
        error_ = error;
    }
    filled_.notify_one();
    if (n <= 0)
      return;
  }
}

ssize_t PipeReadAhead::Read(uint8_t *into, size_t length, int *error) {
  if (length == 0)
    return 0;
  std::unique_lock lock(mutex_);
  while (count_ == 0 && !ended_ && error_ == 0 && !cancelled_)
    filled_.wait_for(lock, kWaitStep);
  if (count_ == 0) {
    if (error_ == 0)
      return 0;
    *error = error_;
    return -1;
  }
  // The reader fills only the free part of the ring: these bytes are ours
  // until head_ moves past them.
  const size_t head = head_, n = std::min(length, count_);
  lock.unlock();
  const size_t first = std::min(n, kCapacity - head);
  std::memcpy(into, ring_.get() + head, first);
  std::memcpy(into + first, ring_.get(), n - first);
  lock.lock();
  head_ = (head_ + n) % kCapacity;
  count_ -= n;
  lock.unlock();
  drained_.notify_one();
  return static_cast<ssize_t>(n);
}

} // namespace inkband::filter

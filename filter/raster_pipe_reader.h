// Raster input from a pipe, read ahead on a thread of its own.
//
// libcups asks for an uncompressed page one row a call, and a pipe gives at
// most what its buffer holds (64 KiB by default) a read: read on the thread
// that also hands the bands to the renderer, the pipe was the filter's
// slowest stage by far, and the program writing into it waited on every
// row. Here one thread reads the pipe in large reads into a bounded ring as
// fast as the writer fills it, and the callback libcups reads through takes
// its bytes from the ring, with the results read(2) would have given.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace inkband::filter {

class PipeReadAhead {
public:
  // Bytes read ahead at most, and read from the pipe at a time.
  static constexpr size_t kCapacity = size_t{4} << 20;
  static constexpr size_t kMaxRead = size_t{1} << 20;

  // Starts reading fd (which stays the caller's) ahead; null when the ring
  // or the thread cannot be made. `cancelled` ends the reading and every
  // wait for input.
  [[nodiscard]] static std::unique_ptr<PipeReadAhead> Start(int fd,
                                                            const std::atomic<bool> &cancelled);
  ~PipeReadAhead();
  PipeReadAhead(const PipeReadAhead &) = delete;
  PipeReadAhead &operator=(const PipeReadAhead &) = delete;

  // As read(2) on the pipe: waits for at least one byte, then gives up to
  // `length`. 0 at the end of the input, or when the job is cancelled while
  // it waits; -1 once the bytes before a failed read are taken, with that
  // read's errno in *error.
  ssize_t Read(uint8_t *into, size_t length, int *error);

private:
  using Ring = std::unique_ptr<uint8_t, void (*)(void *)>;
  PipeReadAhead(int fd, const std::atomic<bool> &cancelled, Ring &&ring);
  void ReadAhead();

  int fd_;
  const std::atomic<bool> &cancelled_;
  Ring ring_;
  std::mutex mutex_;
  std::condition_variable filled_, drained_;
  size_t head_ = 0;  // ring offset of the next byte to give
  size_t count_ = 0; // bytes in the ring
  bool ended_ = false;
  int error_ = 0;
  bool stop_ = false;
  std::thread reader_;
};

} // namespace inkband::filter

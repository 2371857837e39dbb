// Buffers placed against an inaccessible page, so a read or write one byte
// past the end (or before the start) faults at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace inkband::test {

class GuardedBuffer {
public:
  enum class Guard { After, Before };
  // size bytes whose last byte (Guard::After) or first byte (Guard::Before)
  // touches a PROT_NONE page.
  explicit GuardedBuffer(size_t size, Guard guard = Guard::After);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer &) = delete;
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;

  uint8_t *data() { return data_; }
  size_t size() const { return size_; }
  std::span<uint8_t> span() { return {data_, size_}; }

private:
  uint8_t *map_ = nullptr;
  size_t mapLen_ = 0;
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

} // namespace inkband::test

// An OutputInstance built by hand through MemAlloc, with just the blocks the
// output chain and band emission use, for testing those parts directly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/instance.h"

namespace inkband::test {

class HandInstance {
public:
  HandInstance(int planeCount, int bandHeight);
  ~HandInstance(); // releases every block, overflow nodes included
  HandInstance(const HandInstance &) = delete;
  HandInstance &operator=(const HandInstance &) = delete;

  OutputInstance *operator->() { return instance_; }
  OutputInstance *get() { return instance_; }
  BufferNode *head() { return &instance_->chainHead; }

  // Stores a coded row in a plane's slot and marks the plane.
  void SetRow(int plane, int row, std::initializer_list<uint8_t> coded);
  void SetRow(int plane, int row, const std::vector<uint8_t> &coded);
  // Fills the head node with n filler bytes, as if earlier units had been written.
  void Fill(int32_t n);

  // The chain as it stands within a call (walking the next handles).
  [[nodiscard]] std::vector<std::vector<uint8_t>> Nodes() const;
  [[nodiscard]] std::vector<uint8_t> Bytes() const; // all nodes concatenated
  [[nodiscard]] std::vector<uint8_t> BytesAfter(int32_t skip) const;

private:
  MemHandle handle_ = nullptr;
  OutputInstance *instance_ = nullptr;
};

} // namespace inkband::test

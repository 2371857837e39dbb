// An OutputInstance built by hand for chain and band tests.
#include "support/hand_instance.h"

#include <cstdlib>
#include <cstring>

#include "core/mem_handle.h"
#include "job/band_emission.h"
#include "output/buffer_chain.h"

namespace inkband::test {

HandInstance::HandInstance(int planeCount, int bandHeight) {
  handle_ = MemAlloc(sizeof(OutputInstance));
  instance_ = LockAs<OutputInstance>(handle_);
  if (instance_ == nullptr)
    std::abort();
  instance_->planeCount = static_cast<int16_t>(planeCount);
  instance_->bandHeight = static_cast<int16_t>(bandHeight);
  instance_->colorSetPending = true;
  instance_->chunkArray = MemAlloc(kInitialChunkEntries * sizeof(ChunkEntry));
  instance_->chunkCapacity = kInitialChunkEntries;
  instance_->chainHead.buffer = MemAlloc(kNodeBufferBytes);
  for (int p = 0; p < planeCount; ++p)
    instance_->planeBand[p].bandBuffer = MemAlloc(kBandBufferBytes);
  // The plane buffers are allocated before this call. The constructor sets no rowPtr itself, and
  // SetRow copies through those pointers.
  LockBandRows(instance_);
  ResetChain(instance_);
}

HandInstance::~HandInstance() {
  // Overflow nodes go first, while chainHead still holds the handle that leads to them. The
  // instance block goes last, because the other handles are stored inside it.
  ReleaseOverflow(instance_);
  MemFree(&instance_->chainHead.buffer);
  MemFree(&instance_->chunkArray);
  for (PlaneBand &band : instance_->planeBand)
    MemFree(&band.bandBuffer);
  MemFree(&handle_);
}

void HandInstance::SetRow(int plane, int row, std::initializer_list<uint8_t> coded) {
  SetRow(plane, row, std::vector<uint8_t>(coded));
}

void HandInstance::SetRow(int plane, int row, const std::vector<uint8_t> &coded) {
  PlaneBand &band = instance_->planeBand[plane];
  // The caller keeps coded within the row's slot and its size within int16_t. An empty row stores
  // length 0 but still marks the plane as having data.
  std::memcpy(band.rowPtr[row], coded.data(), coded.size());
  band.rowLen[row] = static_cast<int16_t>(coded.size());
  instance_->planeHasData[plane] = true;
}

void HandInstance::Fill(int32_t n) {
  BufferNode &head = instance_->chainHead;
  // n must fit in the room left after the head's cursor, since no new node is started here.
  std::memset(head.cursor, 0xEE, static_cast<size_t>(n));
  head.cursor += n;
}

std::vector<std::vector<uint8_t>> HandInstance::Nodes() const {
  std::vector<std::vector<uint8_t>> nodes;
  nodes.emplace_back(instance_->chainHead.start, instance_->chainHead.cursor);
  // The head is part of the instance and is read directly; later nodes are reached by handle. Each
  // gives only start to cursor, the bytes written so far.
  for (MemHandle h = instance_->chainHead.next; h != nullptr;) {
    const auto *n = LockAs<BufferNode>(h);
    nodes.emplace_back(n->start, n->cursor);
    h = n->next;
  }
  return nodes;
}

std::vector<uint8_t> HandInstance::Bytes() const { return BytesAfter(0); }

std::vector<uint8_t> HandInstance::BytesAfter(int32_t skip) const {
  std::vector<uint8_t> all;
  for (const auto &node : Nodes())
    all.insert(all.end(), node.begin(), node.end());
  // skip may not exceed the chain's total. After Fill(100) and 20 more bytes, BytesAfter(100)
  // returns just those 20.
  all.erase(all.begin(), all.begin() + skip);
  return all;
}

} // namespace inkband::test

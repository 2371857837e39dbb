// The skip command: the count of blank bands, high byte first, split into
// pieces of at most 0x7FFF. The room asked before each piece decides where
// the output splits into chunks, so it is part of what the host sees:
//
//   piece of 0x7FFF while more follow   14 (the piece and the next one)
//   lone or last piece                   7
#include "commands/skip_command.h"

#include <cstring>

#include "core/byte_order.h"
#include "output/buffer_chain.h"
#include "tables/command_strings.h"

namespace inkband {

uint16_t EmitSkipCommand(int16_t count, uint8_t *at) {
  if (count <= 0)
    return 0;
  std::memcpy(at, kSkipHead.data(), kSkipHead.size());
  WriteBe16(at + kSkipHead.size(), static_cast<uint16_t>(count));
  return kSkipBytes;
}

BufferNode *EmitLineSkip(int32_t count, BufferNode *node) {
  const bool several = count > kMaxSkipCount;
  while (count > kMaxSkipCount) {
    node = EnsureRoom(node, kSkipPairReserve);
    if (node == nullptr)
      return nullptr;
    node->cursor += EmitSkipCommand(kMaxSkipCount, node->cursor);
    count -= kMaxSkipCount;
  }
  if (!several) {
    node = EnsureRoom(node, kSkipBytes);
    if (node == nullptr)
      return nullptr;
  }
  node->cursor += EmitSkipCommand(static_cast<int16_t>(count), node->cursor);
  return node;
}

} // namespace inkband

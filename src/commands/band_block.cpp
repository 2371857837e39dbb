// The band block: its head and a length low byte first, then every row of
// the band with its 0x80 terminator; a band whose rows are all empty is a
// head of length 0. The head asks the chain for 5 bytes of room and each row
// for rowLen + 1, so a block may run on into further nodes, its length
// staying in the node that holds its head.
#include "commands/band_block.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/internal_assert.h"
#include "kernels/copy_bytes.h"
#include "output/buffer_chain.h"
#include "tables/command_strings.h"

namespace inkband {

BufferNode *EmitPlaneBlock(int16_t bandHeight, const PlaneBand *band, BufferNode *node) {
  node = EnsureRoom(node, kBandBlockHeadBytes);
  if (node == nullptr)
    return nullptr;
  std::memcpy(node->cursor, kBandBlockHead.data(), kBandBlockHead.size());
  uint8_t *length = node->cursor + kBandBlockHead.size();
  node->cursor += kBandBlockHeadBytes;

  bool empty = true;
  for (int k = 0; k < bandHeight; ++k)
    empty = empty && band->rowLen[k] == 0;
  if (empty) {
    WriteLe16(length, 0);
    return node;
  }

  uint16_t total = 0;
  for (int k = 0; k < bandHeight; ++k) {
    const int32_t rowLen = band->rowLen[k];
    INKBAND_ASSERT(rowLen >= 0 && rowLen <= kMaxCodedRow);
    node = EnsureRoom(node, rowLen + 1);
    if (node == nullptr)
      return nullptr;
    if (rowLen > 0) // rows land at any offset: a copy whose speed does not depend on it
      CopyBytes(node->cursor, band->rowPtr[k], static_cast<size_t>(rowLen));
    node->cursor[rowLen] = kRowTerminator;
    node->cursor += rowLen + 1;
    total = static_cast<uint16_t>(total + rowLen + 1);
  }
  WriteLe16(length, total);
  return node;
}

} // namespace inkband

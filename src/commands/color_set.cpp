// The colour-set command, written once per page ahead of its first band with
// data.
#include "commands/color_set.h"

#include <cstring>

#include "output/buffer_chain.h"
#include "tables/command_strings.h"

namespace inkband {

BufferNode *EmitColorSet(int16_t planeCount, BufferNode *node) {
  const ColorSetCommand &set = ColorSetFor(planeCount);
  node = EnsureRoom(node, set.reserve);
  if (node == nullptr)
    return nullptr;
  std::memcpy(node->cursor, set.bytes.data(), set.size);
  node->cursor += set.size;
  return node;
}

} // namespace inkband

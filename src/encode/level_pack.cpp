// Placeholder until the level packers land.
#include "encode/level_pack.h"
namespace inkband {
uint16_t PackFiveLevel(uint8_t *, const uint8_t *, int16_t, const OutputInstance *,
                       const EdgeBytes *, int16_t) {
  return 0;
}
uint16_t PackSixLevel(uint8_t *, const uint8_t *, int16_t, const OutputInstance *,
                      const EdgeBytes *, int16_t) {
  return 0;
}
LevelPacker LevelPackerFor(int16_t) { return nullptr; }
} // namespace inkband

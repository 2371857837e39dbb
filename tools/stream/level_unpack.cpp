// Placeholder until the level unpackers land.
#include "stream/decode.h"
namespace inkband::stream {
void UnpackFiveLevelGroup(uint8_t, uint8_t, uint8_t out[3]) { out[0] = out[1] = out[2] = 0; }
void UnpackSixLevelGroup(uint8_t, uint8_t, uint8_t out[3]) { out[0] = out[1] = out[2] = 0; }
std::vector<uint8_t> UnpackLevels(std::span<const uint8_t>, int) { return {}; }
} // namespace inkband::stream

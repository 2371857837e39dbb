// The inverse of the five- and six-level packers, worked out from the code
// rules alone (not from the library's tables), so it checks them
// independently. Codes that no valid group produces decode to 0 pixels.
#include "stream/decode.h"

namespace inkband::stream {

namespace {

struct Pair {
  uint8_t a;
  uint8_t b;
};

// A 5-bit five-level pair code back to its two pixels.
Pair FiveLevelPair(int code) {
  if (code < 16)
    return {static_cast<uint8_t>(code / 4), static_cast<uint8_t>(code % 4)};
  if (code < 20)
    return {4, static_cast<uint8_t>(code - 16)};
  if (code == 20)
    return {4, 4};
  if (code >= 24 && code <= 27)
    return {static_cast<uint8_t>(code - 24), 4};
  return {0, 0};
}

// One six-level output byte back to its three pixels.
void SixLevelTriple(uint8_t b, uint8_t px[3]) {
  int lows = b & 0x1F;
  if (lows > 26)
    lows = 0;
  const int t[3] = {lows / 9, lows / 3 % 3, lows % 3};
  for (int k = 0; k < 3; ++k)
    px[k] = static_cast<uint8_t>(3 * (b >> (7 - k) & 1) + t[k]);
}

void StorePixels(const uint8_t px[6], uint8_t out[3]) {
  for (int j = 0; j < 3; ++j)
    out[j] = static_cast<uint8_t>(px[2 * j] << 4 | px[2 * j + 1]);
}

} // namespace

void UnpackFiveLevelGroup(uint8_t b0, uint8_t b1, uint8_t out[3]) {
  const Pair first = FiveLevelPair(b0 >> 3);
  const Pair second = FiveLevelPair(b1 >> 3);
  const uint8_t px[6] = {first.a,  first.b,  static_cast<uint8_t>(b0 & 7),
                         second.a, second.b, static_cast<uint8_t>(b1 & 7)};
  StorePixels(px, out);
}

void UnpackSixLevelGroup(uint8_t b0, uint8_t b1, uint8_t out[3]) {
  uint8_t px[6];
  SixLevelTriple(b0, px);
  SixLevelTriple(b1, px + 3);
  StorePixels(px, out);
}

long FirstInvalidPackedByte(std::span<const uint8_t> packed, int planeType) {
  for (size_t k = 0; k < packed.size(); ++k) {
    const uint8_t b = packed[k];
    bool valid = true;
    if (planeType == INKBAND_CODING_FIVE_LEVEL) {
      const int code = b >> 3;
      valid = (code <= 20 || (code >= 24 && code <= 27)) && (b & 7) <= 4;
    } else if (planeType == INKBAND_CODING_SIX_LEVEL) {
      valid = (b & 0x1F) <= 26;
    }
    if (!valid)
      return static_cast<long>(k);
  }
  return -1;
}

std::vector<uint8_t> UnpackLevels(std::span<const uint8_t> packed, int planeType) {
  if (planeType != INKBAND_CODING_FIVE_LEVEL && planeType != INKBAND_CODING_SIX_LEVEL)
    return {};
  const auto unpack =
      planeType == INKBAND_CODING_FIVE_LEVEL ? UnpackFiveLevelGroup : UnpackSixLevelGroup;
  std::vector<uint8_t> line;
  line.reserve((packed.size() + 1) / 2 * 3);
  for (size_t k = 0; k < packed.size(); k += 2) {
    const uint8_t b1 = k + 1 < packed.size() ? packed[k + 1] : 0;
    uint8_t group[3];
    unpack(packed[k], b1, group);
    line.insert(line.end(), group, group + 3);
  }
  return line;
}

} // namespace inkband::stream

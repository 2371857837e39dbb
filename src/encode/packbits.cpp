// Placeholder until the PackBits coder lands.
#include "encode/packbits.h"
namespace inkband {
uint16_t PackBitsEncode(uint8_t *, const uint8_t *, uint16_t) { return 0; }
uint16_t EncodeZeroRun(uint8_t *, int16_t) { return 0; }
} // namespace inkband

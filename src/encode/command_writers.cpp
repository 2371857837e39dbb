// Placeholder until the page header writers land.
#include "encode/command_writers.h"
namespace inkband {
uint16_t EmitJobHeader(const OutputInstance *, uint8_t *) { return 0; }
uint16_t EmitFeedMode(int16_t, uint8_t *) { return 0; }
} // namespace inkband

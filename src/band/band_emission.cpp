// Placeholder until band emission lands.
#include "band/band_emission.h"
namespace inkband {
BufferNode *EmitBand(OutputInstance *, BufferNode *) { return nullptr; }
BufferNode *EmitLineSkip(int32_t, BufferNode *) { return nullptr; }
BufferNode *EmitColorSet(int16_t, BufferNode *) { return nullptr; }
BufferNode *EmitPlaneBlock(int16_t, PlaneBand *, BufferNode *) { return nullptr; }
uint16_t EmitSkipCommand(int16_t, uint8_t *) { return 0; }
} // namespace inkband

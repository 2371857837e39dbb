// Producing one raster line: its rows into the band, finished bands into
// the output chain, and the chunk list.
#pragma once

#include "core/instance.h"
#include "core/status.h"

namespace inkband {

// The work of OutputProduceTwo once the call order admits it: Ok; Failed
// for a line with a row too long to store (nothing changes then); NoMemory
// when a band could not be emitted.
[[nodiscard]] Status ProduceRasterLine(OutputInstance *instance, const RasterLine *line);

} // namespace inkband

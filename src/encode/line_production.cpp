// Placeholder until line production lands.
#include "interface/operations.h"
namespace inkband {
Status ProduceLine(MemHandle *, const RasterLine *, MemHandle *) { return Status::Failed; }
} // namespace inkband

// Placeholder until job setup lands.
#include "interface/operations.h"
namespace inkband {
Status SetUpJob(MemHandle *, const JobParams *, uint16_t) { return Status::Failed; }
} // namespace inkband

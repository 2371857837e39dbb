// Placeholder until the page end lands.
#include "interface/operations.h"
namespace inkband {
Status EndPage(MemHandle *, MemHandle *, bool) { return Status::Failed; }
Status CompleteCall(MemHandle *) { return Status::Failed; }
} // namespace inkband

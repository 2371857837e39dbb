// Placeholder until page setup lands.
#include "interface/operations.h"
namespace inkband {
Status StartPage(MemHandle *, const JobParams *) { return Status::Failed; }
} // namespace inkband

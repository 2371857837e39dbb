// Page setup (the work of OutputInitPart): the host may change the page's
// parameters, its feed mode among them, between pages.
#include "job/page_setup.h"

#include <cstring>

namespace inkband {

void ResetPage(OutputInstance *instance, const JobParams *params) {
  const uint16_t mode = instance->jobParams.mode;
  std::memcpy(&instance->jobParams, params, sizeof(JobParams));
  instance->jobParams.mode = mode;

  instance->lastInkLine = 0;
  instance->currentLine = 0;
  instance->firstLine = true;
  instance->headerPending = true;
  instance->pendingSkip = 0;
  instance->bandRow = 0;
  for (bool &hasData : instance->planeHasData)
    hasData = false;
  instance->colorSetPending = true;
  instance->feedModeCode = static_cast<int16_t>(instance->jobParams.feedMode);
}

} // namespace inkband

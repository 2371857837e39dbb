// Placeholder until the span search lands.
#include "encode/ink_span.h"
namespace inkband {
Status FindInkSpan(const uint8_t *, int16_t, int16_t *, int16_t *) { return Status::StepFailed; }
Status ByteSpanOf(const uint8_t *, int16_t, int16_t *, int16_t *, EdgeBytes *) {
  return Status::StepFailed;
}
} // namespace inkband

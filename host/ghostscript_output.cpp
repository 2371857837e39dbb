// Ghostscript's standard output as libcups reads it.
#include "host/ghostscript_output.h"

namespace inkband::host {

ssize_t ReadGhostscriptOutput(void *context, unsigned char *buffer, size_t length) {
  auto &out = *static_cast<GhostscriptOutput *>(context);
  ssize_t result = -1;
  // These three states are final: the child is not read again. End is not among them, so a read
  // after it asks the child once more.
  if (out.status == ReadStatus::Cancelled || out.status == ReadStatus::TimedOut ||
      out.status == ReadStatus::Failed) {
    result = out.status == ReadStatus::Failed ? -1 : 0; // it stays so
    out.probe.Read(buffer, length, result);
    return result;
  }
  try {
    size_t got = 0;
    out.status = out.child->Read(buffer, length, &got, &out.budget, out.cancelled);
    switch (out.status) {
    case ReadStatus::Data:
      result = static_cast<ssize_t>(got);
      break;
    case ReadStatus::Cancelled:
    case ReadStatus::TimedOut:
      out.child->Stop();
      // 0 reads as end of data, so only out.status tells a stopped run from a finished one.
      result = 0;
      break;
    case ReadStatus::End:
      result = 0;
      break;
    case ReadStatus::Failed:
      break;
    }
  } catch (...) { // nothing may cross libcups
    // result is still -1 here, since a throw from Read or Stop comes before any assignment to it.
    out.status = ReadStatus::Failed;
  }
  out.probe.Read(buffer, length, result);
  return result;
}

} // namespace inkband::host

// A job's planes as the stream library's ink counter takes them
// (stream/ink_count.h): what the CLI, the CUPS filter and the printer
// application count the ink of their streams with.
#pragma once

#include "engine/plane_layout.h"
#include "stream/ink_count.h"

namespace inkband::host {

[[nodiscard]] inline stream::InkLayout InkLayoutOf(const engine::PlaneLayout &layout) {
  stream::InkLayout out;
  out.bitsPerPixel = layout.bitsPerPixel;
  for (const engine::PlaneSpec &p : layout.planes)
    out.planes.push_back({p.ink, p.levelCount, p.planeType});
  return out;
}

} // namespace inkband::host

// Ghostscript's standard output as libcups reads a raster from it: the
// read callback for cupsRasterOpenIO over a SupervisedChild, with the
// page's time budget and a cancel check. Shared by the hosts that render
// PDF and PostScript through Ghostscript.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>

#include "host/raster_stream_end.h"
#include "host/supervised_child.h"

namespace inkband::host {

struct GhostscriptOutput {
  SupervisedChild *child = nullptr;
  std::function<bool()> cancelled;   // may be empty
  std::chrono::nanoseconds budget{}; // what is left of the page's time
  ReadStatus status = ReadStatus::Data;
  RasterEndProbe probe;
};

// cups_raster_iocb_t; context is a GhostscriptOutput. A cancel or the time
// limit stops Ghostscript here, at once, and reads as the end of the data;
// every later call reads so too. Never throws.
ssize_t ReadGhostscriptOutput(void *context, unsigned char *buffer, size_t length);

} // namespace inkband::host

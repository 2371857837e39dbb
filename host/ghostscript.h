// Ghostscript as the hosts run it to turn PDF and PostScript into raster:
// its command line, its limits, and the reason a run failed, in words for
// the job's user. The run itself is a SupervisedChild (supervised_child.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/supervised_child.h"

namespace inkband::host {

// Enough for a real page at 1200 dpi on a slow machine; a document that
// keeps Ghostscript busier than this is stopped.
inline constexpr int kDefaultGhostscriptSecondsPerPage = 120;
// Ghostscript renders in bands: a few hundred MiB serve any real document.
inline constexpr uint64_t kDefaultGhostscriptMemoryMiB = 2048;
// Below this Ghostscript cannot even load its libraries.
inline constexpr uint64_t kMinGhostscriptMemoryMiB = 16;

struct GhostscriptLimits {
  // The longest Ghostscript may take on one page: time the host waits for
  // its output, so the host's own rendering never counts.
  int secondsPerPage = kDefaultGhostscriptSecondsPerPage;
  uint64_t memoryMiB = kDefaultGhostscriptMemoryMiB; // its address space

  [[nodiscard]] uint64_t MemoryBytes() const { return memoryMiB << 20; }
};

enum class RasterDevice {
  Pwg,  // PWG raster (pwgraster)
  Cups, // CUPS raster v3, uncompressed (cups)
};

// One rendering of a document to raster on standard output.
struct GhostscriptRasterJob {
  std::string input; // the PDF or PostScript file
  RasterDevice device = RasterDevice::Pwg;
  unsigned xdpi = 600;
  unsigned ydpi = 600;
  unsigned width = 0;       // every page in pixels: the document's pages are
  unsigned height = 0;      // fitted to it
  unsigned colorSpace = 19; // cupsColorSpace (19 sRGB, 18 sGray, 6 CMYK, ...)
  unsigned bitsPerColor = 8;
  unsigned firstPage = 1;
  unsigned lastPage = 0; // 0: to the end
};

// The command line, "gs" first. Safe mode (no file access beyond the
// input), PostScript's standard output to standard error so that no
// message ever lands in the raster.
[[nodiscard]] std::vector<std::string> GhostscriptRasterArgs(const GhostscriptRasterJob &job);

// "Ghostscript took longer than 120 s on page 3."
[[nodiscard]] std::string TimeLimitMessage(const GhostscriptLimits &limits, unsigned page);

// "Ghostscript ran out of its memory limit (2048 MiB) on page 3."
[[nodiscard]] std::string MemoryLimitMessage(const GhostscriptLimits &limits, unsigned page);

// Whether a run that ended so came from the memory limit: Ghostscript
// reported memory exhaustion (VMerror, a failed allocation or a library it
// could not map), or it failed or reported an error after its address
// space had reached the limit.
[[nodiscard]] bool RanOutOfMemory(const ChildExit &exit, std::string_view errorOutput,
                                  uint64_t peakAddressSpace, uint64_t limitBytes);

// The last line of Ghostscript's standard error that says something (its
// progress lines left out), "" when none.
[[nodiscard]] std::string LastErrorLine(std::string_view errorOutput);

// The first line of Ghostscript's standard error that reports an error
// ("Error: Couldn't initialise file."), "" when none does: what it says
// about a document it could not open although it exited cleanly.
[[nodiscard]] std::string ReportedError(std::string_view errorOutput);

// Why a run that has ended failed, one sentence for the job's user, "" when
// it rendered every page cleanly. `page` is the page it was working on.
[[nodiscard]] std::string GhostscriptFailure(const ChildExit &exit, std::string_view errorOutput,
                                             uint64_t peakAddressSpace,
                                             const GhostscriptLimits &limits, unsigned page);

} // namespace inkband::host

// Ghostscript's command line and the reading of how it ended.
#include "host/ghostscript.h"

#include <array>

namespace inkband::host {
namespace {

// What Ghostscript and the system write when memory runs out: its own
// error name, the C library's, and the loader's when the limit leaves no
// room for a library.
constexpr std::array<std::string_view, 5> kMemoryMarkers = {
    "VMerror", "Cannot allocate memory", "failed to map segment", "out of memory", "Out of memory"};

// An address space this close to the limit means the limit was reached:
// the allocation that failed is never counted in it.
constexpr uint64_t kNearLimitFraction = 16;

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Progress lines of the raster devices, and Ghostscript's own banner.
bool SaysNothing(std::string_view line) {
  return line.empty() || line.rfind("INFO:", 0) == 0 || line.rfind("DEBUG", 0) == 0;
}

// The last line that says something, or with firstError the first that
// reports an error, trimmed of Ghostscript's indent and asterisks.
std::string LineOf(std::string_view errorOutput, bool firstError) {
  std::string_view last;
  while (!errorOutput.empty()) {
    const size_t end = errorOutput.find('\n');
    std::string_view line = errorOutput.substr(0, end);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '*'))
      line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.remove_suffix(1);
    if (firstError ? Contains(line, "Error") : !SaysNothing(line))
      last = line;
    if (firstError && !last.empty())
      break;
    if (end == std::string_view::npos)
      break;
    errorOutput.remove_prefix(end + 1);
  }
  // One line of a job message: no control characters from the child.
  std::string text(last.substr(0, 200));
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  return text;
}

} // namespace

std::vector<std::string> GhostscriptRasterArgs(const GhostscriptRasterJob &job) {
  std::vector<std::string> args = {
      "gs",
      "-q",
      "-sstdout=%stderr",
      "-dNOPAUSE",
      "-dBATCH",
      "-dSAFER",
      "-dNOINTERPOLATE",
      job.device == RasterDevice::Pwg ? "-sDEVICE=pwgraster" : "-sDEVICE=cups",
      "-r" + std::to_string(job.xdpi) + "x" + std::to_string(job.ydpi),
      "-g" + std::to_string(job.width) + "x" + std::to_string(job.height),
      "-dcupsColorSpace=" + std::to_string(job.colorSpace),
      "-dcupsBitsPerColor=" + std::to_string(job.bitsPerColor),
      "-dFIXEDMEDIA",
      "-dPDFFitPage",
      "-dFirstPage=" + std::to_string(job.firstPage > 0 ? job.firstPage : 1),
  };
  if (job.lastPage > 0)
    args.push_back("-dLastPage=" + std::to_string(job.lastPage));
  args.push_back("-sOutputFile=%stdout");
  // Whatever the file is called, it is the input and never an option.
  args.push_back("--");
  args.push_back(job.input);
  return args;
}

std::string TimeLimitMessage(const GhostscriptLimits &limits, unsigned page) {
  return "Ghostscript took longer than " + std::to_string(limits.secondsPerPage) + " s on page " +
         std::to_string(page) + ".";
}

std::string MemoryLimitMessage(const GhostscriptLimits &limits, unsigned page) {
  return "Ghostscript ran out of its memory limit (" + std::to_string(limits.memoryMiB) +
         " MiB) on page " + std::to_string(page) + ".";
}

bool RanOutOfMemory(const ChildExit &exit, std::string_view errorOutput, uint64_t peakAddressSpace,
                    uint64_t limitBytes) {
  if (limitBytes == 0)
    return false;
  for (std::string_view marker : kMemoryMarkers)
    if (Contains(errorOutput, marker))
      return true;
  const bool atLimit = peakAddressSpace >= limitBytes - limitBytes / kNearLimitFraction;
  return atLimit && (!exit.Succeeded() || Contains(errorOutput, "Error"));
}

std::string LastErrorLine(std::string_view errorOutput) { return LineOf(errorOutput, false); }

std::string ReportedError(std::string_view errorOutput) { return LineOf(errorOutput, true); }

std::string GhostscriptFailure(const ChildExit &exit, std::string_view errorOutput,
                               uint64_t peakAddressSpace, const GhostscriptLimits &limits,
                               unsigned page) {
  if (RanOutOfMemory(exit, errorOutput, peakAddressSpace, limits.MemoryBytes()))
    return MemoryLimitMessage(limits, page);
  if (exit.Succeeded())
    return "";
  const std::string said = LastErrorLine(errorOutput);
  return "Ghostscript could not render page " + std::to_string(page) + " (" + exit.Describe() +
         (said.empty() ? "" : ": " + said) + ").";
}

} // namespace inkband::host

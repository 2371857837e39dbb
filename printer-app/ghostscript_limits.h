// The server options that bound Ghostscript, the PDF renderer:
//
//   ghostscript-seconds-per-page=N  1 .. 86400 (default 120): the longest
//                                   it may take on one page
//   ghostscript-memory-mib=N        16 .. 1048576 (default 2048): its
//                                   address space, in MiB
#pragma once

#include <cups/cups.h>

#include <string>

#include "host/ghostscript.h"

namespace inkband::papp {

inline constexpr const char *kGhostscriptSecondsOption = "ghostscript-seconds-per-page";
inline constexpr const char *kGhostscriptMemoryOption = "ghostscript-memory-mib";

// The limits of the server's -o options, the defaults for those left out.
// False with *error set (one sentence naming the option and its range) for
// a value that is no whole number in range.
[[nodiscard]] bool GhostscriptLimitsFrom(int numOptions, cups_option_t *options,
                                         host::GhostscriptLimits *limits, std::string *error);

} // namespace inkband::papp

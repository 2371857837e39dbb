// The options of inkband print for PDF and PostScript documents: the
// resolution and page size Ghostscript renders at, the page range, and
// Ghostscript's limits.
//
//   --resolution DPI      600 (default) or 1200, as the printer prints
//   --page-size SIZE      a4 (default), letter, or WxHmm (e.g. 100x150mm)
//   --pages RANGE         N, N-M or N- (default every page)
//   --ghostscript-seconds-per-page N   1 .. 86400 (default 120)
//   --ghostscript-memory-mib N         16 .. 1048576 (default 2048)
#pragma once

#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "host/ghostscript.h"

namespace inkband::cli {

struct DocumentOptions {
  unsigned dpi = 600;
  // The page in hundredths of a millimetre.
  unsigned widthHmm = 21000, heightHmm = 29700;
  std::string sizeName = "A4";
  unsigned firstPage = 1;
  unsigned lastPage = 0; // 0: to the end
  host::GhostscriptLimits limits;

  // The page in pixels at dpi, as the printer application counts them.
  [[nodiscard]] unsigned WidthPixels() const;
  [[nodiscard]] unsigned HeightPixels() const;
};

[[nodiscard]] std::vector<OptionSpec> DocumentOptionSpecs();
// False with *error set (naming the option and what it takes) for a value
// that is not one of them.
[[nodiscard]] bool DocumentOptionsFrom(const ParsedArgs &args, DocumentOptions *options,
                                       std::string *error);

} // namespace inkband::cli

// inkband configs: every job configuration of the module's plane table.
#include <cstdio>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "inkband/inkband_config.h"

namespace inkband::cli {

// Prints a table of the job configurations that have planes. For each mode, ClassJobsOf supplies
// the candidate jobs, host::LayoutOf decides which of them have planes, and PrintLayout adds the
// layout's columns to a prefix holding the job's own columns. A second pass adds a four-plane row
// for each mode that has such a layout.
const char kConfigsHelp[] =
    "usage: inkband configs\n"
    "\n"
    "Lists every (mode, media, quality, plane set) combination that has planes,\n"
    "from the module's configuration contract, with the plane count, the inks,\n"
    "each plane's levels and packing, the bits per pixel and the widest line.\n"
    "Media and quality are shown by name and code; either is accepted by\n"
    "--media and --quality. Media 'plain' (0) also stands for every code not\n"
    "listed; quality 'draft' (20) for every quality code other than 0, 5, 10, 15.\n"
    "Packing: 5 five-level, 6 six-level (three bytes into two), - none.\n"
    "\n";

namespace {

// The prefix brings the first four columns already padded. The widths here match the heading that
// RunConfigs prints, so a change to one needs the same change in the other.
void PrintLayout(const char *prefix, const engine::PlaneLayout &layout) {
  const std::string levels = LevelCountsText(layout), packing = PackingText(layout);
  std::printf("%s  %6d  %-8s  %-14s  %-7s  %3d  %6d\n", prefix, layout.PlaneCount(),
              layout.Inks().c_str(), levels.c_str(), packing.c_str(), layout.bitsPerPixel,
              layout.widestLine);
}

} // namespace

int RunConfigs(const std::vector<std::string> &args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, {}, &parsed, &error))
    return Fail("configs", error + " (see inkband configs --help)", kExitUsage);
  if (!parsed.positional.empty())
    return Fail("configs", "takes no arguments", kExitUsage);

  std::printf("mode  media           quality      set  planes  inks      levels          "
              "packing  bpp  widest\n");
  int count = 0;
  for (uint16_t mode : {uint16_t{INKBAND_MODE_FIRST}, uint16_t{INKBAND_MODE_SECOND}})
    for (const ClassJob &job : ClassJobsOf(mode)) {
      engine::PlaneLayout layout;
      // A false result drops the combination from the table and the count; it does not fail the
      // command, and the error text goes unused.
      if (!host::LayoutOf(job.options, &layout, &error))
        continue;
      char mediaLabel[32], qualityLabel[32], prefix[96];
      // The name is looked up by class, while the number in brackets is the code the job carries.
      std::snprintf(mediaLabel, sizeof mediaLabel, "%s (%d)", InkbandMediaName(job.media),
                    job.options.mediaCode);
      std::snprintf(qualityLabel, sizeof qualityLabel, "%s (%d)", InkbandQualityName(job.quality),
                    job.options.qualityCode);
      std::snprintf(prefix, sizeof prefix, "%4u  %-14s  %-11s  %3d", mode, mediaLabel, qualityLabel,
                    job.set);
      PrintLayout(prefix, layout);
      ++count;
    }
  // Printed before the four-plane rows, so they are not part of the count.
  std::printf("%d configurations.\n", count);
  for (uint16_t mode : {uint16_t{INKBAND_MODE_FIRST}, uint16_t{INKBAND_MODE_SECOND}}) {
    // Only mode and fourPlane are set and the rest keeps its defaults. The media and quality
    // labels below are fixed text, not read from this job.
    host::JobOptions o;
    o.mode = mode;
    o.fourPlane = true;
    engine::PlaneLayout layout;
    if (!host::LayoutOf(o, &layout, &error))
      continue;
    char prefix[96];
    // The set column takes text here, in the same width of three as the number above, so the rows
    // stay aligned.
    std::snprintf(prefix, sizeof prefix, "%4u  %-14s  %-11s  %3s", mode, "plain (0)", "photo (0)",
                  "4p");
    PrintLayout(prefix, layout);
  }
  std::printf("(4p: --four-plane, media class 0 and quality class 0, either plane set)\n");
  return kExitOk;
}

} // namespace inkband::cli

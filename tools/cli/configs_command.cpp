// inkband configs: every job configuration of the module's plane table.
#include <cstdio>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "tables/plane_table.h"

namespace inkband::cli {

const char kConfigsHelp[] =
    "usage: inkband configs\n"
    "\n"
    "Lists every (mode, media code, quality code, plane set) combination that\n"
    "has planes, read from the module's own plane table, with the plane count,\n"
    "the inks, each plane's levels and packing, and the bits per pixel.\n"
    "Media class 0 stands for code 0 and every code not listed; quality class 4\n"
    "for every quality code other than 0, 5, 10 and 15 (3 is shown).\n"
    "Packing: 5 five-level, 6 six-level (three bytes into two), - none.\n"
    "\n";

namespace {

// Prints one table row. The caller has already laid out the mode, media, quality and set columns
// in prefix. Levels are joined with commas and packing has one character per plane, both in plane
// order: levels 5, 6, 2 with plane types 1, 2, 0 would give "5,6,2" and "56-".
void PrintLayout(const char *prefix, const render::PlaneLayout &layout) {
  std::string levels, packing;
  for (const render::PlaneSpec &p : layout.planes) {
    if (!levels.empty())
      levels += ',';
    levels += std::to_string(p.levelCount);
    packing += p.planeType == 1 ? '5' : p.planeType == 2 ? '6' : '-';
  }
  std::printf("%s  %6d  %-8s  %-14s  %-7s  %3d\n", prefix, layout.PlaneCount(),
              layout.Inks().c_str(), levels.c_str(), packing.c_str(), layout.bitsPerPixel);
}

} // namespace

int RunConfigs(const std::vector<std::string> &args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, {}, &parsed, &error))
    return Fail("configs", error + " (see inkband configs --help)", kExitUsage);
  if (!parsed.positional.empty())
    return Fail("configs", "takes no arguments", kExitUsage);

  std::printf("mode  media  quality  set  planes  inks      levels          packing  bpp\n");
  int count = 0;
  // Quality is the innermost loop, so the rows of one plane set stay together under their media
  // class.
  for (uint16_t mode : {uint16_t{239}, uint16_t{240}})
    for (int media = 0; media < kMediaClassCount; ++media)
      for (int set = 0; set < kPlaneSetCount; ++set)
        for (int quality = 0; quality < kQualityClassCount; ++quality) {
          host::JobOptions o;
          o.mode = mode;
          // The options take codes, not class indexes, so each index is turned into the one code
          // that represents its class.
          o.mediaCode = kMediaCodeOfClass[static_cast<size_t>(media)];
          o.qualityCode = kQualityCodeOfClass[static_cast<size_t>(quality)];
          o.altPlanes = set == 1;
          render::PlaneLayout layout;
          // A refused combination is one without a row in the table, not an error of the command:
          // it is neither printed nor counted, and the text left in error goes unused.
          if (!host::LayoutOf(o, &layout, &error))
            continue;
          char prefix[64];
          // These widths must match the header line above: 4, 5, 7 and 3 characters with two
          // spaces between them, 25 in all.
          std::snprintf(prefix, sizeof prefix, "%4u  %5d  %7d  %3d", mode, o.mediaCode,
                        o.qualityCode, set);
          PrintLayout(prefix, layout);
          ++count;
        }
  std::printf("%d configurations.\n", count);
  // The four-plane rows come after the total and are not part of it. Their media and quality
  // columns are literal zeros rather than values read from o, and "4p" stands where the set number
  // would be.
  for (uint16_t mode : {uint16_t{239}, uint16_t{240}}) {
    host::JobOptions o;
    o.mode = mode;
    o.fourPlane = true;
    render::PlaneLayout layout;
    if (!host::LayoutOf(o, &layout, &error))
      continue;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%4u  %5d  %7d  %3s", mode, 0, 0, "4p");
    PrintLayout(prefix, layout);
  }
  std::printf("(4p: --four-plane, media class 0 and quality class 0, either plane set)\n");
  return kExitOk;
}

} // namespace inkband::cli

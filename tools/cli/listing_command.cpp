// inkband inspect: a readable listing of a command stream.
#include <cstdio>
#include <map>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/plane_check.h"
#include "stream/stream_parser.h"

namespace inkband::cli {

const char kInspectHelp[] =
    "usage: inkband inspect STREAM [--summary] [job options]\n"
    "\n"
    "Lists the commands of a printer command stream (offset, command,\n"
    "parameters; for band blocks the plane, band number, rows used and bytes),\n"
    "then a summary per page and per plane. Exits with status 1 on a malformed\n"
    "stream, naming the first fault and its byte offset. STREAM '-' reads\n"
    "standard input.\n"
    "\n"
    "  --summary   only the summary\n"
    "\n"
    "The job options are needed only for streams whose plane count the colour\n"
    "set does not tell (the stream itself says band height and colour set).\n"
    "\n";

namespace {

// At most max bytes are shown, then " ..." if more follow: 17 bytes with the default give 16 pairs
// and the dots. The buffer b holds exactly a space, two digits and the terminating zero.
std::string Hex(std::span<const uint8_t> bytes, size_t max = 16) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", bytes[i]);
    s += b;
  }
  if (bytes.size() > max)
    s += " ...";
  return s;
}

// Describes one command for the listing. block is the decoder's record of a band block, or null
// when it has none at that offset, and then only the byte count can be told. colorSet gives the
// ink letter by plane index: plane 1 of "CMYK" is M, and an index past the end of the string shows
// as K.
std::string Parameters(const stream::Command &c, const stream::BandBlockInfo *block,
                       const std::string &colorSet) {
  char buf[160];
  switch (c.kind) {
  case stream::CommandKind::PageHeader:
    return "page header " + Hex(c.params);
  case stream::CommandKind::BandHeight:
    std::snprintf(buf, sizeof buf, "bands of %d rows", c.value());
    return buf;
  case stream::CommandKind::FeedMode:
    std::snprintf(buf, sizeof buf, "feed mode 0x%02X", c.value());
    return buf;
  case stream::CommandKind::ColorSet:
    return "colour set \"" + std::string(c.params.begin(), c.params.end()) + "\"";
  case stream::CommandKind::Skip:
    std::snprintf(buf, sizeof buf, "skip %d blank band%s", c.value(), c.value() == 1 ? "" : "s");
    return buf;
  case stream::CommandKind::BandBlock:
    if (!block) {
      std::snprintf(buf, sizeof buf, "%zu bytes", c.params.size());
      return buf;
    }
    std::snprintf(
        buf, sizeof buf, "plane %d (%c), band %lld, %d rows used, %zu bytes", block->plane,
        static_cast<size_t>(block->plane) < colorSet.size() ? colorSet[block->plane] : 'K',
        static_cast<long long>(block->band), block->rowsUsed, block->length);
    return buf;
  }
  return "";
}

} // namespace

// Reads the stream twice: once as a flat list of commands, once decoded into pages and blocks. The
// two results are joined by byte offset, which lets the listing name the plane and band of a
// block. Bad arguments end with the usage status before the stream is read.
int RunInspect(const std::vector<std::string> &args) {
  std::vector<OptionSpec> specs = JobOptionSpecs();
  specs.push_back({"--summary", false, ""});
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error))
    return Fail("inspect", error + " (see inkband inspect --help)", kExitUsage);
  if (parsed.positional.size() != 1)
    return Fail("inspect", "needs exactly one STREAM (see inkband inspect --help)", kExitUsage);
  host::JobOptions options;
  if (!JobOptionsFrom(parsed, &options, &error))
    return Fail("inspect", error, kExitUsage);
  stream::PlaneLayout decoderLayout;
  bool anyJobOption = false;
  // Asks JobOptionSpecs() rather than specs, so that --summary alone does not count as a job
  // option. Without one, decoderLayout stays at its default and the decoder goes by the stream's
  // own colour set.
  for (const OptionSpec &s : JobOptionSpecs())
    anyJobOption |= parsed.Has(s.name);
  if (anyJobOption) {
    render::PlaneLayout layout;
    if (!JobLayoutOf(options, &layout, &error))
      return Fail("inspect", error);
    decoderLayout = DecoderLayoutOf(layout);
  }

  const std::string &path = parsed.positional[0];
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes, &error))
    return Fail("inspect", error);

  const stream::CommandList commands = stream::ParseCommands(bytes);
  // The listing needs the pages and blocks, not the decoded rows.
  const stream::DecodedStream decoded =
      stream::DecodeStream(bytes, decoderLayout, /*keepRows=*/false);
  // Without a fault this lies one past the end of the stream, so no command offset reaches it and
  // the listing runs to its end.
  const size_t faultAt = decoded.fault ? decoded.fault->offset : bytes.size() + 1;

  // Both maps hold pointers into decoded, which must therefore outlive them and stay unchanged.
  std::map<size_t, const stream::BandBlockInfo *> blocks;
  std::map<size_t, const stream::DecodedPage *> pageAt;
  for (const stream::DecodedPage &page : decoded.pages) {
    pageAt[page.offset] = &page;
    for (const stream::BandBlockInfo &b : page.blocks)
      blocks[b.offset] = &b;
  }

  if (!parsed.Has("--summary")) {
    std::printf("%10s  %-8s  %s\n", "offset", "command", "parameters");
    std::string colorSet;
    for (const stream::Command &c : commands.commands) {
      // Commands at or after the fault are not listed, since the decoder's pages and blocks do not
      // vouch for them.
      if (c.offset >= faultAt)
        break;
      // upper_bound finds the first page that starts after the command, and the one before it is
      // the page the command belongs to. With pages at 0 and 900, a command at 500 takes the
      // colour set of page 0 and one at 900 that of the second page. Before the first page the
      // colour set stays empty.
      if (auto it = pageAt.upper_bound(c.offset); it != pageAt.begin())
        colorSet = std::prev(it)->second->colorSet;
      auto b = blocks.find(c.offset);
      std::printf("%10zu  %-8s  %s\n", c.offset, std::string(stream::CommandName(c.kind)).c_str(),
                  Parameters(c, b == blocks.end() ? nullptr : b->second, colorSet).c_str());
    }
    std::printf("\n");
  }

  std::printf("%zu bytes, %zu page%s\n", bytes.size(), decoded.pages.size(),
              decoded.pages.size() == 1 ? "" : "s");
  for (size_t n = 0; n < decoded.pages.size(); ++n) {
    const stream::DecodedPage &page = decoded.pages[n];
    // A page runs to the start of the next one, and the last page to the fault or the end of the
    // stream. Pages at 0 and 900 in 2000 bytes count 900 and 1100 bytes; with a fault at 1500 the
    // last counts 600.
    const size_t end = n + 1 < decoded.pages.size() ? decoded.pages[n + 1].offset
                       : decoded.fault              ? decoded.fault->offset
                                                    : bytes.size();
    char feed[16] = "none";
    // A negative feed mode means the page has none, and the text stays "none".
    if (page.feedMode >= 0)
      std::snprintf(feed, sizeof feed, "0x%02X", page.feedMode);
    std::printf("page %zu at offset %zu: %zu bytes, bands of %d rows, feed mode %s, colour set "
                "\"%s\", %lld bands (%lld blank, skipped)\n",
                n + 1, page.offset, end - page.offset, page.bandHeight, feed, page.colorSet.c_str(),
                static_cast<long long>(page.bandCount), static_cast<long long>(page.skippedBands));
    // Goes by the page's plane count, not by its blocks, so a plane without any block still gets a
    // line of zeros.
    for (int p = 0; p < page.planeCount; ++p) {
      long long blockCount = 0, rows = 0, coded = 0;
      for (const stream::BandBlockInfo &b : page.blocks)
        if (b.plane == p) {
          ++blockCount;
          rows += b.rowsUsed;
          coded += static_cast<long long>(b.length);
        }
      const char ink = static_cast<size_t>(p) < page.colorSet.size()
                           ? page.colorSet[static_cast<size_t>(p)]
                           : 'K';
      std::printf("  plane %d (%c): %lld band blocks, %lld rows with ink, %lld bytes\n", p, ink,
                  blockCount, rows, coded);
    }
  }
  // The fault is reported last, so that the listing and summary of what came before it are still
  // printed.
  if (decoded.fault)
    return Fail("inspect", path + ": " + decoded.fault->message);
  return kExitOk;
}

} // namespace inkband::cli

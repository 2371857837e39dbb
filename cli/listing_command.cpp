// inkband inspect: a readable listing of a command stream.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/stream_job.h"
#include "host/ink_layout.h"
#include "stream/ink_count.h"
#include "stream/stream_parser.h"

namespace inkband::cli {

// Prints a command stream as text, from its single commands up to the ink of the whole job.
// RunInspect checks the command line, reads the stream and decodes it once; the listing and the
// summary share that result. Only then is a job configuration sought, because the ink count needs
// one and the earlier parts do not. A fault in the stream is therefore reported after the summary
// of what was decoded before it, and ends the run without ink.
const char kInspectHelp[] =
    "usage: inkband inspect STREAM [--summary] [--size WxH] [--drop-volumes SPEC]\n"
    "                       [job options]\n"
    "\n"
    "Lists the commands of a printer command stream (offset, command,\n"
    "parameters; for band blocks the plane, band number, rows used and bytes),\n"
    "then a summary per page and per plane, the stream's job configuration and\n"
    "the ink of each plane per page and for the whole job. Exits with status 1\n"
    "on a malformed stream, naming the first fault and its byte offset, or when\n"
    "the job options given do not fit it. When no job configuration fits the\n"
    "stream, or several that count its ink differently, the listing says so\n"
    "and leaves out the ink. STREAM '-' reads standard input.\n"
    "\n"
    "The stream does not say which planes are packed or how many levels they\n"
    "have; inspect finds the configuration it was printed with (the one whose\n"
    "planes the module codes into exactly these bytes). Job options name one\n"
    "instead; one that does not fit the stream is refused, naming those that do.\n"
    "\n"
    "Ink: each plane's dots by level, and their share of a full-coverage page:\n"
    "the sum over the dots of level / top level, divided by the page's pixels\n"
    "(100% is the top level on every pixel).\n"
    "\n"
    "  --summary             only the summary, configuration and ink\n"
    "  --size WxH            the pages' size in pixels for the shares (default:\n"
    "                        just what the stream inks, as preview draws it)\n"
    "  --drop-volumes SPEC   picolitres of a dot of each level, to add an\n"
    "                        estimate in millilitres: LEVELS:PL,PL,... for\n"
    "                        planes of LEVELS levels (levels 1 to top), several\n"
    "                        joined by '/', e.g. 6:2,4,6,8,10/9:1,2,3,4,5,6,7,8\n"
    "                        (default: none; the stream does not tell them)\n"
    "\n";

namespace {

// Shows at most max bytes and marks a longer run with an ellipsis, so a long parameter block
// cannot flood its line.
std::string Hex(std::span<const uint8_t> bytes, size_t max = 16) {
  std::string s;
  // Room for a space, two hex digits and the closing zero; the first byte goes without the space.
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", bytes[i]);
    s += b;
  }
  if (bytes.size() > max)
    s += " ...";
  return s;
}

// block may be null and is looked at only for band blocks. colorSet is that of the page the
// command belongs to, and turns plane numbers into ink letters.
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
    // A band block the decoder recorded nothing about still gets its line, with just the size of
    // its parameters.
    if (!block) {
      std::snprintf(buf, sizeof buf, "%zu bytes", c.params.size());
      return buf;
    }
    // A plane beyond the colour set's letters is shown as K: with a set of three letters, plane 3
    // prints as K. The cast to size_t sends a negative plane the same way.
    std::snprintf(
        buf, sizeof buf, "plane %d (%c), band %lld, %d rows used, %zu bytes", block->plane,
        static_cast<size_t>(block->plane) < colorSet.size() ? colorSet[block->plane] : 'K',
        static_cast<long long>(block->band), block->rowsUsed, block->length);
    return buf;
  }
  // Reached by kinds without a case above, which list no parameters.
  return "";
}

} // namespace

namespace {

// "12.3456%, 0.00123 ml; dots by level 1-5: 10 20 30 40 50".
std::string PlaneInkText(const stream::PlaneInk &ink, uint64_t pixels,
                         const stream::DropVolumes &volumes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f%%", 100.0 * stream::CoverageOf(ink, pixels));
  std::string s = buf;
  // No value means no estimate for this plane, and the text then goes straight on to the dots.
  if (const std::optional<double> ml = stream::MillilitresOf(ink, volumes)) {
    std::snprintf(buf, sizeof buf, ", %.6g ml", *ml);
    s += buf;
  }
  // The clamp keeps top a valid index into dots and at least 1: six levels give 5, and a level
  // count of 0 still gives 1. Level 0 is not listed.
  const int top = std::clamp(ink.levelCount - 1, 1, stream::kMaxInkLevels - 1);
  // Levels past the plane's top (none in a stream that fits) are listed too.
  int last = top;
  // last ends on the highest level that has dots, so dots at level 7 in a plane whose top is 5
  // make the list run to 7, with a zero for level 6 if it is empty.
  for (int l = top + 1; l < stream::kMaxInkLevels; ++l)
    if (ink.dots[static_cast<size_t>(l)] != 0)
      last = l;
  s += "; dots by level 1";
  // A plane with a single level of dots reads "level 1", not "level 1-1".
  if (last > 1)
    s.append("-").append(std::to_string(last));
  s += ":";
  for (int l = 1; l <= last; ++l)
    s.append(" ").append(std::to_string(ink.dots[static_cast<size_t>(l)]));
  return s;
}

// Serves both a single page and the job's total; pixels must be the count for the same pages as
// ink, or the shares are wrong.
void PrintPlanesInk(const stream::PageInk &ink, uint64_t pixels,
                    const stream::DropVolumes &volumes) {
  for (size_t p = 0; p < ink.planes.size(); ++p)
    std::printf("  plane %zu (%c): %s\n", p, ink.planes[p].ink,
                PlaneInkText(ink.planes[p], pixels, volumes).c_str());
}

// The inspect command's choices, from its command line.
struct InspectRequest {
  ParsedArgs parsed; // the job options, for the search of the stream's job
  std::string path;
  bool summaryOnly = false;
  bool sized = false; // --size: the pages' size for the shares
  int width = 0;
  int height = 0;
  stream::DropVolumes volumes;
};

// The command line into *request; kExitOk, else the status of the failure,
// reported.
int ParseInspectArgs(const std::vector<std::string> &args, InspectRequest *request) {
  // The job options are accepted beside the command's own and stay in request->parsed, from which
  // StreamJobOf reads them later.
  std::vector<OptionSpec> specs = JobOptionSpecs();
  specs.push_back({"--summary", false, ""});
  specs.push_back({"--size", true, ""});
  specs.push_back({"--drop-volumes", true, ""});
  ParsedArgs &parsed = request->parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error))
    return Fail("inspect", error + " (see inkband inspect --help)", kExitUsage);
  if (parsed.positional.size() != 1)
    return Fail("inspect", "needs exactly one STREAM (see inkband inspect --help)", kExitUsage);
  // The converted options are not kept. The conversion is run here so that a bad value ends as a
  // usage error before the stream is read.
  host::JobOptions options;
  if (!JobOptionsFrom(parsed, &options, &error))
    return Fail("inspect", error, kExitUsage);
  request->sized = parsed.Has("--size");
  // Get may be dereferenced here because sized already says that the option is present.
  if (request->sized && !ParseSize(*parsed.Get("--size"), &request->width, &request->height))
    return Fail("inspect",
                "--size must be WIDTHxHEIGHT in pixels, not '" + *parsed.Get("--size") + "'",
                kExitUsage);
  // Without the option the volumes stay as they were constructed, and the request is still valid.
  if (auto v = parsed.Get("--drop-volumes");
      v && !stream::ParseDropVolumes(*v, &request->volumes, &error))
    return Fail("inspect", "--drop-volumes: " + error, kExitUsage);
  request->path = parsed.positional[0];
  request->summaryOnly = parsed.Has("--summary");
  return kExitOk;
}

// Every command before the stream's first fault: offset, name, parameters.
void PrintCommandListing(std::span<const uint8_t> bytes, const stream::DecodedStream &decoded) {
  // The command list has offsets and raw parameters, while the decoded pages know planes, bands
  // and colour sets. The two are joined below by byte offset.
  const stream::CommandList commands = stream::ParseCommands(bytes);
  // Without a fault the limit lies past the end of the stream, so no command is cut off.
  const size_t faultAt = decoded.fault ? decoded.fault->offset : bytes.size() + 1;
  // Both maps point into decoded, which must stay unchanged while they are in use.
  std::map<size_t, const stream::BandBlockInfo *> blocks;
  std::map<size_t, const stream::DecodedPage *> pageAt;
  for (const stream::DecodedPage &page : decoded.pages) {
    pageAt[page.offset] = &page;
    for (const stream::BandBlockInfo &b : page.blocks)
      blocks[b.offset] = &b;
  }
  std::printf("%10s  %-8s  %s\n", "offset", "command", "parameters");
  std::string colorSet;
  for (const stream::Command &c : commands.commands) {
    if (c.offset >= faultAt)
      break;
    // upper_bound finds the first page that starts after the command, so the one before it holds
    // the command. With pages at 0 and 5000, offset 4999 takes the first and 5000 the second.
    // Ahead of the first page the colour set stays empty.
    if (auto it = pageAt.upper_bound(c.offset); it != pageAt.begin())
      colorSet = std::prev(it)->second->colorSet;
    // Commands that are not band blocks find nothing here, and Parameters gets a null block for
    // them.
    auto b = blocks.find(c.offset);
    std::printf("%10zu  %-8s  %s\n", c.offset, std::string(stream::CommandName(c.kind)).c_str(),
                Parameters(c, b == blocks.end() ? nullptr : b->second, colorSet).c_str());
  }
  std::printf("\n");
}

// Each plane of the page: its band blocks, rows with ink and coded bytes.
void PrintPagePlanes(const stream::DecodedPage &page) {
  // page.blocks mixes the planes, so the list is gone through once per plane; a plane without
  // blocks still gets a line of zeros.
  for (int p = 0; p < page.planeCount; ++p) {
    long long blockCount = 0, rows = 0, coded = 0;
    for (const stream::BandBlockInfo &b : page.blocks)
      if (b.plane == p) {
        ++blockCount;
        rows += b.rowsUsed;
        coded += static_cast<long long>(b.length);
      }
    // The same fallback to K as in Parameters, so that the listing and the summary name a plane
    // alike.
    const char ink =
        static_cast<size_t>(p) < page.colorSet.size() ? page.colorSet[static_cast<size_t>(p)] : 'K';
    std::printf("  plane %d (%c): %lld band blocks, %lld rows with ink, %lld bytes\n", p, ink,
                blockCount, rows, coded);
  }
}

// The stream's size and pages, and each page's bands and planes.
void PrintPageSummary(std::span<const uint8_t> bytes, const stream::DecodedStream &decoded) {
  std::printf("%zu bytes, %zu page%s\n", bytes.size(), decoded.pages.size(),
              decoded.pages.size() == 1 ? "" : "s");
  for (size_t n = 0; n < decoded.pages.size(); ++n) {
    const stream::DecodedPage &page = decoded.pages[n];
    // A page runs up to the start of the next one. The last runs to the fault if there is one,
    // else to the end of the stream, so bytes after a fault are not counted as part of it.
    const size_t end = n + 1 < decoded.pages.size() ? decoded.pages[n + 1].offset
                       : decoded.fault              ? decoded.fault->offset
                                                    : bytes.size();
    // A negative feed mode means the page has none, and the word stays.
    char feed[16] = "none";
    if (page.feedMode >= 0)
      std::snprintf(feed, sizeof feed, "0x%02X", page.feedMode);
    std::printf("page %zu at offset %zu: %zu bytes, bands of %d rows, feed mode %s, colour set "
                "\"%s\", %lld bands (%lld blank, skipped)\n",
                n + 1, page.offset, end - page.offset, page.bandHeight, feed, page.colorSet.c_str(),
                static_cast<long long>(page.bandCount), static_cast<long long>(page.skippedBands));
    PrintPagePlanes(page);
  }
}

// The ink of each plane per page and for the whole job, counted as the
// filter counts: the stream's bytes through the counter.
int PrintInk(std::span<const uint8_t> bytes, const StreamJob &job, const InspectRequest &request) {
  // The counter needs the plane layout of a known job, so this runs only after StreamJobOf has
  // settled on one.
  stream::InkCounter counter(host::InkLayoutOf(job.layout));
  counter.Feed(bytes);
  // Checked before the first line of ink is printed, so a fault found by the counter leaves no
  // partial ink section.
  if (counter.Fault())
    return Fail("inspect", request.path + ": " + counter.Fault()->message);
  const int widest = host::MaxPageWidth(job.layout);
  std::printf("ink (share of a full-coverage page%s):\n",
              request.volumes.Any() ? "; millilitres from the drop volumes given, an estimate"
                                    : "");
  stream::PageInk total;
  uint64_t totalPixels = 0;
  for (size_t n = 0; n < counter.Pages().size(); ++n) {
    const stream::PageInk &page = counter.Pages()[n];
    // Without --size the measured width is held between 1 and the widest page of the layout. The
    // lower bounds here and on the height keep the pixel count, by which the shares are divided,
    // above zero on a blank page.
    const int64_t w = request.sized ? request.width : std::clamp<int64_t>(page.width, 1, widest);
    const int64_t h = request.sized ? request.height : std::max<int64_t>(page.height, 1);
    // Both sides are widened before the multiplication, so a large page cannot overflow an int.
    const auto pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    std::printf("page %zu, %lldx%lld pixels:\n", n + 1, static_cast<long long>(w),
                static_cast<long long>(h));
    PrintPlanesInk(page, pixels, request.volumes);
    stream::AddInk(page, &total);
    // The job's share is taken over the pixels of its pages together, not as a mean of the page
    // shares: 40% of 100 pixels and 0% of 300 give 10%, not 20%.
    totalPixels += pixels;
  }
  std::printf("job, %zu page%s, %llu pixels:\n", counter.Pages().size(),
              counter.Pages().size() == 1 ? "" : "s", static_cast<unsigned long long>(totalPixels));
  PrintPlanesInk(total, totalPixels, request.volumes);
  return kExitOk;
}

// The stream's job configuration (found, or the options given) and its
// ink; without a configuration that fits, the listing stands without ink.
int PrintJobAndInk(std::span<const uint8_t> bytes, const InspectRequest &request) {
  StreamJob job;
  std::string error;
  // A width of 0 stands for no --size given. What comes back decides between an error, a listing
  // without ink and the full count.
  switch (StreamJobOf(bytes, request.parsed, request.sized ? request.width : 0, &job, &error)) {
  case JobSearch::Fits:
    break;
  // Options the user named and the stream contradicts are an error, unlike a search without a
  // clear answer, which still ends with kExitOk.
  case JobSearch::OptionsDoNotFit:
    return Fail("inspect", request.path + ": " + error);
  case JobSearch::NoneFits:
  case JobSearch::SeveralFit:
    // The listing stands; the ink needs the planes, which the options can
    // name.
    std::printf("\njob configuration: not known: %s\nink: not counted (give the job options "
                "the stream was printed with)\n",
                error.c_str());
    return kExitOk;
  }
  // job.found tells a configuration worked out from the stream from one the user gave, since the
  // ink below depends on it.
  std::printf("\njob configuration: %s (%s), %s\n", OptionsText(job.options).c_str(),
              PlanesText(job.layout).c_str(), job.found ? "found in the stream" : "as given");
  return PrintInk(bytes, job, request);
}

} // namespace

// Each stage returns its own exit status, and the first that fails ends the run; what was printed
// until then stands.
int RunInspect(const std::vector<std::string> &args) {
  InspectRequest request;
  if (const int status = ParseInspectArgs(args, &request); status != kExitOk)
    return status;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFile(request.path, &bytes, &error))
    return Fail("inspect", error);

  // The listing needs the pages and blocks, not the decoded rows, and no
  // job configuration: the colour set tells the plane count.
  const stream::DecodedStream decoded = stream::DecodeStream(bytes, {}, /*keepRows=*/false);
  // --summary leaves out only the command lines; the stream is decoded either way, as the summary
  // needs the pages.
  if (!request.summaryOnly)
    PrintCommandListing(bytes, decoded);
  PrintPageSummary(bytes, decoded);
  // Tested after the summary so that the pages before the fault are still shown. A stream with a
  // fault does not go on to the search for its job.
  if (decoded.fault)
    return Fail("inspect", request.path + ": " + decoded.fault->message);
  return PrintJobAndInk(bytes, request);
}

} // namespace inkband::cli

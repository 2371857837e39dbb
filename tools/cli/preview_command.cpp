// inkband preview: what the printer would lay down, as pictures.
#include <cstdio>

#include "cli/cli_common.h"
#include "cli/colour_options.h"
#include "cli/commands.h"
#include "cli/plane_check.h"
#include "render/image_write.h"
#include "render/ink_preview.h"

namespace inkband::cli {

// Decodes a printer command stream and writes one PNG per page, and on request one gray PNG per
// plane. RunPreview checks the command line, builds the plane layout from the job options, and
// only then reads the stream, since decoding depends on that layout. Each decoded page becomes
// plane rasters, which are either composited as inks or proofed through the printer's profile. The
// same rasters feed the plane pictures, so both kinds of output show the same data.
const char kPreviewHelp[] =
    "usage: inkband preview STREAM -o PAGE.png [--planes DIR] [--size WxH] [-q]\n"
    "                       [--icc PROFILE [--intent NAME]] [job options]\n"
    "\n"
    "Decodes a printer command stream and writes a picture of each page: the\n"
    "job's inks simulated over white paper (page 1 to PAGE.png, page n to\n"
    "PAGE-n.png). With --planes, also one gray PNG per plane and page\n"
    "(DIR/pageN-planeP-INK.png; level 0 white, the top level black), the same\n"
    "pictures that 'inkband print --planes' writes of the planes it sent.\n"
    "\n"
    "The stream does not say which planes are packed or how many levels they\n"
    "have: give the job options the stream was printed with (the defaults are\n"
    "those of 'inkband print').\n"
    "\n"
    "  -o, --output PAGE.png   the picture of page 1\n"
    "  --planes DIR            also the planes\n"
    "  --size WxH              the page size in pixels (default: just what the\n"
    "                          stream inks; blank edges are not in a stream)\n"
    "  -q, --quiet             no progress on standard error\n"
    "  --icc PROFILE           soft proof: the decoded inks through the printer's\n"
    "                          ICC profile back to sRGB, as they will look on\n"
    "                          paper (paper white shown as white)\n"
    "  --intent absolute       with --icc, show the paper's own colour too\n"
    "\n";

namespace {

// The trailing %c makes leftover text count as a third conversion: "100x200" converts two items
// and passes, "100x200px" converts three and "100" one, and both are refused. The outputs are set
// only on success.
bool ParseSize(const std::string &text, int *width, int *height) {
  int w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 || w > 32767 ||
      h > 1000000)
    return false;
  *width = w;
  *height = h;
  return true;
}

} // namespace

// Mistakes in the arguments return kExitUsage; failures from the layout step onward use Fail's
// default status. All options are checked before the stream is read, and nothing is written until
// the whole stream has decoded.
int RunPreview(const std::vector<std::string> &args) {
  std::vector<OptionSpec> specs = JobOptionSpecs();
  specs.push_back({"-o", true, "--output"});
  specs.push_back({"--planes", true, ""});
  specs.push_back({"--size", true, ""});
  specs.push_back({"-q", false, "--quiet"});
  for (const OptionSpec &spec : ColourOptionSpecs(false))
    specs.push_back(spec);
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error))
    return Fail("preview", error + " (see inkband preview --help)", kExitUsage);
  if (parsed.positional.size() != 1)
    return Fail("preview", "needs exactly one STREAM (see inkband preview --help)", kExitUsage);
  if (!parsed.Has("-o"))
    return Fail("preview", "needs -o PAGE.png (see inkband preview --help)", kExitUsage);
  host::JobOptions options;
  if (!JobOptionsFrom(parsed, &options, &error))
    return Fail("preview", error, kExitUsage);
  int width = 0, height = 0;
  const bool sized = parsed.Has("--size");
  if (sized && !ParseSize(*parsed.Get("--size"), &width, &height))
    return Fail("preview",
                "--size must be WIDTHxHEIGHT in pixels, not '" + *parsed.Get("--size") + "'",
                kExitUsage);
  render::ColourOptions colourOptions;
  if (!ColourOptionsFrom(parsed, &colourOptions, &error))
    return Fail("preview", error, kExitUsage);
  // The layout must exist before the colour job is opened and the stream decoded, as both take it
  // as input.
  render::PlaneLayout layout;
  if (!host::LayoutOf(options, &layout, &error))
    return Fail("preview", error);
  std::unique_ptr<render::ColourJob> colour;
  if (!OpenColourJob(colourOptions, layout, &colour, &error))
    return Fail("preview", error);

  const std::string &path = parsed.positional[0];
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes, &error))
    return Fail("preview", error);
  // A stream printed with other options shows first in its colour sets.
  const std::string_view inks = render::ColorSetOf(layout.PlaneCount());
  // This runs before decoding so that a wrong plane count is reported as an option mismatch, with
  // the offset. It compares the parameter bytes and their length with the set for the job's plane
  // count. Options that give the same count but other levels or packing pass this check.
  for (const stream::Command &c : stream::ParseCommands(bytes).commands)
    if (c.kind == stream::CommandKind::ColorSet &&
        std::string_view(reinterpret_cast<const char *>(c.params.data()), c.params.size()) != inks)
      return Fail("preview", path + ": the colour set at offset " + std::to_string(c.offset) +
                                 " is \"" + std::string(c.params.begin(), c.params.end()) +
                                 "\", the job options give " + std::to_string(layout.PlaneCount()) +
                                 " planes (" + layout.Inks() +
                                 "); give the options the stream was printed with");
  const stream::DecodedStream decoded = stream::DecodeStream(bytes, DecoderLayoutOf(layout));
  // A fault ends the command even if pages before it were decoded, so no picture comes from a
  // damaged stream.
  if (decoded.fault)
    return Fail("preview", path + ": " + decoded.fault->message);
  if (decoded.pages.empty())
    return Fail("preview", path + ": the stream holds no page");

  const std::string out = *parsed.Get("-o");
  Progress progress(parsed.Has("-q"));
  for (size_t n = 0; n < decoded.pages.size(); ++n) {
    const stream::DecodedPage &page = decoded.pages[n];
    // These are copies for one page: without --size, pages of one stream can come out in different
    // sizes, while with it they all share the given one.
    int w = width, h = height;
    if (!sized)
      DecodedExtent(page, layout.bitsPerPixel, &w, &h);
    // A page without decoded rows measures 0 x 0 and is raised to 1 x 1, so that there is still a
    // picture to write and page numbers stay in step with the files. ParseSize refuses sizes below
    // 1, so this concerns measured pages.
    if (w <= 0 || h <= 0) {
      w = std::max(w, 1);
      h = std::max(h, 1);
    }
    const std::vector<render::PlaneRaster> planes = PlanesFromDecoded(page, layout, w, h);
    const int pageNumber = static_cast<int>(n) + 1;
    render::PageImage picture;
    // Without a colour job the inks are simply composited. ProofPlanes can fail, so it is the
    // branch that fills error.
    if (!colour)
      picture = render::CompositeInks(planes);
    else if (!colour->ProofPlanes(planes, &picture, &error))
      return Fail("preview", error);
    // Pictures are written page by page, so those of earlier pages already exist when a later page
    // fails.
    if (!render::WritePng(PagePath(out, pageNumber), picture, &error))
      return Fail("preview", error);
    if (auto dir = parsed.Get("--planes"); dir && !WritePlanePngs(*dir, pageNumber, planes, &error))
      return Fail("preview", error);
    progress.Note("page " + std::to_string(pageNumber) + ": " + std::to_string(w) + "x" +
                  std::to_string(h) + " to " + PagePath(out, pageNumber));
  }
  return kExitOk;
}

} // namespace inkband::cli

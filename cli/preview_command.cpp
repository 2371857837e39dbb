// inkband preview: what the printer would lay down, as pictures.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/cli_common.h"
#include "cli/colour_options.h"
#include "cli/commands.h"
#include "cli/plane_check.h"
#include "cli/stream_job.h"
#include "engine/ink_preview.h"
#include "engine/soft_proof.h"
#include "host/decoded_rows.h"
#include "host/output_file.h"
#include "image/image_read.h"
#include "image/image_write.h"

namespace inkband::cli {

// Turns a printer stream back into one PNG picture per page, plus one gray picture per plane on
// request. RunPreview goes through fixed steps: parse the options, decode the stream under a job
// layout, check and size the pages, then draw them. Each step returns an exit status, and one
// other than kExitOk ends the run, so drawing starts only after all pages have passed the level
// and size checks. The layout settled while decoding governs the later steps. Pictures are
// finished page by page but committed together at the end.
const char kPreviewHelp[] =
    "usage: inkband preview STREAM -o PAGE.png [--planes DIR] [--size WxH] [-q]\n"
    "                       [--max-megapixels N] [--icc PROFILE [--intent NAME]]\n"
    "                       [job options]\n"
    "\n"
    "Decodes a printer command stream and writes a picture of each page: the\n"
    "job's inks simulated over white paper (page 1 to PAGE.png, page n to\n"
    "PAGE-n.png). With --planes, also one gray PNG per plane and page\n"
    "(DIR/pageN-planeP-INK.png; level 0 white, the top level black), the same\n"
    "pictures that 'inkband print --planes' writes of the planes it sent.\n"
    "\n"
    "The stream does not say which planes are packed or how many levels they\n"
    "have; preview finds the configuration it was printed with (the one whose\n"
    "planes the module codes into exactly these bytes, see 'man inkband').\n"
    "Job options name one instead: one the stream does not fit is refused,\n"
    "naming the first band it does not decode to and the options that fit. A\n"
    "stream that none fits, or several that show it differently, is refused.\n"
    "\n"
    "A few bytes of stream can stand for a huge page (blank bands cost a skip\n"
    "command), so the pictures of all pages together are limited to 1024\n"
    "pixels for each byte of the stream, and at least 256 megapixels; a\n"
    "stream past that is refused before anything is written.\n"
    "\n"
    "  -o, --output PAGE.png   the picture of page 1\n"
    "  --planes DIR            also the planes\n"
    "  --size WxH              the page size in pixels (default: just what the\n"
    "                          stream inks; blank edges are not in a stream);\n"
    "                          at most the job's widest line by 65535 lines\n"
    "  --max-megapixels N      the pages' pixels in all may reach N million\n"
    "                          (1 to 1000000) instead of the limit above\n"
    "  -q, --quiet             no progress on standard error\n"
    "  --icc PROFILE           soft proof: the decoded inks through the printer's\n"
    "                          ICC profile back to sRGB, as they will look on\n"
    "                          paper (paper white shown as white)\n"
    "  --intent absolute       with --icc, show the paper's own colour too\n"
    "\n";

namespace {

using Pictures = std::vector<std::unique_ptr<image::PngRowWriter>>;

// The pictures' pixels a stream of `bytes` bytes may ask for, in all pages
// together: work and files in proportion to the stream, with room for any
// one ordinary page however little ink it has.
constexpr uint64_t kPixelsPerStreamByte = 1024;
// Decimal million, the same unit that --max-megapixels counts in.
constexpr uint64_t kMegapixel = 1000000;
constexpr uint64_t kLeastPixelBudget = 256 * kMegapixel;

// The two limits meet at 250000 bytes, where 250000 * 1024 is exactly 256000000 pixels. A shorter
// stream gets the minimum; one of 1000000 bytes may ask for 1024000000 pixels.
uint64_t PixelBudget(size_t bytes) {
  return std::max(kLeastPixelBudget, kPixelsPerStreamByte * static_cast<uint64_t>(bytes));
}

// Rounds up, so that the count suggested in the over-budget message is enough: 256000001 pixels
// give 257.
uint64_t Megapixels(uint64_t pixels) { return (pixels + kMegapixel - 1) / kMegapixel; }

// One page's pictures, row by row: the composite (the soft proof through
// colour's profile, when given) and, when dir is given and the page has
// planes, one gray picture per plane. Finished pictures join *done.
bool DrawPage(const stream::DecodedPage &page, const engine::PlaneLayout &layout,
              engine::ColourJob *colour, int width, int height, const std::string &picture,
              const std::string *dir, int pageNumber, int pages, Progress &progress, Pictures *done,
              std::string *error) {
  const size_t planeCount = layout.planes.size();
  const size_t stride = engine::RowStride(width, layout.bitsPerPixel);
  // Buffers for a single line, reused down the page, so memory here grows with the width and the
  // number of planes but not with the height.
  std::vector<uint8_t> planeRows(stride * planeCount), rgb(static_cast<size_t>(width) * 3),
      gray(static_cast<size_t>(width));
  // One pointer per plane for the current line. An entry may be null, in which case the gray
  // picture below draws the blank row instead.
  std::vector<const uint8_t *> rows(planeCount);

  Pictures pictures;
  // The composite must be opened first: the loops below rely on it being pictures[0] and on plane
  // p being pictures[p + 1].
  pictures.push_back(std::make_unique<image::PngRowWriter>());
  if (!pictures[0]->Open(picture, width, height, engine::ColorModel::Rgb, error))
    return false;
  const bool withPlanes = dir && !page.planes.empty();
  if (withPlanes) {
    for (size_t p = 0; p < planeCount; ++p) {
      pictures.push_back(std::make_unique<image::PngRowWriter>());
      if (!pictures.back()->Open(
              PlaneFileName(*dir, pageNumber, static_cast<int>(p), layout.planes[p].ink), width,
              height, engine::ColorModel::Gray, error))
        return false;
    }
  }
  const std::vector<uint8_t> blank(stride, 0);
  // The proof of a row needs the rows just below it: it comes a few rows later.
  std::optional<engine::SoftProof> proof;
  // Without a colour job the proof stays empty, and each line is composited and written directly
  // in the loop.
  if (colour)
    proof.emplace(*colour, layout.planes, width, height, layout.bitsPerPixel);
  // Proof rows are written through this callback and not after AddRow, since a row that becomes
  // ready belongs to an earlier line than the one just added.
  const auto writeProof = [&](const uint8_t *proofRow, std::string *why) {
    return pictures[0]->WriteRow(proofRow, why);
  };
  for (int y = 0; y < height; ++y) {
    host::DecodedLine(page, y, width, layout.bitsPerPixel, planeRows, rows);
    if (proof) {
      if (!proof->AddRow(rows, writeProof, error))
        return false;
    } else {
      engine::CompositeInkRow(rows, layout.planes, width, layout.bitsPerPixel, rgb.data());
      if (!pictures[0]->WriteRow(rgb.data(), error))
        return false;
    }
    if (withPlanes)
      for (size_t p = 0; p < planeCount; ++p) {
        PlaneRowToGray(rows[p] ? rows[p] : blank.data(), width, layout.bitsPerPixel,
                       layout.planes[p].levelCount, gray.data());
        if (!pictures[p + 1]->WriteRow(gray.data(), error))
          return false;
      }
    progress.Line(pageNumber, pages, y + 1, height);
  }
  // Finished is not yet in place: DrawPreviewPages commits the writers after the last page is
  // drawn, so a page that fails leaves no earlier picture behind. On an early return, writers not
  // yet handed over are destroyed with the local list.
  for (auto &p : pictures) {
    if (!p->Finish(error))
      return false;
    done->push_back(std::move(p));
  }
  return true;
}

// What the command line asks of the preview.
struct PreviewRequest {
  // Kept beyond parsing because later steps still read the paths, the --planes folder and the text
  // of --size from it.
  ParsedArgs parsed;
  host::JobOptions options;
  engine::ColourOptions colourOptions;
  bool sized = false; // --size given: width by height
  int width = 0, height = 0;
  uint64_t maxPixels = 0; // 0: the stream's budget
};

// kExitOk, or the status of the usage fault already reported.
int ParsePreviewArgs(const std::vector<std::string> &args, PreviewRequest *request) {
  std::vector<OptionSpec> specs = JobOptionSpecs();
  specs.push_back({"-o", true, "--output"});
  specs.push_back({"--planes", true, ""});
  specs.push_back({"--size", true, ""});
  specs.push_back({"--max-megapixels", true, ""});
  specs.push_back({"-q", false, "--quiet"});
  for (const OptionSpec &option : ColourOptionSpecs(false))
    specs.push_back(option);
  ParsedArgs &parsed = request->parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error))
    return Fail("preview", error + " (see inkband preview --help)", kExitUsage);
  // Neither a missing stream nor a second one is accepted, which lets RunPreview take
  // positional[0] without a test.
  if (parsed.positional.size() != 1)
    return Fail("preview", "needs exactly one STREAM (see inkband preview --help)", kExitUsage);
  if (!parsed.Has("-o"))
    return Fail("preview", "needs -o PAGE.png (see inkband preview --help)", kExitUsage);
  if (!JobOptionsFrom(parsed, &request->options, &error))
    return Fail("preview", error, kExitUsage);
  // Without --size, width and height stay 0. Later steps therefore look at sized before they use
  // them, and pass 0 on as an unknown width.
  request->sized = parsed.Has("--size");
  if (request->sized && !ParseSize(*parsed.Get("--size"), &request->width, &request->height))
    return Fail("preview",
                "--size must be WIDTHxHEIGHT in pixels, not '" + *parsed.Get("--size") + "'",
                kExitUsage);
  if (auto v = parsed.Get("--max-megapixels")) {
    uint64_t megapixels = 0;
    const char *end = v->data() + v->size();
    const auto [ptr, ec] = std::from_chars(v->data(), end, megapixels);
    // from_chars takes no leading blank or sign and reports overflow through ec. The test on ptr
    // refuses trailing text, so '12x' fails although 12 was read. The upper bound keeps the
    // product below at 10^12, well within 64 bits.
    if (ec != std::errc{} || ptr != end || megapixels < 1 || megapixels > 1000000)
      return Fail("preview", "--max-megapixels must be a count from 1 to 1000000, not '" + *v + "'",
                  kExitUsage);
    // The count is at least 1, so the result is never 0 and 0 stays free to mean that the option
    // was not given.
    request->maxPixels = megapixels * kMegapixel;
  }
  if (!ColourOptionsFrom(parsed, &request->colourOptions, &error))
    return Fail("preview", error, kExitUsage);
  return kExitOk;
}

// A page is never wider than the job's widest line, nor taller than the
// tallest page the host prints.
constexpr int kTallest = host::kMaxPageLines;

// Opens the job's colour conversion and checks --size against its pages.
int CheckPreviewJob(const PreviewRequest &request, const engine::PlaneLayout &layout,
                    std::unique_ptr<engine::ColourJob> *colour) {
  std::string error;
  if (!OpenColourJob(request.colourOptions, layout, colour, &error))
    return Fail("preview", error);
  // The widest line depends on the layout, so --size cannot be judged while parsing. That is why
  // this check runs from RunPreview when the options settle the layout, and otherwise from
  // DecodePreviewStream.
  const int widest = host::MaxPageWidth(layout);
  if (request.sized && (request.width > widest || request.height > kTallest))
    return Fail("preview",
                "--size " + *request.parsed.Get("--size") +
                    " is larger than a page of this job (at most " + std::to_string(widest) + "x" +
                    std::to_string(kTallest) + ")",
                kExitUsage);
  return kExitOk;
}

// Reads and decodes the stream with the job it was printed with.
int DecodePreviewStream(const PreviewRequest &request, const std::string &path, Progress &progress,
                        std::vector<uint8_t> *bytes, StreamJob *job,
                        std::unique_ptr<engine::ColourJob> *colour,
                        stream::DecodedStream *decoded) {
  std::string error;
  if (!ReadFile(path, bytes, &error))
    return Fail("preview", error);
  progress.Phase("decoding " + path);
  // What no job configuration changes first: the commands and their frames.
  if (const stream::DecodedStream outline = stream::DecodeStream(*bytes, {}, false); outline.fault)
    return Fail("preview", path + ": " + outline.fault->message);
  else if (outline.pages.empty())
    return Fail("preview", path + ": the stream holds no page");
  // The width helps to judge the fit only when --size gave one; 0 says it is unknown. Any result
  // but Fits ends the preview, with the reason in error.
  if (StreamJobOf(*bytes, request.parsed, request.sized ? request.width : 0, job, &error) !=
      JobSearch::Fits)
    return Fail("preview", path + ": " + error);
  // When the options select a configuration, RunPreview has made this check already. Here it
  // covers a layout that came out of the stream, and opens the colour job for it.
  if (job->found)
    if (const int status = CheckPreviewJob(request, job->layout, colour); status != kExitOk)
      return status;
  *decoded = stream::DecodeStream(*bytes, DecoderLayoutOf(job->layout));
  // The first decode ran without a layout. A fault that shows only with the job's plane count and
  // types is caught here, before any page is measured.
  if (decoded->fault)
    return Fail("preview", path + ": " + decoded->fault->message);
  return kExitOk;
}

std::string OverBudgetMessage(const std::string &path, int pages,
                              const std::vector<std::pair<int, int>> &sizes, uint64_t pixels,
                              size_t bytes, uint64_t maxPixels, uint64_t budget) {
  // The demand is rounded up and the limit down, so a refused stream never reads as being within
  // its limit: 256000001 pixels against 256000000 show as 257 and 256. The page size is given for
  // a single page only, where sizes[0] describes the whole demand.
  return path + ": its " + std::to_string(pages) + (pages == 1 ? " page makes" : " pages make") +
         " pictures of " + std::to_string(Megapixels(pixels)) + " megapixels" +
         (pages == 1
              ? " (" + std::to_string(sizes[0].first) + "x" + std::to_string(sizes[0].second) + ")"
              : "") +
         " from " + std::to_string(bytes) + " bytes of stream; " +
         (maxPixels > 0 ? "--max-megapixels allows " + std::to_string(maxPixels / kMegapixel)
                        : "a stream this size may ask for " + std::to_string(budget / kMegapixel) +
                              " megapixels") +
         " (give --max-megapixels " + std::to_string(Megapixels(pixels)) + " to draw them)";
}

// Every page is checked and sized before anything is written.
int SizePreviewPages(const PreviewRequest &request, const std::string &path,
                     const stream::DecodedStream &decoded, const engine::PlaneLayout &layout,
                     size_t bytes, std::vector<std::pair<int, int>> *sizes) {
  const int widest = host::MaxPageWidth(layout);
  const int pages = static_cast<int>(decoded.pages.size());
  std::string error;
  uint64_t pixels = 0;
  for (int n = 1; n <= pages; ++n) {
    const stream::DecodedPage &page = decoded.pages[static_cast<size_t>(n - 1)];
    // Checked before measuring, because the extent of a page decoded under the wrong layout means
    // nothing.
    if (!DecodedLevelsFit(page, layout, n, request.sized ? request.width : 0, &error))
      return Fail("preview", path + ": " + error);
    // With --size, each page gets this same size, whatever it holds.
    int w = request.width, h = request.height;
    if (!request.sized) {
      // Rows end at a byte (packed ones at three): the ink decides.
      int inkWidth = 0, inkHeight = 0;
      InkExtent(page, layout.bitsPerPixel, &inkWidth, &inkHeight);
      DecodedExtent(page, layout.bitsPerPixel, &w, &h);
      // The width test uses the ink and not the row length, which may include padding. At 2 bits
      // per pixel, a line of 1001 pixels takes 251 bytes and measures 1004. With a widest line of
      // 1001 and ink up to pixel 1000 the page passes, and the clamp below brings its width back
      // to 1001.
      if (inkWidth > widest || h > kTallest)
        return Fail("preview", path + ": page " + std::to_string(n) + " holds rows of " +
                                   std::to_string(std::max(w, inkWidth)) + " pixels down to line " +
                                   std::to_string(h) + "; a page of this job is at most " +
                                   std::to_string(widest) + "x" + std::to_string(kTallest));
      // A page without rows measures 0 by 0. It still gets a picture, of at least one pixel each
      // way.
      w = std::clamp(w, 1, widest);
      h = std::max(h, 1);
    }
    sizes->emplace_back(w, h);
    // Widened before multiplying, and summed over all pages, because the limit applies to the
    // whole stream and not to each page.
    pixels += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  }
  // The option replaces the budget instead of raising it, so it can also set a lower limit than
  // the stream would get by its length.
  const uint64_t budget = request.maxPixels > 0 ? request.maxPixels : PixelBudget(bytes);
  if (pixels > budget)
    return Fail("preview",
                OverBudgetMessage(path, pages, *sizes, pixels, bytes, request.maxPixels, budget));
  return kExitOk;
}

// Draws every page, then puts all pictures in place together.
int DrawPreviewPages(const PreviewRequest &request, const stream::DecodedStream &decoded,
                     const engine::PlaneLayout &layout, engine::ColourJob *colour,
                     const std::vector<std::pair<int, int>> &sizes, Progress &progress) {
  // Present for certain, since ParsePreviewArgs refuses a command line without -o.
  const std::string out = *request.parsed.Get("-o");
  const int pages = static_cast<int>(decoded.pages.size());
  std::string error;
  // Made only now; removed again (when empty) when the preview fails.
  const std::optional<std::string> dir = request.parsed.Get("--planes");
  host::NewFolder planesFolder;
  if (dir && !planesFolder.Make(*dir, &error))
    return Fail("preview", error);
  Pictures pictures; // destroyed before planesFolder, which then is empty
  for (int n = 1; n <= pages; ++n) {
    const stream::DecodedPage &page = decoded.pages[static_cast<size_t>(n - 1)];
    const auto [w, h] = sizes[static_cast<size_t>(n - 1)];
    if (!DrawPage(page, layout, colour, w, h, PagePath(out, n), dir ? &*dir : nullptr, n, pages,
                  progress, &pictures, &error))
      return Fail("preview", error);
  }
  for (auto &p : pictures)
    if (!p->Commit(&error))
      return Fail("preview", error);
  // Reached only when all commits succeeded. On an earlier return the folder is not kept, and it
  // is removed if it was made here and is empty.
  planesFolder.Keep();
  progress.Note("wrote " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + " to " +
                out + (pages > 1 ? " and the numbered files beside it" : ""));
  return kExitOk;
}

} // namespace

int RunPreview(const std::vector<std::string> &args) {
  PreviewRequest request;
  if (const int status = ParsePreviewArgs(args, &request); status != kExitOk)
    return status;
  // What the options say is checked before the stream is read.
  std::unique_ptr<engine::ColourJob> colour;
  // Without options that select a configuration, the layout is unknown until the stream has been
  // examined, and colour stays null up to that point.
  if (SelectsConfiguration(request.parsed)) {
    engine::PlaneLayout given;
    std::string error;
    if (!JobLayoutOf(request.options, &given, &error))
      return Fail("preview", error);
    if (const int status = CheckPreviewJob(request, given, &colour); status != kExitOk)
      return status;
  }
  const std::string &path = request.parsed.positional[0];
  Progress progress(request.parsed.Has("-q"));
  std::vector<uint8_t> bytes;
  StreamJob job;
  stream::DecodedStream decoded;
  if (const int status =
          DecodePreviewStream(request, path, progress, &bytes, &job, &colour, &decoded);
      status != kExitOk)
    return status;
  std::vector<std::pair<int, int>> sizes;
  if (const int status = SizePreviewPages(request, path, decoded, job.layout, bytes.size(), &sizes);
      status != kExitOk)
    return status;
  // The colour job is lent, not handed over: it stays owned here until drawing ends. A null
  // pointer makes DrawPage use the plain ink composite.
  return DrawPreviewPages(request, decoded, job.layout, colour.get(), sizes, progress);
}

} // namespace inkband::cli

// inkband demo: the built-in sample page through the whole path, checked.
#include <chrono>
#include <cstdio>

#include "cli/cli_common.h"
#include "cli/colour_options.h"
#include "cli/commands.h"
#include "cli/demo_page.h"
#include "cli/plane_check.h"
#include "engine/ink_preview.h"
#include "host/job_driver.h"
#include "host/output_file.h"
#include "image/image_write.h"

namespace inkband::cli {

// Draws a page, renders it to planes, prints those through a host::JobDriver into memory, and
// decodes the result to prove that the planes survived the trip. The rendered planes serve both as
// the job's input and as the reference for the check, while the preview is built from the decoded
// page. RunDemo holds the order together: options and profile are settled before the folder is
// made, and both output files are committed only after the check, the preview and the summary have
// succeeded.
const char kDemoHelp[] =
    "usage: inkband demo [-o DIR] [-q] [--icc PROFILE [--intent NAME]] [job options]\n"
    "\n"
    "Draws a sample page in code (ink ramps, a colour wheel, fine lines,\n"
    "text-like strokes, a blank margin and blank bands in the middle), renders\n"
    "it for the job's planes (a simple reference rendering, not\n"
    "colour-managed), prints it through libinkband, and writes DIR/demo.prn\n"
    "(the stream) and DIR/demo.png (its preview). Then decodes the stream,\n"
    "checks that it holds exactly the halftoned planes, and prints a summary.\n"
    "Exits with status 1 when the check fails.\n"
    "\n"
    "  -o, --output DIR   where to write (default: demo-out)\n"
    "  -q, --quiet        no progress on standard error\n"
    "  --icc PROFILE      show DIR/demo.png as a soft proof: the decoded inks\n"
    "                     through the printer's ICC profile back to sRGB (the\n"
    "                     page is drawn in the printer's inks, printed as is)\n"
    "  --intent absolute  with --icc, show the paper's own colour too\n"
    "\n";

namespace {

// What the command line asks of the demo.
struct DemoRequest {
  host::JobOptions options;
  engine::ColourOptions colourOptions;
  std::string dir;
  // Passed to Progress, which then shows nothing; the summary on standard output is printed either
  // way.
  bool quiet = false;
};

// kExitOk, or the status of the usage fault already reported.
int ParseDemoArgs(const std::vector<std::string> &args, DemoRequest *request) {
  std::vector<OptionSpec> specs = JobOptionSpecs();
  specs.push_back({"-o", true, "--output"});
  specs.push_back({"-q", false, "--quiet"});
  // False leaves out --input-icc: the page is drawn in code, so there is no input image whose
  // profile could be named.
  for (const OptionSpec &option : ColourOptionSpecs(false))
    specs.push_back(option);
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error))
    return Fail("demo", error + " (see inkband demo --help)", kExitUsage);
  if (!parsed.positional.empty())
    return Fail("demo", "takes no arguments besides options (see inkband demo --help)", kExitUsage);
  // From here on, faults in option values also end with status 2, like faults in the syntax;
  // layout and profile faults come later, in RunDemo, with status 1.
  if (!JobOptionsFrom(parsed, &request->options, &error))
    return Fail("demo", error, kExitUsage);
  if (!ColourOptionsFrom(parsed, &request->colourOptions, &error))
    return Fail("demo", error, kExitUsage);
  request->dir = parsed.Get("-o").value_or("demo-out");
  request->quiet = parsed.Has("-q");
  return kExitOk;
}

// Prints the planes as one job into *streamBytes; *error is the job's fault.
bool PrintDemoJob(const host::JobOptions &options, std::span<const engine::PlaneRaster> planes,
                  Progress &progress, std::vector<uint8_t> *streamBytes, host::JobStats *stats,
                  std::string *error) {
  // The driver hands over the stream in pieces, which are appended in order. The whole stream is
  // kept in memory because it is both written to the file and decoded. The lambda captures by
  // reference, so streamBytes has to outlive the job.
  host::JobDriver job([&](std::span<const uint8_t> bytes) {
    streamBytes->insert(streamBytes->end(), bytes.begin(), bytes.end());
    return true;
  });
  // The || chain stops at the first step that fails, so job.Error() belongs to that step. EndJob
  // has to succeed before the bytes count as a complete stream and the statistics are taken.
  if (!job.Open(options) ||
      !host::PrintPage(job, planes,
                       [&](int done, int total) { progress.Line(1, 1, done, total); }) ||
      !job.EndJob()) {
    *error = job.Error();
    return false;
  }
  progress.Clear();
  *stats = job.Stats();
  return true;
}

// Decodes the stream written to prn and checks it holds exactly the planes.
bool CheckDemoStream(std::span<const uint8_t> streamBytes, const engine::PlaneLayout &layout,
                     std::span<const engine::PlaneRaster> planes, const std::string &prn,
                     stream::DecodedStream *decoded, std::string *error) {
  *decoded = stream::DecodeStream(streamBytes, DecoderLayoutOf(layout));
  // A fault is reported ahead of the page count, since a stream that broke off could also give the
  // wrong number of pages and hide the real cause.
  if (decoded->fault) {
    *error = prn + ": " + decoded->fault->message;
    return false;
  }
  // Besides checking the job, this guards pages[0], which is read below and again in RunDemo.
  if (decoded->pages.size() != 1) {
    *error = prn + ": " + std::to_string(decoded->pages.size()) + " pages decoded, 1 printed";
    return false;
  }
  std::string difference;
  if (!SamePlanes(decoded->pages[0], planes, &difference)) {
    *error = "the decoded stream differs from the halftoned planes: " + difference;
    return false;
  }
  return true;
}

// The preview of the decoded page, finished in *pngFile but not yet in place.
bool WriteDemoPicture(const stream::DecodedPage &decoded, const engine::PlaneLayout &layout,
                      engine::ColourJob *colour, int width, int height, const std::string &png,
                      image::PngRowWriter *pngFile, std::string *error) {
  // Built from the decoded page and not from the rendered planes, so the picture shows what the
  // stream really holds.
  const std::vector<engine::PlaneRaster> shown = PlanesFromDecoded(decoded, layout, width, height);
  engine::PageImage picture;
  if (!colour)
    picture = engine::CompositeInks(shown);
  else if (!colour->ProofPlanes(shown, &picture, error))
    return false;
  // Size and colour model come from the picture, because CompositeInks and ProofPlanes each make
  // their own.
  if (!pngFile->Open(png, picture.width, picture.height, picture.model, error))
    return false;
  for (int y = 0; y < picture.height; ++y)
    if (!pngFile->WriteRow(picture.Row(y), error))
      return false;
  return pngFile->Finish(error);
}

// Call this only after CheckDemoStream has returned true: the check line is fixed text and tests
// nothing itself.
void PrintDemoSummary(const host::JobStats &stats, const stream::DecodedPage &p,
                      const engine::PlaneLayout &layout, const engine::PageImage &page,
                      const host::JobOptions &options, double seconds, const std::string &prn,
                      const std::string &png) {
  std::printf("inkband demo: %d page%s, %d plane%s (%s), %dx%d pixels, %s\n", stats.pages,
              stats.pages == 1 ? "" : "s", layout.PlaneCount(), layout.PlaneCount() == 1 ? "" : "s",
              layout.Inks().c_str(), page.width, page.height, host::Describe(options).c_str());
  std::printf("  bytes in:    %lld (halftoned pixels handed to the module)\n", stats.bytesIn);
  std::printf("  bytes out:   %lld in %lld chunks, %lld bands (%lld skipped as blank)\n",
              stats.bytesOut, stats.chunks, static_cast<long long>(p.bandCount),
              static_cast<long long>(p.skippedBands));
  // Input bytes over output bytes: 1000000 in and 40000 out prints 25.00 : 1. With no output it
  // prints 0.00 instead of dividing by zero.
  std::printf("  compression: %.2f : 1\n",
              stats.bytesOut > 0 ? static_cast<double>(stats.bytesIn) / stats.bytesOut : 0.0);
  std::printf("  check:       the decoded stream equals the halftoned planes\n");
  std::printf("  time:        %.3f s\n", seconds);
  std::printf("  wrote:       %s, %s\n", prn.c_str(), png.c_str());
}

} // namespace

int RunDemo(const std::vector<std::string> &args) {
  DemoRequest request;
  if (const int status = ParseDemoArgs(args, &request); status != kExitOk)
    return status;
  const host::JobOptions &options = request.options;
  std::string error;
  // A bad configuration or profile is refused before anything is written.
  engine::PlaneLayout layout;
  if (!JobLayoutOf(options, &layout, &error))
    return Fail("demo", error);
  std::unique_ptr<engine::ColourJob> colour;
  if (!OpenColourJob(request.colourOptions, layout, &colour, &error))
    return Fail("demo", error);
  const std::string &dir = request.dir;
  // Removed again (when empty) should the demo fail.
  host::NewFolder folder;
  // The folder object is declared before prnFile and pngFile, so on an early return its destructor
  // runs after theirs, and it looks at the folder once they are done with it.
  if (!folder.Make(dir, &error))
    return Fail("demo", error);

  // The time covers drawing, rendering, printing, writing, decoding and the preview, but not the
  // final commits, as the summary is printed before them.
  const auto start = std::chrono::steady_clock::now();
  Progress progress(request.quiet);
  engine::PageImage page = DrawDemoPage();
  // Has to come before RenderPage, which makes the planes from the converted page. The empty
  // profile argument stands for the embedded one that a drawn page does not have.
  if (colour && !engine::ConvertPage(*colour, &page, engine::InputSpace::Default, {},
                                     "the demo page", &error))
    return Fail("demo", error);
  const std::vector<engine::PlaneRaster> planes = engine::RenderPage(page, layout);
  std::vector<uint8_t> streamBytes;
  host::JobStats stats;
  if (!PrintDemoJob(options, planes, progress, &streamBytes, &stats, &error))
    return Fail("demo", error);

  // Both files are finished first and put in place together, so a failed
  // demo leaves the folder's earlier files as they were.
  const std::string prn = dir + "/demo.prn", png = dir + "/demo.png";
  host::OutputFile prnFile;
  // Closed here but not committed, so a failed check below still leaves an earlier demo.prn in
  // place. The check decodes the bytes in memory and uses the path only to name the stream in its
  // errors.
  if (!prnFile.Open(prn, &error) || !prnFile.Write(streamBytes, &error) || !prnFile.Close(&error))
    return Fail("demo", error);
  stream::DecodedStream decoded;
  if (!CheckDemoStream(streamBytes, layout, planes, prn, &decoded, &error))
    return Fail("demo", error);
  image::PngRowWriter pngFile;
  // The page's own width and height are passed so that the planes rebuilt from the stream cover
  // the same area as the drawn page.
  if (!WriteDemoPicture(decoded.pages[0], layout, colour.get(), page.width, page.height, png,
                        &pngFile, &error))
    return Fail("demo", error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The summary reaches standard output before the files are put in place:
  // a demo that cannot say what it did (a full disk, a closed pipe) fails
  // and leaves the folder as it was.
  PrintDemoSummary(stats, decoded.pages[0], layout, page, options, seconds, prn, png);
  // Standard output is buffered, so a write error may not show in printf and can first surface at
  // this flush.
  if (!host::FlushStandardOutput(&error))
    return Fail("demo", error);
  if (!prnFile.Commit(&error) || !pngFile.Commit(&error))
    return Fail("demo", error);
  // Reached only once both commits have succeeded; every earlier return leaves the folder to its
  // destructor.
  folder.Keep();
  return kExitOk;
}

} // namespace inkband::cli

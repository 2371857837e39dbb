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

int RunDemo(const std::vector<std::string> &args) {
  std::vector<OptionSpec> specs = JobOptionSpecs();
  specs.push_back({"-o", true, "--output"});
  specs.push_back({"-q", false, "--quiet"});
  for (const OptionSpec &option : ColourOptionSpecs(false))
    specs.push_back(option);
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error))
    return Fail("demo", error + " (see inkband demo --help)", kExitUsage);
  if (!parsed.positional.empty())
    return Fail("demo", "takes no arguments besides options (see inkband demo --help)", kExitUsage);
  host::JobOptions options;
  if (!JobOptionsFrom(parsed, &options, &error))
    return Fail("demo", error, kExitUsage);
  engine::ColourOptions colourOptions;
  if (!ColourOptionsFrom(parsed, &colourOptions, &error))
    return Fail("demo", error, kExitUsage);
  // A bad configuration or profile is refused before anything is written.
  engine::PlaneLayout layout;
  if (!JobLayoutOf(options, &layout, &error))
    return Fail("demo", error);
  std::unique_ptr<engine::ColourJob> colour;
  if (!OpenColourJob(colourOptions, layout, &colour, &error))
    return Fail("demo", error);
  const std::string dir = parsed.Get("-o").value_or("demo-out");
  // Removed again (when empty) should the demo fail.
  host::NewFolder folder;
  if (!folder.Make(dir, &error))
    return Fail("demo", error);

  const auto start = std::chrono::steady_clock::now();
  Progress progress(parsed.Has("-q"));
  engine::PageImage page = DrawDemoPage();
  if (colour && !engine::ConvertPage(*colour, &page, engine::InputSpace::Default, {},
                                     "the demo page", &error))
    return Fail("demo", error);
  const std::vector<engine::PlaneRaster> planes = engine::RenderPage(page, layout);

  std::vector<uint8_t> streamBytes;
  host::JobDriver job([&](std::span<const uint8_t> bytes) {
    streamBytes.insert(streamBytes.end(), bytes.begin(), bytes.end());
    return true;
  });
  if (!job.Open(options) ||
      !host::PrintPage(job, planes,
                       [&](int done, int total) { progress.Line(1, 1, done, total); }) ||
      !job.EndJob())
    return Fail("demo", job.Error());
  progress.Clear();
  const host::JobStats stats = job.Stats();

  // Both files are finished first and put in place together, so a failed
  // demo leaves the folder's earlier files as they were.
  const std::string prn = dir + "/demo.prn", png = dir + "/demo.png";
  host::OutputFile prnFile;
  if (!prnFile.Open(prn, &error) || !prnFile.Write(streamBytes, &error) || !prnFile.Close(&error))
    return Fail("demo", error);

  const stream::DecodedStream decoded = stream::DecodeStream(streamBytes, DecoderLayoutOf(layout));
  if (decoded.fault)
    return Fail("demo", prn + ": " + decoded.fault->message);
  if (decoded.pages.size() != 1)
    return Fail("demo",
                prn + ": " + std::to_string(decoded.pages.size()) + " pages decoded, 1 printed");
  std::string difference;
  if (!SamePlanes(decoded.pages[0], planes, &difference))
    return Fail("demo", "the decoded stream differs from the halftoned planes: " + difference);
  const std::vector<engine::PlaneRaster> shown =
      PlanesFromDecoded(decoded.pages[0], layout, page.width, page.height);
  engine::PageImage picture;
  if (!colour)
    picture = engine::CompositeInks(shown);
  else if (!colour->ProofPlanes(shown, &picture, &error))
    return Fail("demo", error);
  image::PngRowWriter pngFile;
  if (!pngFile.Open(png, picture.width, picture.height, picture.model, &error))
    return Fail("demo", error);
  for (int y = 0; y < picture.height; ++y)
    if (!pngFile.WriteRow(picture.Row(y), &error))
      return Fail("demo", error);
  if (!pngFile.Finish(&error))
    return Fail("demo", error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The summary reaches standard output before the files are put in place:
  // a demo that cannot say what it did (a full disk, a closed pipe) fails
  // and leaves the folder as it was.
  const stream::DecodedPage &p = decoded.pages[0];
  std::printf("inkband demo: %d page%s, %d plane%s (%s), %dx%d pixels, %s\n", stats.pages,
              stats.pages == 1 ? "" : "s", layout.PlaneCount(), layout.PlaneCount() == 1 ? "" : "s",
              layout.Inks().c_str(), page.width, page.height, host::Describe(options).c_str());
  std::printf("  bytes in:    %lld (halftoned pixels handed to the module)\n", stats.bytesIn);
  std::printf("  bytes out:   %lld in %lld chunks, %lld bands (%lld skipped as blank)\n",
              stats.bytesOut, stats.chunks, static_cast<long long>(p.bandCount),
              static_cast<long long>(p.skippedBands));
  std::printf("  compression: %.2f : 1\n",
              stats.bytesOut > 0 ? static_cast<double>(stats.bytesIn) / stats.bytesOut : 0.0);
  std::printf("  check:       the decoded stream equals the halftoned planes\n");
  std::printf("  time:        %.3f s\n", seconds);
  std::printf("  wrote:       %s, %s\n", prn.c_str(), png.c_str());
  if (!host::FlushStandardOutput(&error))
    return Fail("demo", error);
  if (!prnFile.Commit(&error) || !pngFile.Commit(&error))
    return Fail("demo", error);
  folder.Keep();
  return kExitOk;
}

} // namespace inkband::cli

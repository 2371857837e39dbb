// inkband print: image files to the printer's command stream.
#include <unistd.h>

#include <cstdio>

#include "cli/cli_common.h"
#include "cli/colour_options.h"
#include "cli/commands.h"
#include "host/job_driver.h"
#include "render/image_read.h"

namespace inkband::cli {

const char kPrintHelp[] =
    "usage: inkband print IMAGE... [-o OUT] [--planes DIR] [-q]\n"
    "                     [--icc PROFILE [--intent NAME] [--input-icc PROFILE]]\n"
    "                     [job options]\n"
    "\n"
    "Prints each image as one page and writes the printer's command stream to\n"
    "OUT, or to standard output when that is not a terminal (binary data is\n"
    "never written to a terminal).\n"
    "\n"
    "Images: PNG (gray, RGB, with or without alpha, 8 or 16 bit), PNM (PBM,\n"
    "PGM, PPM, PAM) and TIFF (gray, RGB, palette, CMYK). Alpha is laid over\n"
    "white. Each page is separated into the job's inks and error-diffused to\n"
    "each plane's levels. Without --icc this is a simple reference rendering,\n"
    "not colour-managed: expect correct streams, not faithful colour.\n"
    "\n"
    "  -o, --output OUT   the stream's file ('-': standard output)\n"
    "  --planes DIR       also write each page's halftoned planes as gray PNGs\n"
    "                     (DIR/pageN-planeP-INK.png; level 0 white, top black)\n"
    "  -q, --quiet        no progress on standard error\n"
    "  --icc PROFILE      colour-manage through the printer's ICC profile (a CMYK\n"
    "                     printer profile; gray for black-only planes). Images\n"
    "                     are sRGB/sGray unless they embed a profile; CMYK images\n"
    "                     are the printer's inks as they are\n"
    "  --intent NAME      perceptual (default), relative (with black point\n"
    "                     compensation), saturation, absolute\n"
    "  --input-icc PROFILE  the profile of images that embed none (RGB, gray or\n"
    "                     CMYK: only images of its colour space use it)\n"
    "\n";

int RunPrint(const std::vector<std::string> &args) {
  std::vector<OptionSpec> specs = JobOptionSpecs();
  specs.push_back({"-o", true, "--output"});
  specs.push_back({"--planes", true, ""});
  specs.push_back({"-q", false, "--quiet"});
  for (const OptionSpec &spec : ColourOptionSpecs(true))
    specs.push_back(spec);
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error))
    return Fail("print", error + " (see inkband print --help)", kExitUsage);
  host::JobOptions options;
  if (!JobOptionsFrom(parsed, &options, &error))
    return Fail("print", error, kExitUsage);
  if (parsed.positional.empty())
    return Fail("print", "no image given (see inkband print --help)", kExitUsage);
  render::ColourOptions colourOptions;
  if (!ColourOptionsFrom(parsed, &colourOptions, &error))
    return Fail("print", error, kExitUsage);
  render::PlaneLayout layout;
  if (!host::LayoutOf(options, &layout, &error))
    return Fail("print", error);
  std::unique_ptr<render::ColourJob> colour;
  if (!OpenColourJob(colourOptions, layout, &colour, &error))
    return Fail("print", error);

  const std::string out = parsed.Get("-o").value_or("-");
  const bool toStdout = out == "-";
  if (toStdout && isatty(STDOUT_FILENO) == 1)
    return Fail("print",
                "refusing to write binary printer data to a terminal; use -o FILE or redirect",
                kExitUsage);
  std::FILE *f = toStdout ? stdout : std::fopen(out.c_str(), "wb");
  if (!f)
    return Fail("print", out + ": cannot create");

  Progress progress(parsed.Has("-q"));
  host::JobDriver job([f](std::span<const uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  });
  auto abandon = [&](const std::string &message) {
    progress.Clear();
    if (!toStdout) {
      std::fclose(f);
      std::remove(out.c_str());
    }
    return Fail("print", message);
  };
  if (!job.Open(options))
    return abandon(job.Error());

  const int pages = static_cast<int>(parsed.positional.size());
  const int widest = host::MaxPageWidth(layout);
  for (int n = 1; n <= pages; ++n) {
    const std::string &path = parsed.positional[static_cast<size_t>(n - 1)];
    render::PageImage page;
    if (!render::ReadImage(path, &page, &error))
      return abandon(error);
    if (page.width > widest)
      return abandon(path + ": " + std::to_string(page.width) +
                     " pixels wide; this job's planes take lines of at most " +
                     std::to_string(widest) + " pixels");
    if (colour && !ColourManagePage(*colour, path, &page, &error))
      return abandon(error);
    const std::vector<render::PlaneRaster> planes = render::RenderPage(page, layout);
    if (auto dir = parsed.Get("--planes"); dir && !WritePlanePngs(*dir, n, planes, &error))
      return abandon(error);
    if (!host::PrintPage(job, planes,
                         [&](int done, int total) { progress.Line(n, pages, done, total); }))
      return abandon(path + ": " + job.Error());
  }
  if (!job.EndJob())
    return abandon(job.Error());
  if (std::fflush(f) != 0 || (!toStdout && std::fclose(f) != 0))
    return Fail("print", out + ": write error");
  progress.Note("printed " + std::to_string(pages) + (pages == 1 ? " page, " : " pages, ") +
                std::to_string(layout.PlaneCount()) +
                (layout.PlaneCount() == 1 ? " plane (" : " planes (") + layout.Inks() + "), " +
                std::to_string(job.Stats().bytesOut) + " bytes" +
                (toStdout ? std::string() : " to " + out));
  return kExitOk;
}

} // namespace inkband::cli

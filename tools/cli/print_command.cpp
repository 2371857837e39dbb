// inkband print: image files to the printer's command stream, row by row.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "cli/cli_common.h"
#include "cli/colour_options.h"
#include "cli/commands.h"
#include "host/job_driver.h"
#include "render/image_read.h"
#include "render/image_write.h"
#include "render/output_file.h"

namespace inkband::cli {

// Prints image files into one job and sends the command stream to a file or standard output.
// RunPrint settles options, layout and colour, opens the first image and then the output, and
// calls PrintImagePage for each page. That function reads bands of rows, converts them to inks if
// needed, renders them to planes and feeds these line by line to the job driver, whose bytes
// return through a callback to the output. Plane pictures and the output are committed only after
// the job has ended, so a failure on the way abandons them.
const char kPrintHelp[] =
    "usage: inkband print IMAGE... [-o OUT] [--planes DIR] [-q]\n"
    "                     [--icc PROFILE [--intent NAME] [--input-icc PROFILE]]\n"
    "                     [--threads N] [--halftone METHOD] [job options]\n"
    "\n"
    "Prints each image as one page (each page of a multi-page TIFF as a page\n"
    "of its own) and writes the printer's command stream to OUT, or to\n"
    "standard output when that is not a terminal (binary data is never\n"
    "written to a terminal).\n"
    "\n"
    "Images: PNG (gray, RGB, with or without alpha, 8 or 16 bit), PNM (PBM,\n"
    "PGM, PPM, PAM) and TIFF (gray, RGB, palette, CMYK). Alpha is laid over\n"
    "white. Each page is separated into the job's inks and halftoned to each\n"
    "plane's levels on all processors. Without --icc this is a simple reference rendering,\n"
    "not colour-managed: expect correct streams, not faithful colour.\n"
    "Images are read a band of rows at a time: memory stays a band of the page.\n"
    "\n"
    "OUT is replaced only when the whole job succeeded (it is written to a\n"
    "temporary file beside it first); a device or FIFO is written in place.\n"
    "\n"
    "  -o, --output OUT   the stream's file ('-': standard output)\n"
    "  --planes DIR       also write each page's halftoned planes as gray PNGs\n"
    "                     (DIR/pageN-planeP-INK.png; level 0 white, top black)\n"
    "  -q, --quiet        no progress on standard error\n"
    "  --icc PROFILE      colour-manage through the printer's ICC profile (a CMYK\n"
    "                     printer profile; gray for black-only planes; for planes\n"
    "                     with light inks also six-colour, channels C M Y K, light\n"
    "                     cyan, light magenta). Images are sRGB/sGray unless\n"
    "                     they embed a profile; CMYK images are the printer's\n"
    "                     inks as they are\n"
    "  --intent NAME      perceptual (default), relative (with black point\n"
    "                     compensation), saturation, absolute\n"
    "  --input-icc PROFILE  the profile of images that embed none (RGB, gray or\n"
    "                     CMYK: only images of its colour space use it)\n"
    "\n";

namespace {

// Rows read from the image and rendered at a time.
constexpr int kBandRows = 64;

using Pictures = std::vector<std::unique_ptr<render::PngRowWriter>>;

// One page of the reader through the renderer into the job, line by line.
// Each plane's gray picture goes to its PNG as the rows are made; finished,
// the pictures join *done, to be put in place when the whole job succeeded.
bool PrintImagePage(host::JobDriver &job, const std::string &path, render::ImageReader &reader,
                    const render::PlaneLayout &layout, render::ColourJob *colour,
                    const render::RenderSettings &settings, const std::string *planesDir,
                    int pageNumber, Progress &progress, Pictures *done, std::string *error) {
  // The driver keeps its own error text. This puts the image's path before it and returns false,
  // so a failed driver call can be returned in one step.
  auto jobFailed = [&] {
    *error = path + ": " + job.Error();
    return false;
  };
  const render::ImageInfo &info = reader.Info();
  const int width = info.width, height = info.height;
  // One byte per channel: an RGB row of 1000 pixels takes 3000 bytes.
  const size_t rowBytes = static_cast<size_t>(width) * render::ChannelsOf(info.model);
  // With a profile, each band goes through it to the printer's inks first.
  if (colour && !CheckEmbeddedProfile(info, path, error))
    return false;
  const render::RowConverter *converter =
      colour ? colour->ConverterFor(info.model, render::InputSpace::Default, info.iccProfile, path,
                                    error)
             : nullptr;
  // A null converter is an error only when there is a colour job; without one it means the image's
  // own colour model goes to the renderer.
  if (colour && !converter)
    return false;
  // Conversion is skipped when there is no converter or when it passes pixels through. The
  // renderer then reads straight from band, and inks stays empty.
  const bool converts = converter && !converter->PassesThrough();
  const render::ColorModel model = converter ? converter->OutputModel() : info.model;
  const size_t inkBytes = static_cast<size_t>(width) * render::ChannelsOf(model);
  std::vector<uint8_t> inks(converts ? inkBytes * kBandRows : 0);
  render::BandRenderer renderer(layout, width, model, settings);
  const size_t stride = renderer.Stride();
  const size_t planeCount = layout.planes.size();

  std::vector<uint8_t> band(rowBytes * kBandRows);
  // Planes lie one after another, each with room for a full band. With a stride of 100, row 5 of
  // plane 2 starts at 2 * 100 * 64 + 5 * 100 = 13300.
  std::vector<uint8_t> planeBand(stride * planeCount * kBandRows);
  std::vector<uint8_t *> out(planeCount);
  std::vector<const uint8_t *> in(planeCount);
  for (size_t p = 0; p < planeCount; ++p)
    out[p] = planeBand.data() + p * stride * kBandRows;

  Pictures pictures;
  std::vector<uint8_t> grayRow;
  // The pictures are opened before the page is started, so a directory or file that cannot be made
  // fails before the job gets this page. Without planesDir the list stays empty and the picture
  // loops below do nothing.
  if (planesDir) {
    if (!MakeDirectory(*planesDir, error))
      return false;
    grayRow.resize(static_cast<size_t>(width));
    for (size_t p = 0; p < planeCount; ++p) {
      pictures.push_back(std::make_unique<render::PngRowWriter>());
      if (!pictures.back()->Open(
              PlaneFileName(*planesDir, pageNumber, static_cast<int>(p), layout.planes[p].ink),
              width, height, render::ColorModel::Gray, error))
        return false;
    }
  }

  if (!job.StartPage())
    return jobFailed();
  progress.Phase("page " + std::to_string(pageNumber));
  for (int y = 0; y < height; ++y) {
    const int inBand = y % kBandRows;
    // A new band is read and rendered when the last one is used up. A page of 150 rows takes bands
    // at rows 0, 64 and 128, the last with 150 - 128 = 22 rows.
    if (inBand == 0) {
      const int count = std::min(kBandRows, height - y);
      if (!reader.ReadRows(band.data(), rowBytes, count, error))
        return false;
      if (converts)
        converter->ConvertRows(band.data(), rowBytes, inks.data(), inkBytes, width, count);
      renderer.RenderBand(converts ? inks.data() : band.data(), converts ? inkBytes : rowBytes,
                          count, out);
    }
    // These pointers look into planeBand, which the next band overwrites, so a row must be used
    // before the loop moves past its band. Row 130 is row 2 of the third band.
    for (size_t p = 0; p < planeCount; ++p)
      in[p] = out[p] + static_cast<size_t>(inBand) * stride;
    if (!job.FeedLine(y, in, width))
      return jobFailed();
    for (size_t p = 0; p < pictures.size(); ++p) {
      PlaneRowToGray(in[p], width, layout.bitsPerPixel, layout.planes[p].levelCount,
                     grayRow.data());
      if (!pictures[p]->WriteRow(grayRow.data(), error))
        return false;
    }
    progress.Line(pageNumber, 0, y + 1, height);
  }
  if (!job.EndPage())
    return jobFailed();
  // Finish ends the picture without putting it in place; that is left to Commit in RunPrint.
  // Moving the writer to done keeps it alive after this function returns.
  for (auto &picture : pictures) {
    if (!picture->Finish(error))
      return false;
    done->push_back(std::move(picture));
  }
  return true;
}

} // namespace

// The order of the closing steps matters: EndJob may still send bytes, so the output is closed
// after it, and the commits follow once both have succeeded. Errors found before the output is
// opened return through Fail directly; later ones go through abandon.
int RunPrint(const std::vector<std::string> &args) {
  std::vector<OptionSpec> specs = JobOptionSpecs();
  for (const OptionSpec &option : RenderOptionSpecs())
    specs.push_back(option);
  specs.push_back({"-o", true, "--output"});
  specs.push_back({"--planes", true, ""});
  specs.push_back({"-q", false, "--quiet"});
  for (const OptionSpec &option : ColourOptionSpecs(true))
    specs.push_back(option);
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error))
    return Fail("print", error + " (see inkband print --help)", kExitUsage);
  host::JobOptions options;
  render::RenderSettings settings;
  if (!JobOptionsFrom(parsed, &options, &error) || !RenderSettingsFrom(parsed, &settings, &error))
    return Fail("print", error, kExitUsage);
  // One set of threads for every page of the job.
  settings.pool = std::make_shared<render::WorkerPool>(render::ThreadCountFor(settings.threads));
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

  // Without -o the stream goes to standard output, the same as '-o -'. The terminal test applies
  // to that case and comes before any image or output is opened.
  const std::string outPath = parsed.Get("-o").value_or("-");
  if (outPath == "-" && isatty(STDOUT_FILENO) == 1)
    return Fail("print",
                "refusing to write binary printer data to a terminal; use -o FILE or redirect",
                kExitUsage);

  // The first image is opened before the output, so a mistyped name costs
  // nothing at all.
  static_assert(host::kMaxPageLines <= render::kMaxImageSide);
  const int widest = host::MaxPageWidth(layout);
  std::unique_ptr<render::ImageReader> reader =
      render::OpenImage(parsed.positional[0], widest, host::kMaxPageLines, &error);
  if (!reader)
    return Fail("print", error);
  render::OutputFile out;
  if (!out.Open(outPath, &error))
    return Fail("print", error);

  Progress progress(parsed.Has("-q"));
  // The callback can tell the driver only true or false, so the reason for a failed write is kept
  // here. It and out are declared before job, and so outlive the callback that refers to them.
  std::string writeError;
  host::JobDriver job(
      [&](std::span<const uint8_t> bytes) { return out.Write(bytes, &writeError); });
  // A failed write surfaces as a driver error too, so writeError, when set, replaces the message
  // as the nearer cause. The progress line is cleared first to keep it apart from the error.
  auto abandon = [&](const std::string &message) {
    progress.Clear();
    out.Abandon();
    return Fail("print", writeError.empty() ? message : writeError);
  };
  if (!job.Open(options))
    return abandon(job.Error());

  // This needs a variable of its own, because PrintImagePage is given a pointer to the string
  // inside it.
  const std::optional<std::string> planesDir = parsed.Get("--planes");
  int pages = 0;
  Pictures pictures;
  for (size_t file = 0; file < parsed.positional.size(); ++file) {
    const std::string &path = parsed.positional[file];
    // The first file uses the reader opened above. Later files are opened in their turn, so a bad
    // second name shows up after the first image has been fed, and the output is then abandoned.
    if (file > 0 && !(reader = render::OpenImage(path, widest, host::kMaxPageLines, &error)))
      return abandon(error);
    // An open reader already stands on its first page, so NextPage comes after the printing. Page
    // numbers run on across files: a TIFF of three pages and then a PNG give pages 1 to 4.
    do {
      ++pages;
      if (!PrintImagePage(job, path, *reader, layout, colour.get(), settings,
                          planesDir ? &*planesDir : nullptr, pages, progress, &pictures, &error))
        return abandon(error);
    } while (reader->NextPage(&error));
    // NextPage returns false both at the end of the file and on failure, and the error text tells
    // them apart. This works because error is still empty here: the failures above have all
    // returned.
    if (!error.empty())
      return abandon(error);
  }
  progress.Phase("ending the job");
  if (!job.EndJob())
    return abandon(job.Error());
  if (!out.Close(&error))
    return abandon(error);
  // The stream is committed last, so a picture that cannot be put in place still leads to
  // abandoning it. Pictures committed before that one stay.
  for (auto &picture : pictures)
    if (!picture->Commit(&error))
      return abandon(error);
  if (!out.Commit(&error))
    return abandon(error);
  // The summary goes to standard error, like the other progress, and so cannot mix with a stream
  // on standard output.
  progress.Note("printed " + std::to_string(pages) + (pages == 1 ? " page, " : " pages, ") +
                std::to_string(layout.PlaneCount()) +
                (layout.PlaneCount() == 1 ? " plane (" : " planes (") + layout.Inks() + "), " +
                std::to_string(job.Stats().bytesOut) + " bytes" +
                (outPath == "-" ? std::string() : " to " + outPath));
  return kExitOk;
}

} // namespace inkband::cli

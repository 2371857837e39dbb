// inkband print: image files to the printer's command stream, row by row.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/colour_options.h"
#include "cli/commands.h"
#include "cli/document_options.h"
#include "cli/document_pages.h"
#include "cli/standard_input.h"
#include "host/job_driver.h"
#include "host/output_file.h"
#include "host/page_pipeline.h"
#include "image/image_read.h"
#include "image/image_write.h"

namespace inkband::cli {

// Turns image files and PDF or PostScript documents into one printer command stream, with gray
// pictures of the halftoned planes on request. RunPrint checks the command line, layout and colour
// options, opens the first input and only then the output; PrintJobTo connects the job driver and
// the page pipeline to one sink. PrintFiles numbers the pages and PrintImagePage takes each
// through the pipeline, whose hooks report progress and write pictures from the shared
// PageInProgress. Finished pictures and the stream are committed only in FinishJob, and a failure
// inside PrintJobTo abandons both.
const char kPrintHelp[] =
    "usage: inkband print FILE... [-o OUT] [--planes DIR] [-q]\n"
    "                     [--icc PROFILE [--intent NAME] [--input-icc PROFILE]]\n"
    "                     [--resolution DPI] [--page-size SIZE] [--pages RANGE]\n"
    "                     [--threads N] [--halftone METHOD] [job options]\n"
    "\n"
    "Prints each image as one page (each page of a multi-page TIFF, and each\n"
    "image of a file of several PNM images, as a page of its own), and each\n"
    "page of a PDF or PostScript document, and writes\n"
    "the printer's command stream to OUT, or to standard output when that is\n"
    "not a terminal (binary data is never written to a terminal). FILE '-'\n"
    "reads standard input (once, never a terminal; at most 4 GiB, kept in a\n"
    "temporary file without a name while the job runs) and prints it as the\n"
    "same file would.\n"
    "\n"
    "Images: PNG (gray, RGB, with or without alpha, 8 or 16 bit), JPEG (gray,\n"
    "RGB, CMYK; baseline and progressive), PNM (PBM, PGM, PPM, PAM) and TIFF\n"
    "(gray, RGB, palette, CMYK). Alpha is laid over white. Each page is\n"
    "separated into the job's inks and halftoned to each plane's levels on all\n"
    "processors. Without --icc this is a simple reference rendering,\n"
    "not colour-managed: expect correct streams, not faithful colour.\n"
    "Images are read a band of rows at a time: memory stays a band of the page.\n"
    "\n"
    "PDF and PostScript documents (told by their first bytes, whatever their\n"
    "name) are rendered by Ghostscript (gs), page by page, to the page size at\n"
    "the resolution, each page fitted to it: in gray when the job's planes are\n"
    "all black, else in sRGB; the pages are then printed as images are. A\n"
    "document Ghostscript cannot render fails with its reason. Ghostscript\n"
    "runs within a time limit per page and a memory limit, and is stopped\n"
    "with the command (by a signal too).\n"
    "\n"
    "OUT is replaced only when the whole job succeeded (it is written to a\n"
    "temporary file beside it first, removed on failure and on SIGTERM, SIGINT\n"
    "or SIGHUP); a device or FIFO is written in place. A link is kept and the\n"
    "file it leads to written. A folder --planes makes is removed again when\n"
    "the job fails.\n"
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
    "                     compensation), relative-no-bpc, saturation, absolute\n"
    "  --input-icc PROFILE  the profile of images that embed none (RGB, gray or\n"
    "                     CMYK: only images of its colour space use it)\n"
    "  --resolution DPI   documents' pixels per inch: 600 (default) or 1200\n"
    "                     (images print pixel for pixel)\n"
    "  --page-size SIZE   documents' page: a4 (default), letter, or WxHmm\n"
    "                     (10 to 1400 mm a side, e.g. 100x150mm)\n"
    "  --pages RANGE      the pages of each document: N, N-M or N- (default all)\n"
    "  --ghostscript-seconds-per-page N  the longest Ghostscript may take on\n"
    "                     one page, 1 to 86400 (default 120)\n"
    "  --ghostscript-memory-mib N  Ghostscript's address space, 16 to 1048576\n"
    "                     MiB (default 2048)\n"
    "\n";

namespace {

using Pictures = std::vector<std::unique_ptr<image::PngRowWriter>>;

// The page in progress, for the pipeline's hooks: its number and height for
// the progress, the gray pictures of its planes (--planes) and why writing
// one failed.
struct PageInProgress {
  // Borrowed, as progress is: PrintJobTo sets both before a hook can run, and what they point to
  // must outlive the pipeline.
  const engine::PlaneLayout *layout = nullptr;
  Progress *progress = nullptr;
  // Counts from 1 through the whole job, not per file. It is part of the pictures' names, so a
  // second file's pages do not overwrite the first's.
  int number = 0;
  int height = 0;
  Pictures pictures;
  // One byte per pixel, sized by OpenPictures; HooksFor takes the picture width from its size.
  std::vector<uint8_t> grayRow;
  // The rendered hook can only return false, so the reason waits here until PrintImagePage copies
  // it out after RunPage.
  std::string error;
};

// Each plane's rows to its picture, in page order.
bool WritePictures(PageInProgress &page, int count, std::span<const uint8_t *const> planes,
                   size_t stride, int width) {
  const engine::PlaneLayout &layout = *page.layout;
  // Index p is the same plane in pictures, layout.planes and planes, because OpenPictures fills
  // the list in layout order.
  for (size_t p = 0; p < page.pictures.size(); ++p)
    for (int i = 0; i < count; ++i) {
      // Rows of one plane lie stride bytes apart: with a stride of 640, row 2 of the band begins
      // at planes[p] + 1280. grayRow is reused, so each row is written out before the next is
      // converted.
      PlaneRowToGray(planes[p] + stride * static_cast<size_t>(i), width, layout.bitsPerPixel,
                     layout.planes[p].levelCount, page.grayRow.data());
      if (!page.pictures[p]->WriteRow(page.grayRow.data(), &page.error))
        return false;
    }
  return true;
}

// The hooks hold a reference to page, so it must outlive the pipeline and not move; PrintJobTo
// declares it first for that. One set of hooks serves the whole job and reads number, height and
// pictures afresh at each call.
host::PipelineHooks HooksFor(PageInProgress &page, const host::ChunkSink &sink) {
  host::PipelineHooks hooks;
  hooks.sink = sink;
  hooks.progress = [&page](int lines) { page.progress->Line(page.number, 0, lines, page.height); };
  // Without --planes there are no pictures, and the hook succeeds at once.
  hooks.rendered = [&page](int, int count, std::span<const uint8_t *const> planes, size_t stride) {
    return page.pictures.empty() ||
           WritePictures(page, count, planes, stride, static_cast<int>(page.grayRow.size()));
  };
  return hooks;
}

// An image reader's rows, in page order.
class ReaderRows : public host::RowSource {
public:
  ReaderRows(image::ImageReader &reader, std::string *error) : reader_(reader), error_(error) {}
  int Read(uint8_t *into, size_t stride, int, int count) override {
    // All or nothing: when the reader fails, 0 rows are reported and the reason is left in
    // *error_. PrintImagePage fails a page whose rowsRead is below its height. The third argument
    // goes unused because the reader keeps its own place.
    return reader_.ReadRows(into, stride, count, error_) ? count : 0;
  }

private:
  image::ImageReader &reader_;
  std::string *error_;
};

// A gray PNG for each plane of the page, written as its rows are made.
bool OpenPictures(PageInProgress &page, const std::string &dir, int width, std::string *error) {
  page.pictures.clear();
  // Sized anew for each page, since the images of one job may differ in width.
  page.grayRow.assign(static_cast<size_t>(width), 0);
  for (size_t p = 0; p < page.layout->planes.size(); ++p) {
    // On a failure the pictures opened so far stay in page.pictures, where PrintJobTo's abandon
    // destroys them before the folder goes.
    page.pictures.push_back(std::make_unique<image::PngRowWriter>());
    if (!page.pictures.back()->Open(
            PlaneFileName(dir, page.number, static_cast<int>(p), page.layout->planes[p].ink), width,
            page.height, engine::ColorModel::Gray, error))
      return false;
  }
  return true;
}

// One page of the reader through the pipeline into the job. Finished, the
// page's pictures join *done, to be put in place when the whole job
// succeeded.
bool PrintImagePage(host::JobDriver &job, host::PagePipeline &pipeline, PageInProgress &page,
                    const std::string &path, image::ImageReader &reader, engine::ColourJob *colour,
                    const std::string *planesDir, Pictures *done, std::string *error) {
  const image::ImageInfo &info = reader.Info();
  // With a profile, the rows go through it to the printer's inks first.
  if (colour && !CheckEmbeddedProfile(info, path, error))
    return false;
  // Null when the job has no colour management, and the rows then enter the pipeline in the
  // image's own colour model. With it, null is a failure whose reason is in *error. This comes
  // before StartPage, so an unsuitable profile starts no page.
  const engine::RowConverter *converter =
      colour ? colour->ConverterFor(info.model, engine::InputSpace::Default, info.iccProfile, path,
                                    error)
             : nullptr;
  if (colour && !converter)
    return false;
  // Set before OpenPictures, which hands the height to each picture, and before RunPage, during
  // which the progress hook reads it.
  page.height = info.height;
  page.error.clear();
  if (planesDir && !OpenPictures(page, *planesDir, info.width, error))
    return false;
  if (!job.StartPage()) {
    *error = path + ": " + job.Error();
    return false;
  }
  page.progress->Phase("page " + std::to_string(page.number));
  ReaderRows rows(reader, error);
  const host::PageOutcome outcome =
      pipeline.RunPage({info.width, info.height, info.model, converter}, rows);
  // A failed line's reason wins over a picture's. When only the reader failed, neither branch runs
  // and *error keeps what ReaderRows put there; the row count below then catches the failure.
  if (outcome.failedLine >= 0)
    *error = path + ": " + outcome.error;
  else if (!page.error.empty())
    *error = page.error;
  if (outcome.failedLine >= 0 || !page.error.empty() || outcome.rowsRead < info.height)
    return false;
  // The pipeline codes the rows, but the driver opens and closes the page, so each StartPage needs
  // this before the next page or EndJob.
  if (!job.EndPage()) {
    *error = path + ": " + job.Error();
    return false;
  }
  for (auto &picture : page.pictures) {
    // Finish completes a picture without committing it; FinishJob does that once the job has
    // ended. If it fails here, the pictures not yet moved stay in page.pictures for abandon to
    // clear.
    if (!picture->Finish(error))
      return false;
    done->push_back(std::move(picture));
  }
  // The moves left null pointers behind. They must go, as WritePictures follows each pointer
  // without a check.
  page.pictures.clear();
  return true;
}

// The print command's choices, from its command line.
struct PrintRequest {
  host::JobOptions options;
  // RunPrint adds the thread pool later, once the first input has opened.
  engine::RenderSettings settings;
  engine::ColourOptions colourOptions;
  DocumentOptions documentOptions;
  // In command-line order, which is also page order. ParsePrintArgs leaves at least one entry on
  // success, so RunPrint may take files[0], and at most one is "-".
  std::vector<std::string> files;
  std::string outPath;
  // Unset without --planes; PrintFiles then passes a null pointer, meaning no pictures.
  std::optional<std::string> planesDir;
  bool quiet = false;
};

std::vector<OptionSpec> PrintOptionSpecs() {
  std::vector<OptionSpec> specs = JobOptionSpecs();
  for (const OptionSpec &option : RenderOptionSpecs())
    specs.push_back(option);
  // Each entry gives the name ParsePrintArgs looks up, whether a value follows, and another
  // spelling: --output is asked for as -o.
  specs.push_back({"-o", true, "--output"});
  specs.push_back({"--planes", true, ""});
  specs.push_back({"-q", false, "--quiet"});
  for (const OptionSpec &option : ColourOptionSpecs(true))
    specs.push_back(option);
  for (const OptionSpec &option : DocumentOptionSpecs())
    specs.push_back(option);
  return specs;
}

// The command line into *request; kExitOk, else the status of the failure,
// reported.
int ParsePrintArgs(const std::vector<std::string> &args, PrintRequest *request) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, PrintOptionSpecs(), &parsed, &error))
    return Fail("print", error + " (see inkband print --help)", kExitUsage);
  if (!JobOptionsFrom(parsed, &request->options, &error) ||
      !RenderSettingsFrom(parsed, &request->settings, &error))
    return Fail("print", error, kExitUsage);
  const std::vector<std::string> &files = parsed.positional;
  if (files.empty())
    return Fail("print", "no image given (see inkband print --help)", kExitUsage);
  // A second "-" would find standard input already read to its end.
  if (std::count(files.begin(), files.end(), "-") > 1)
    return Fail("print", "standard input ('-') can be read only once", kExitUsage);
  // isatty gives 1 only for a terminal, so pipes and redirected files pass. Without "-" among the
  // files, standard input is not looked at.
  if (std::count(files.begin(), files.end(), "-") == 1 && isatty(STDIN_FILENO) == 1)
    return Fail("print", "refusing to read an image from a terminal; redirect standard input",
                kExitUsage);
  if (!ColourOptionsFrom(parsed, &request->colourOptions, &error))
    return Fail("print", error, kExitUsage);
  if (!DocumentOptionsFrom(parsed, &request->documentOptions, &error))
    return Fail("print", error, kExitUsage);
  request->files = files;
  // "-" stands for standard output, both when given and when -o is absent; RunPrint refuses it if
  // that is a terminal.
  request->outPath = parsed.Get("-o").value_or("-");
  request->planesDir = parsed.Get("--planes");
  request->quiet = parsed.Has("-q");
  return kExitOk;
}

// The job's files opened for reading, one after the other: images as they
// are, PDF and PostScript documents rendered at the job's page size.
// Standard input goes to a file of its own first: the readers open files by
// name, libtiff seeks, and so does Ghostscript in a PDF.
class JobInputs {
public:
  // Keeps references to options and layout, so both must outlive this object, as RunPrint's locals
  // do. Inks "K" hold nothing but K and give gray documents; in "CMYK" the search stops at C,
  // position 0, and documents render in colour.
  JobInputs(const DocumentOptions &options, const engine::PlaneLayout &layout)
      : options_(options), layout_(layout), widest_(host::MaxPageWidth(layout)),
        // The job's planes are black only: documents render in gray.
        grayJob_(layout.Inks().find_first_not_of('K') == std::string::npos) {}

  // The reader of path ("-": standard input); null with *error set when it
  // cannot be read.
  std::unique_ptr<image::ImageReader> Open(const std::string &path, std::string *error) {
    std::unique_ptr<image::ImageReader> reader;
    if (path != "-") {
      reader = IsPrintableDocument(path)
                   ? OpenDocumentAt(path, path, error)
                   : image::OpenImage(path, widest_, host::kMaxPageLines, error);
    } else if (spooled_.Spool(STDIN_FILENO, kMaxSpooledInput, error)) {
      // The check runs in this process and can use /proc/self, but Ghostscript is another process,
      // where that name would mean its own descriptors, so it gets ChildPath. The "-" goes along
      // only to be shown as "standard input".
      reader = IsPrintableDocument(spooled_.Path())
                   ? OpenDocumentAt(path, spooled_.ChildPath(), error)
                   : image::OpenImage(spooled_.Path(), widest_, host::kMaxPageLines, error);
    }
    *error = AsStandardInput(*error, spooled_.Path());
    // Still null when spooling failed, with the reason in *error.
    return reader;
  }

  // The spooled standard input's name, for messages ("" when not read).
  [[nodiscard]] const std::string &SpooledPath() const { return spooled_.Path(); }

private:
  // The document named path, read from input, when its pages fit the job.
  std::unique_ptr<image::ImageReader>
  OpenDocumentAt(const std::string &path, const std::string &input, std::string *error) const {
    DocumentRequest request;
    request.input = input;
    request.shown = path == "-" ? "standard input" : path;
    request.dpi = options_.dpi;
    request.width = options_.WidthPixels();
    request.height = options_.HeightPixels();
    request.gray = grayJob_;
    request.firstPage = options_.firstPage;
    request.lastPage = options_.lastPage;
    request.limits = options_.limits;
    // Serves both refusals below. With sizeName "letter", 600 dpi and 5100 by 6600 pixels it reads
    // "letter at 600 dpi is 5100 x 6600 pixels".
    const std::string size = options_.sizeName + " at " + std::to_string(options_.dpi) +
                             " dpi is " + std::to_string(request.width) + " x " +
                             std::to_string(request.height) + " pixels";
    // The page size follows from the options alone, so a page that is too wide or too tall is
    // refused before OpenDocument is called. The width limit depends on the job's planes, the
    // height limit does not.
    if (request.width > static_cast<unsigned>(widest_)) {
      *error = request.shown + ": " + size + "; the job's planes (" + layout_.Inks() +
               ") carry lines of at most " + std::to_string(widest_) + " pixels";
      return nullptr;
    }
    if (request.height > static_cast<unsigned>(host::kMaxPageLines)) {
      *error = request.shown + ": " + size + "; a page has at most " +
               std::to_string(host::kMaxPageLines) + " lines";
      return nullptr;
    }
    return OpenDocument(request, error);
  }

  // Keeps the line limit handed to OpenImage within the longest side the image code takes.
  static_assert(host::kMaxPageLines <= image::kMaxImageSide);
  const DocumentOptions &options_;
  const engine::PlaneLayout &layout_;
  const int widest_;
  const bool grayJob_;
  // Holds the spooled file's descriptor, without which its /proc names lead nowhere, so this
  // object must live until the last page is read.
  SpooledInput spooled_;
};

// Every page of every file into the job, the first file's reader given; the
// pages' pictures join *pictures and *pages counts the pages.
bool PrintFiles(const PrintRequest &request, JobInputs &inputs,
                std::unique_ptr<image::ImageReader> &reader, host::JobDriver &job,
                host::PagePipeline &pipeline, PageInProgress &page, engine::ColourJob *colour,
                Pictures *pictures, int *pages, std::string *error) {
  for (size_t file = 0; file < request.files.size(); ++file) {
    const std::string &path = request.files[file];
    // RunPrint opened the first reader before the output, so only later files are opened here. One
    // that cannot be read fails the whole job, and the pages already coded are abandoned with it.
    if (file > 0 && !(reader = inputs.Open(path, error)))
      return false;
    const std::string shown = path == "-" ? "standard input" : path;
    do {
      // The count runs on across files: after a three-page TIFF, the next file begins with page 4.
      page.number = ++*pages;
      if (!PrintImagePage(job, pipeline, page, shown, *reader, colour,
                          request.planesDir ? &*request.planesDir : nullptr, pictures, error))
        return false;
    } while (reader->NextPage(error));
    // NextPage returns false after the last page and on failure alike. Only a text in *error tells
    // them apart, so nothing may leave one there on success.
    if (!error->empty())
      return false;
  }
  return true;
}

// Ends the job and puts what it wrote in place: the stream, then the
// pictures of its planes.
bool FinishJob(host::JobDriver &job, host::OutputFile &out, Pictures &pictures,
               std::string *error) {
  // Comes before Close, because whatever the driver still writes goes through the sink into out.
  if (!job.EndJob()) {
    *error = job.Error();
    return false;
  }
  if (!out.Close(error))
    return false;
  for (auto &picture : pictures)
    if (!picture->Commit(error))
      return false;
  // Last, so a picture that cannot be put in place leaves OUT unreplaced.
  return out.Commit(error);
}

std::string PrintedSummary(int pages, const engine::PlaneLayout &layout, long long bytesOut,
                           const std::string &outPath) {
  // For one page of one plane and 5120 bytes to out.prn: "printed 1 page, 1 plane (K), 5120 bytes
  // to out.prn". Standard output gets no " to" part.
  return "printed " + std::to_string(pages) + (pages == 1 ? " page, " : " pages, ") +
         std::to_string(layout.PlaneCount()) +
         (layout.PlaneCount() == 1 ? " plane (" : " planes (") + layout.Inks() + "), " +
         std::to_string(bytesOut) + " bytes" + (outPath == "-" ? std::string() : " to " + outPath);
}

// The job into the opened output, the first file's reader given: replaced
// when the whole job succeeded, abandoned otherwise.
int PrintJobTo(host::OutputFile &out, const PrintRequest &request,
               const engine::PlaneLayout &layout, engine::ColourJob *colour, JobInputs &inputs,
               std::unique_ptr<image::ImageReader> &reader) {
  Progress progress(request.quiet);
  std::string writeError;
  long long bytesOut = 0;
  // Driver and pipeline share this sink, so bytesOut counts the whole stream. The reason of a
  // failed write goes to writeError, since the sink itself returns only false.
  const host::ChunkSink sink = [&](std::span<const uint8_t> bytes) {
    bytesOut += static_cast<long long>(bytes.size());
    return out.Write(bytes, &writeError);
  };
  host::JobDriver job(sink);
  PageInProgress page;
  page.layout = &layout;
  page.progress = &progress;
  host::PagePipeline pipeline(layout, request.settings, HooksFor(page, sink));
  // A writeError is preferred to the message, which would merely follow from it. page is declared
  // before planesFolder and so outlives it, which is why its pictures are cleared by hand; the
  // finished ones sit in a list declared later and go first by themselves.
  auto abandon = [&](const std::string &message) {
    page.pictures.clear(); // before planesFolder goes
    progress.Clear();
    out.Abandon();
    return Fail("print",
                AsStandardInput(writeError.empty() ? message : writeError, inputs.SpooledPath()));
  };
  // Made after the output opened; removed again (when empty) on failure.
  std::string error;
  host::NewFolder planesFolder;
  if (request.planesDir && !planesFolder.Make(*request.planesDir, &error))
    return abandon(error);
  if (!job.Open(request.options))
    return abandon(job.Error());
  if (!pipeline.Open(request.options, &error))
    return abandon(error);

  int pages = 0;
  Pictures pictures; // destroyed before planesFolder, which then is empty
  if (!PrintFiles(request, inputs, reader, job, pipeline, page, colour, &pictures, &pages, &error))
    return abandon(error);
  progress.Phase("ending the job");
  if (!FinishJob(job, out, pictures, &error))
    return abandon(error);
  // Reached only after everything is committed; on the earlier returns the folder is not kept.
  planesFolder.Keep();
  progress.Note(PrintedSummary(pages, layout, bytesOut, request.outPath));
  return kExitOk;
}

} // namespace

int RunPrint(const std::vector<std::string> &args) {
  PrintRequest request;
  if (const int status = ParsePrintArgs(args, &request); status != kExitOk)
    return status;
  std::string error;
  engine::PlaneLayout layout;
  if (!JobLayoutOf(request.options, &layout, &error))
    return Fail("print", error);
  // Stays null when no colour management is asked for, which PrintImagePage takes as no
  // conversion.
  std::unique_ptr<engine::ColourJob> colour;
  if (!OpenColourJob(request.colourOptions, layout, &colour, &error))
    return Fail("print", error);
  // Asked before the inputs open, as "-" would otherwise first copy all of standard input to disk.
  if (request.outPath == "-" && isatty(STDOUT_FILENO) == 1)
    return Fail("print",
                "refusing to write binary printer data to a terminal; use -o FILE or redirect",
                kExitUsage);

  JobInputs inputs(request.documentOptions, layout);
  // The first image is opened before the output, so a mistyped name costs
  // nothing at all.
  std::unique_ptr<image::ImageReader> reader = inputs.Open(request.files[0], &error);
  if (!reader)
    return Fail("print", error);
  // One set of threads for every page of the job.
  request.settings.pool =
      std::make_shared<engine::WorkerPool>(engine::ThreadCountFor(request.settings.threads));
  host::OutputFile out;
  // Opened after the checks above, so their failures leave the output untouched and need no
  // abandon.
  if (!out.Open(request.outPath, &error))
    return Fail("print", error);
  return PrintJobTo(out, request, layout, colour.get(), inputs, reader);
}

} // namespace inkband::cli

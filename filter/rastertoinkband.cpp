// rastertoinkband - CUPS filter: CUPS raster in, the printer's command stream
// out.
//
//   rastertoinkband job-id user title copies options [file]
//
// Reads the raster from file or standard input and writes the stream to
// standard output. The ink configuration comes from the Inkband* options
// (filter_options.h); each raster page becomes one printer page, rendered
// for the job's planes and driven through libinkband by the host library.
// With an ICC profile (colour_profile.h) the raster's colours go through it
// to the printer's inks first; a profile that cannot be used ends the job
// before any output.
// Messages on standard error follow CUPS: PAGE: per page, INFO: progress,
// ERROR: with a DEBUG: line giving page and line for every failure. Exits 0,
// or 1 on failure. SIGTERM (a cancelled job) ends the current page through
// the page-end export, so the printer still receives a well-formed stream,
// and the filter exits 0.
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "colour_profile.h"
#include "engine/band_renderer.h"
#include "engine/colour_management.h"
#include "engine/render_settings.h"
#include "filter_options.h"
#include "host/job_driver.h"
#include "host/job_options.h"
#include "host/page_pipeline.h"
#include "host/raster_stream_end.h"
#include "ink_report.h"
#include "raster_file_rows.h"
#include "raster_format.h"
#include "raster_page_rows.h"
#include "raster_pipe_reader.h"
#include "stream_output.h"

namespace {

using inkband::filter::RasterFormat;
namespace host = inkband::host;
namespace engine = inkband::engine;

// Set by the SIGTERM handler and read by the render stage's thread too: a
// lock-free atomic is safe in a signal handler and between threads, where
// a volatile sig_atomic_t is only the former.
std::atomic<bool> g_cancelled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnTerminate(int) { g_cancelled = true; }

struct RasterSource {
  int fd = STDIN_FILENO;
  long long bytesRead = 0;
  int readError = 0; // errno of a failed read
  // A file's pages can be read straight from it (raster_file_rows.h).
  bool regularFile = false;
  long long position = 0;     // file offset of the next byte libcups gets
  uint32_t sync = 0;          // the stream's first word
  size_t lastRead = 0;        // bytes libcups last asked for, when it got them all
  host::RasterEndProbe probe; // tells the stream's end from a damaged header
  // Input that is no file is read ahead on a thread (raster_pipe_reader.h);
  // null: read here.
  std::unique_ptr<inkband::filter::PipeReadAhead> ahead;
};

// Raster input that gives up waiting once the job is cancelled: a read that
// SIGTERM interrupts ends the input instead of being retried.
ssize_t ReadRaster(void *context, unsigned char *buffer, size_t length) {
  RasterSource &source = *static_cast<RasterSource *>(context);
  for (;;) {
    int error = 0;
    const ssize_t n =
        source.ahead ? source.ahead->Read(buffer, length, &error) : read(source.fd, buffer, length);
    if (n < 0 && !source.ahead)
      error = errno;
    if (n >= 0) {
      if (source.position == 0 && n >= 4)
        std::memcpy(&source.sync, buffer, 4);
      source.bytesRead += n;
      source.position += n;
      source.lastRead = static_cast<size_t>(n) == length ? length : 0;
      source.probe.Read(buffer, length, n);
      return n;
    }
    if (error != EINTR && error != EAGAIN) {
      source.readError = error;
      source.probe.Read(buffer, length, -1);
      return -1;
    }
    if (g_cancelled) {
      source.probe.Read(buffer, length, 0);
      return 0;
    }
  }
}

void Message(const char *prefix, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Message(const char *prefix, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Texts carry job option values; a line break in one would start a line
  // that cupsd reads as the filter's own (PPD:, ATTR:, STATE:).
  for (char *c = text; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
      *c = '?';
  std::fprintf(stderr, "%s: %s\n", prefix, text);
}

// cupsd sends SIGTERM to every filter of a cancelled job at once; when the
// input ends early the signal may still be on its way.
bool CancelledWithin(int milliseconds) {
  for (int waited = 0; !g_cancelled && waited < milliseconds; waited += 10) {
    const timespec step{0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  return g_cancelled;
}

enum class PageResult { Printed, Cancelled, InputEnded, Failed };

class RasterFilter {
public:
  RasterFilter(RasterSource &source, const host::JobOptions &options,
               const engine::PlaneLayout &layout, engine::ColourJob *colour,
               const engine::RenderSettings &settings, inkband::stream::DropVolumes volumes)
      : source_(source), options_(options), layout_(layout), colour_(colour),
        ink_(layout, std::move(volumes)),
        driver_([this](std::span<const uint8_t> bytes) { return Send(bytes); }),
        pipeline_(layout, settings, MakeHooks()) {}

  // Every page of one pass over the raster. False after a failure (already
  // reported).
  bool PrintDocument(cups_raster_t *raster);
  // Ends the job. False after a failure (already reported).
  bool Finish();

  [[nodiscard]] int Pages() const { return pages_; }

private:
  // After the raster's last header: true where a stream may end (or the job
  // was cancelled), false after a failure (reported).
  bool HeadersEndedCleanly(int pagesInPass);
  // Whether the page's lines fit the job's planes; reported when not.
  bool PageFits(const cups_page_header2_t &header, const RasterFormat &format);
  // Opens the job before its first page.
  bool OpenJob();
  PageResult PrintPage(cups_raster_t *raster, const cups_page_header2_t &header,
                       const RasterFormat &format, int copies);
  bool StartPageOutput(int copies);
  bool ConverterFor(const cups_page_header2_t &header, const RasterFormat &format,
                    const engine::RowConverter **converter);
  PageResult RenderPage(cups_raster_t *raster, const RasterFormat &format,
                        const engine::RowConverter *converter, int *rows);
  PageResult EndPageOutput(PageResult result, int rows, const RasterFormat &format, int copies);
  host::PipelineHooks MakeHooks();
  void Progress(int lines);
  bool Fail(int line, const char *user, const std::string &detail);
  // Every byte of the stream goes out here, counted for the ink lines.
  bool Send(std::span<const uint8_t> bytes) {
    ink_.Feed(bytes);
    return output_.Write(bytes);
  }
  void LogPageInk(const RasterFormat &format, int copies);

  RasterSource &source_;
  host::JobOptions options_;
  engine::PlaneLayout layout_;
  engine::ColourJob *colour_; // null: the built-in separation
  // The driver's own text for a sink that refused bytes says only that; the
  // output knows why (the printer's pipe, or TMPDIR for the copies).
  std::string DriverError() const {
    return output_.Error().empty() ? driver_.Error() : output_.Error();
  }
  const char *DriverFailure(const char *otherwise) const {
    if (output_.Error().rfind("cannot keep", 0) == 0)
      return "Unable to keep the page for its copies (is the temporary folder full?).";
    return output_.Error().empty() ? otherwise : "Unable to send the printer stream.";
  }

  inkband::filter::StreamOutput output_{STDOUT_FILENO, &g_cancelled};
  inkband::filter::InkReport ink_;
  // The job's own instance opens and ends the job and its pages; the bands
  // are coded by the pipeline's instances, one for each of the job's threads.
  host::JobDriver driver_;
  host::PagePipeline pipeline_;
  bool opened_ = false;
  // The page in progress.
  bool fromFile_ = false;   // its rows read straight from the file
  long long pageStart_ = 0; // where they start there
  int pageHeight_ = 0;
  int lastQuarter_ = 0; // of the page, last reported
  bool failed_ = false;
  int pages_ = 0; // raster pages begun
};

bool RasterFilter::Fail(int line, const char *user, const std::string &detail) {
  failed_ = true;
  if (g_cancelled)
    return false; // a cancelled job's broken pipe is no failure to report
  Message("ERROR", "%s", user);
  if (line >= 0)
    Message("DEBUG", "page %d, line %d: %s", pages_, line, detail.c_str());
  else
    Message("DEBUG", "page %d: %s", pages_, detail.c_str());
  return false;
}

bool RasterFilter::PrintDocument(cups_raster_t *raster) {
  cups_page_header2_t header;
  int pagesInPass = 0;
  while (!g_cancelled) {
    source_.probe.StartHeader();
    if (!cupsRasterReadHeader2(raster, &header))
      return HeadersEndedCleanly(pagesInPass);
    ++pagesInPass;
    ++pages_;
    RasterFormat format;
    std::string error;
    if (!inkband::filter::RasterFormatOf(header, &format, &error))
      return Fail(-1, "Unsupported raster data.", error);
    if (!PageFits(header, format) || !OpenJob())
      return false;
    const int copies =
        header.NumCopies > 1 ? static_cast<int>(std::min(header.NumCopies, 999u)) : 1;
    switch (PrintPage(raster, header, format, copies)) {
    case PageResult::Printed:
      break;
    case PageResult::Cancelled:
      return true;
    case PageResult::InputEnded:
    case PageResult::Failed:
      return false;
    }
  }
  return true;
}

bool RasterFilter::HeadersEndedCleanly(int pagesInPass) {
  if (source_.readError != 0)
    return Fail(-1, "Unable to read the print data.", std::strerror(source_.readError));
  // A header libcups refuses, or one cut short, reads like the end of the
  // stream (raster_stream_end.h): without this the later pages would be
  // dropped and the job called a success.
  if (!source_.probe.EndedCleanly() && !CancelledWithin(1000)) {
    const std::string user =
        pagesInPass == 0 ? std::string("The print data has no page header the printer can read.")
                         : "The print data is damaged after page " + std::to_string(pagesInPass) +
                               "; the pages up to it were printed.";
    return Fail(-1, user.c_str(),
                "no valid page header after byte " + std::to_string(source_.position) +
                    " of the raster (a damaged header, data that is no page, or a stream "
                    "that ends inside a header)");
  }
  return true;
}

bool RasterFilter::PageFits(const cups_page_header2_t &header, const RasterFormat &format) {
  const int widest = host::MaxPageWidth(layout_);
  if (format.width <= widest)
    return true;
  Message("ERROR",
          "Page %d is %d pixels wide; this ink configuration carries at most %d pixels per "
          "line (choose a lower resolution or a smaller page).",
          pages_, format.width, widest);
  Message("DEBUG", "page %d: %u x %u pixels at %u x %u dpi, %s; planes %s at %d bits", pages_,
          header.cupsWidth, header.cupsHeight, header.HWResolution[0], header.HWResolution[1],
          format.name.c_str(), layout_.Inks().c_str(), layout_.bitsPerPixel);
  failed_ = true;
  return false;
}

bool RasterFilter::OpenJob() {
  if (opened_)
    return true;
  if (!driver_.Open(options_))
    return Fail(-1, "Unable to set up the printer job.", driver_.Error());
  if (std::string error; !pipeline_.Open(options_, &error))
    return Fail(-1, "Unable to set up the printer job.", error);
  opened_ = true;
  return true;
}

host::PipelineHooks RasterFilter::MakeHooks() {
  host::PipelineHooks hooks;
  hooks.sink = [this](std::span<const uint8_t> bytes) { return Send(bytes); };
  hooks.cancelled = [] { return g_cancelled.load(); };
  hooks.progress = [this](int lines) { Progress(lines); };
  return hooks;
}

void RasterFilter::Progress(int lines) {
  const int quarter = static_cast<int>(4LL * lines / std::max(pageHeight_, 1));
  if (quarter > lastQuarter_ && quarter < 4) {
    lastQuarter_ = quarter;
    Message("INFO", "Printing page %d, %d%% complete.", pages_, quarter * 25);
  }
}

PageResult RasterFilter::PrintPage(cups_raster_t *raster, const cups_page_header2_t &header,
                                   const RasterFormat &format, int copies) {
  Message("INFO", "Printing page %d.", pages_);
  Message("DEBUG", "page %d: %d x %d pixels at %u x %u dpi, %s, %d cop%s; planes %s at %d bits",
          pages_, format.width, format.height, header.HWResolution[0], header.HWResolution[1],
          format.name.c_str(), copies, copies == 1 ? "y" : "ies", layout_.Inks().c_str(),
          layout_.bitsPerPixel);
  const engine::RowConverter *converter = nullptr;
  if (!StartPageOutput(copies) || !ConverterFor(header, format, &converter))
    return PageResult::Failed;
  int rows = 0;
  const PageResult result = RenderPage(raster, format, converter, &rows);
  if (result == PageResult::Failed)
    return result;
  return EndPageOutput(result, rows, format, copies);
}

bool RasterFilter::StartPageOutput(int copies) {
  // Further copies repeat the page's bytes: the module's output for a page
  // depends only on its lines.
  if (copies > 1 && !output_.StartRecording())
    return Fail(-1, "Unable to keep the page for its copies.", output_.Error());
  if (!driver_.StartPage())
    return Fail(0, DriverFailure("Unable to start the printer page."), DriverError());
  return true;
}

// Colour management turns the raster's rows into the printer's inks.
bool RasterFilter::ConverterFor(const cups_page_header2_t &header, const RasterFormat &format,
                                const engine::RowConverter **converter) {
  if (!colour_)
    return true;
  std::string error;
  *converter = colour_->ConverterFor(format.model, inkband::filter::InputSpaceOf(header), {},
                                     "page " + std::to_string(pages_), &error);
  return *converter || Fail(-1, "Unable to convert the page's colours.", error);
}

// The page through the pipeline on the job's threads; *rows: the rows read.
PageResult RasterFilter::RenderPage(cups_raster_t *raster, const RasterFormat &format,
                                    const engine::RowConverter *converter, int *rows) {
  // An uncompressed page of a file is read straight from it, when libcups
  // has read exactly up to the page's rows (its last read was the header).
  fromFile_ = format.bytesPerLine == inkband::filter::SampleBytesOf(format) &&
              source_.regularFile && inkband::filter::IsPlainRasterSync(source_.sync) &&
              source_.lastRead == sizeof(cups_page_header2_t);
  pageStart_ = source_.position;
  pageHeight_ = format.height;
  lastQuarter_ = 0;
  if (fromFile_)
    Message("DEBUG", "page %d: rows read straight from the file", pages_);
  const host::PageInput page{format.width, format.height, format.model, converter};
  host::PageOutcome outcome;
  if (fromFile_) {
    inkband::filter::RasterFileRows file(source_.fd, pageStart_, format, g_cancelled);
    outcome = pipeline_.RunPage(page, file);
    if (file.ReadError() != 0)
      source_.readError = file.ReadError();
  } else {
    inkband::filter::RasterStreamRows stream(raster, format, g_cancelled);
    outcome = pipeline_.RunPage(page, stream);
  }
  if (outcome.failedLine >= 0) {
    Fail(outcome.failedLine, DriverFailure("Unable to produce the printer stream."),
         output_.Error().empty() ? outcome.error : output_.Error());
    return PageResult::Failed;
  }
  *rows = outcome.rowsRead;
  PageResult result = PageResult::Printed;
  if (*rows < format.height)
    result = CancelledWithin(1000) ? PageResult::Cancelled : PageResult::InputEnded;
  if (g_cancelled && outcome.written < *rows) {
    result = PageResult::Cancelled;
    *rows = outcome.written;
  }
  return result;
}

// Whatever happened, the page ends through the page-end export.
PageResult RasterFilter::EndPageOutput(PageResult result, int rows, const RasterFormat &format,
                                       int copies) {
  if (!driver_.EndPage()) {
    Fail(rows, DriverFailure("Unable to end the printer page."), DriverError());
    return PageResult::Failed;
  }
  // libcups reads the next page's header from where its rows end.
  if (fromFile_ && result == PageResult::Printed) {
    const long long end =
        pageStart_ + static_cast<long long>(inkband::filter::SampleBytesOf(format)) * format.height;
    if (lseek(source_.fd, static_cast<off_t>(end), SEEK_SET) != end) {
      Fail(-1, "Unable to read the print data.", std::strerror(errno));
      return PageResult::Failed;
    }
    source_.position = end;
  }
  if (result == PageResult::InputEnded) {
    Fail(rows, "The print data ended in the middle of a page.",
         "raster ended after " + std::to_string(rows) + " of " + std::to_string(format.height) +
             " lines; the page was ended there");
    return result;
  }
  if (result == PageResult::Cancelled) {
    Message("INFO", "Job canceled; page %d ended after %d of %d lines.", pages_, rows,
            format.height);
    output_.StopRecording();
    Message("PAGE", "%d 1", pages_);
    LogPageInk(format, 1);
    return result;
  }
  int printed = 1;
  for (; printed < copies && !g_cancelled; ++printed)
    if (!output_.Replay()) {
      Fail(-1, "Unable to print the copies of the page.", output_.Error());
      return PageResult::Failed;
    }
  if (copies > 1)
    output_.StopRecording();
  Message("PAGE", "%d %d", pages_, printed);
  LogPageInk(format, printed);
  return g_cancelled ? PageResult::Cancelled : PageResult::Printed;
}

void RasterFilter::LogPageInk(const RasterFormat &format, int copies) {
  const auto lines = ink_.EndPage(
      pages_, static_cast<uint64_t>(format.width) * static_cast<uint64_t>(format.height), copies);
  if (lines.info.empty()) {
    Message("DEBUG", "page %d: no ink count: %s", pages_, ink_.Error().c_str());
    return;
  }
  Message("INFO", "%s", lines.info.c_str());
  Message("DEBUG", "%s", lines.debug.c_str());
}

bool RasterFilter::Finish() {
  if (const std::string job = ink_.JobLine(); !job.empty() && !failed_)
    Message("INFO", "%s", job.c_str());
  bool ok = !failed_;
  if (opened_ && !driver_.EndJob() && ok)
    ok = Fail(-1, DriverFailure("Unable to end the printer job."), DriverError());
  if (!output_.Flush() && ok)
    ok = Fail(-1, "Unable to send the printer stream.", output_.Error());
  return ok || g_cancelled;
}

void InstallSignalHandlers() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction term {};
  term.sa_handler = OnTerminate;
  sigemptyset(&term.sa_mask);
  term.sa_flags = 0; // no SA_RESTART: a blocked read must see the cancel
  sigaction(SIGTERM, &term, nullptr);
}

// The print file (argv[6]), else standard input, into source->fd. False
// after a failure (reported).
bool OpenInput(int argc, char *argv[], RasterSource *source) {
  if (argc == 7 && (source->fd = open(argv[6], O_RDONLY)) < 0) {
    Message("ERROR", "Unable to open the print file.");
    Message("DEBUG", "page 0: cannot open %s: %s", argv[6], std::strerror(errno));
    return false;
  }
  struct stat inputStat {};
  if (argc == 7 && fstat(source->fd, &inputStat) == 0 && S_ISDIR(inputStat.st_mode)) {
    Message("ERROR", "Unable to open the print file.");
    Message("DEBUG", "page 0: %s is a folder, not a print file", argv[6]);
    close(source->fd);
    return false;
  }
  return true;
}

// What the job's options make of it.
struct FilterSetup {
  host::JobOptions jobOptions;
  engine::PlaneLayout layout;
  engine::RenderSettings settings;
  engine::ColourOptions colourOptions;
  std::unique_ptr<engine::ColourJob> colour; // null: the built-in separation
  inkband::stream::DropVolumes volumes;
};

void LogSetup(const FilterSetup &setup, const std::string &volumesError) {
  const engine::ColourOptions &colourOptions = setup.colourOptions;
  if (setup.colour)
    Message("DEBUG", "rastertoinkband: colour through %s, %s intent%s%s",
            colourOptions.outputProfile.c_str(), engine::IntentName(colourOptions.intent),
            colourOptions.inputProfile.empty() ? "" : "; CMYK rasters from ",
            colourOptions.inputProfile.c_str());
  // Drop volumes only add an estimate to the ink lines: a value that cannot
  // be read costs the estimate, not the job.
  if (!volumesError.empty())
    Message("WARNING", "%s; the ink is logged without millilitres", volumesError.c_str());
  Message("DEBUG", "rastertoinkband: %s; planes %s at %d bits per pixel; %s halftoning, %d threads",
          host::Describe(setup.jobOptions).c_str(), setup.layout.Inks().c_str(),
          setup.layout.bitsPerPixel, engine::HalftoneMethodName(setup.settings.method),
          engine::ThreadCountFor(setup.settings.threads));
}

// The job's options (optionText, and the PPD) into *setup, the colour
// profile opened. False after a failure (reported).
bool SetUpJob(const char *optionText, FilterSetup *setup) {
  cups_option_t *options = nullptr;
  const int numOptions = cupsParseOptions(optionText, 0, &options);
  std::string error;
  const inkband::filter::JobOptionSource optionSource{numOptions, options, std::getenv("PPD")};
  const bool configured =
      inkband::filter::JobOptionsOf(optionSource, &setup->jobOptions, &error) &&
      inkband::filter::RenderSettingsOf(optionSource, &setup->settings, &error) &&
      host::LayoutOf(setup->jobOptions, &setup->layout, &error);
  const bool coloured =
      configured && inkband::filter::ColourOptionsOf(optionSource, &setup->colourOptions, &error);
  std::string volumesError;
  if (!inkband::filter::DropVolumesOf(optionSource, &setup->volumes, &volumesError) &&
      volumesError.empty())
    volumesError = "InkbandDropVolumes cannot be read";
  cupsFreeOptions(numOptions, options);
  if (!configured) {
    Message("ERROR", "The printer options select no ink configuration.");
    Message("DEBUG", "page 0: %s", error.c_str());
    return false;
  }
  // The profile is checked before anything is written.
  const std::string &profile = setup->colourOptions.outputProfile;
  if (coloured && !profile.empty())
    setup->colour =
        engine::ColourJob::Open(setup->colourOptions, engine::DeviceInksOf(setup->layout), &error);
  if (!coloured || (!profile.empty() && !setup->colour)) {
    Message("ERROR", "%s", error.c_str());
    return false;
  }
  LogSetup(*setup, volumesError);
  return true;
}

// A file is read where libcups leaves it, any other input ahead on a thread.
void StartReading(RasterSource *source) {
  struct stat inputStat {};
  source->regularFile = fstat(source->fd, &inputStat) == 0 && S_ISREG(inputStat.st_mode);
  if (source->regularFile)
    source->position = lseek(source->fd, 0, SEEK_CUR);
  else if (!(source->ahead = inkband::filter::PipeReadAhead::Start(source->fd, g_cancelled)))
    Message("DEBUG", "rastertoinkband: no thread to read the input ahead; read as it comes");
}

// Why libcups found no raster stream: it reads the sync word as it opens
// the stream.
void ReportNoRaster(const RasterSource &source, int pages) {
  if (source.readError != 0) {
    Message("ERROR", "Unable to read the print data.");
    Message("DEBUG", "page %d: %s", pages, std::strerror(source.readError));
  } else if (source.bytesRead == 0) {
    Message("ERROR", "No pages found.");
    Message("DEBUG", "page 0: the print data is empty");
  } else {
    Message("ERROR", "The print data is not CUPS raster.");
    Message("DEBUG", "page %d: no CUPS raster sync word after %lld bytes", pages, source.bytesRead);
  }
}

// The document's copies, one pass over the raster each (the file named
// path is rewound for the next). False after a failure (reported).
bool PrintCopies(RasterFilter &filter, RasterSource &source, int copies, const char *path) {
  bool ok = true;
  for (int pass = 0; ok && pass < copies && !g_cancelled; ++pass) {
    if (pass > 0 && (source.position = lseek(source.fd, 0, SEEK_SET)) != 0) {
      Message("ERROR", "Unable to print the copies of the document.");
      Message("DEBUG", "page %d: cannot rewind %s: %s", filter.Pages(), path, std::strerror(errno));
      return false;
    }
    cups_raster_t *raster = cupsRasterOpenIO(ReadRaster, &source, CUPS_RASTER_READ);
    if (!raster) {
      if (g_cancelled)
        break;
      ReportNoRaster(source, filter.Pages());
      return false;
    }
    ok = filter.PrintDocument(raster);
    cupsRasterClose(raster);
  }
  return ok;
}

// 0 for a cancelled job (its pages were ended well) or one that printed
// pages, else 1.
int ExitStatus(bool ok, int pages) {
  if (g_cancelled)
    return 0;
  if (ok && pages == 0) {
    Message("ERROR", "No pages found.");
    Message("DEBUG", "page 0: the raster holds no page header");
    return 1;
  }
  if (ok)
    Message("INFO", "Ready to print.");
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
  setbuf(stderr, nullptr);
  InstallSignalHandlers();
  if (argc != 6 && argc != 7) {
    std::fputs("Usage: rastertoinkband job-id user title copies options [file]\n", stderr);
    return 1;
  }
  RasterSource source;
  if (!OpenInput(argc, argv, &source))
    return 1;
  FilterSetup setup;
  if (!SetUpJob(argv[5], &setup))
    return 1;

  // Given a file, the filter makes the job's copies itself, collated: one
  // pass over the raster per copy. From standard input the filters before it
  // have made them.
  const int documentCopies = argc == 7 ? std::clamp(std::atoi(argv[4]), 1, 999) : 1;
  StartReading(&source);
  RasterFilter filter(source, setup.jobOptions, setup.layout, setup.colour.get(), setup.settings,
                      std::move(setup.volumes));
  bool ok = PrintCopies(filter, source, documentCopies, argc == 7 ? argv[6] : "standard input");
  ok = filter.Finish() && ok;
  source.ahead.reset(); // its thread reads the descriptor
  if (source.fd != STDIN_FILENO)
    close(source.fd);
  return ExitStatus(ok, filter.Pages());
}

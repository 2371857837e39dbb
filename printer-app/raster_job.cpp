// The raster callbacks: per-job state, page checks, rendering and the
// module's stream to the device.
#include "raster_job.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback_guard.h"
#include "driver_models.h"
#include "host/job_driver.h"
#include "host/page_pipeline.h"
#include "ink_store.h"
#include "job_colour.h"
#include "job_ink.h"
#include "job_output.h"
#include "job_settings.h"

namespace inkband::papp {
namespace {

namespace host = inkband::host;
namespace engine = inkband::engine;

struct RasterJob {
  pappl_job_t *job = nullptr;
  std::unique_ptr<JobInkRecorder> ink; // fed by the output's tap: outlives it
  std::unique_ptr<JobOutput> output;   // the job's own, see job_output.h
  host::JobOptions options;
  engine::PlaneLayout layout;
  int maxWidth = 0;
  std::unique_ptr<host::JobDriver> driver;
  // The pages' bands, on the job's threads and module instances of their own.
  std::unique_ptr<host::PagePipeline> pipeline;
  std::atomic<bool> dropPage{false}; // the page in progress ends where it is
  bool opened = false;
  bool failed = false;
  bool deviceFailed = false;

  // A raster PAPPL streams from the client (PWG, Apple): the pages its
  // first page header announces (0: unknown) and the pages ended whole.
  bool streamed = false;
  unsigned announcedPages = 0;
  unsigned wholePages = 0;

  // The current page.
  bool inPage = false;
  int page = 0;
  int width = 0;
  int height = 0;
  int linesDone = 0;
  std::unique_ptr<engine::ColourJob> colour; // null: the built-in separation
};

constexpr const char *kDeviceRefused = "Unable to send the print data to the printer.";

RasterJob *JobOf(pappl_job_t *job) { return static_cast<RasterJob *>(papplJobGetData(job)); }

// The job fails with this reason, shown as its state message.
bool Fail(RasterJob &state, pappl_jreason_t reason, const std::string &message) {
  state.failed = true;
  // The message goes through "%s" because it can contain option values from the job, where a
  // percent sign would be read as a format.
  papplJobSetMessage(state.job, "%s", message.c_str());
  papplLogJob(state.job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  if (reason != PAPPL_JREASON_NONE)
    papplJobSetReasons(state.job, reason, PAPPL_JREASON_NONE);
  // The result is always false, so callers can report and return in one statement.
  return false;
}

bool FailDevice(RasterJob &state) {
  std::string message = kDeviceRefused;
  if (!state.output->Error().empty())
    message += " " + state.output->Error();
  return Fail(state, PAPPL_JREASON_NONE, message);
}

// A failure of the job driver: the device's refusal when that was the
// cause, else the driver's own reason.
bool FailDriver(RasterJob &state, const char *what) {
  if (state.deviceFailed)
    return FailDevice(state);
  return Fail(state, PAPPL_JREASON_NONE, std::string(what) + ": " + state.driver->Error());
}

// PWG and Apple raster: PAPPL reads them itself (_papplJobProcessRaster).
bool IsStreamedRaster(pappl_job_t *job) {
  const char *format = papplJobGetFormat(job);
  return format && (!std::strcmp(format, "image/pwg-raster") || !std::strcmp(format, "image/urf"));
}

void MarkDeviceFailed(RasterJob &state) {
  state.deviceFailed = true;
  papplPrinterSetReasons(papplJobGetPrinter(state.job), state.output->Reasons(),
                         PAPPL_PREASON_NONE);
}

bool SendToDevice(RasterJob &state, std::span<const uint8_t> bytes) {
  if (state.deviceFailed)
    return false;
  if (!state.output->Write(bytes)) {
    MarkDeviceFailed(state);
    return false;
  }
  return true;
}

// The page's raster as the renderer takes it: 8-bit sRGB or sGray chunky
// (device RGB and W as the same), nothing else. The colour space and order
// are the client's words, which libcups and PAPPL hand over unchecked: read
// as libcups's enum types a value outside them would be undefined.
bool ModelOf(const cups_page_header2_t &header, engine::ColorModel *model) {
  static_assert(sizeof header.cupsColorSpace == sizeof(uint32_t));
  static_assert(sizeof header.cupsColorOrder == sizeof(uint32_t));
  uint32_t space = 0, order = 0;
  std::memcpy(&space, &header.cupsColorSpace, sizeof space);
  std::memcpy(&order, &header.cupsColorOrder, sizeof order);
  if (header.cupsBitsPerColor != 8 || order != CUPS_ORDER_CHUNKED)
    return false;
  switch (space) {
  case CUPS_CSPACE_SRGB:
  case CUPS_CSPACE_RGB:
    *model = engine::ColorModel::Rgb;
    return header.cupsBitsPerPixel == 24;
  case CUPS_CSPACE_SW:
  case CUPS_CSPACE_W:
    *model = engine::ColorModel::Gray;
    return header.cupsBitsPerPixel == 8;
  default:
    return false;
  }
}

// The pipeline's hooks: the stream to the device, the page ended where it
// is when the job has failed (on the pipeline's threads). A cancelled job's
// rows already given go out through the page end.
host::PipelineHooks HooksOf(RasterJob *state) {
  host::PipelineHooks hooks;
  hooks.sink = [state](std::span<const uint8_t> bytes) { return SendToDevice(*state, bytes); };
  hooks.cancelled = [state] { return state->dropPage.load(); };
  return hooks;
}

// Ends the page in progress through the page-end export, whatever its state:
// the rows given to the pipeline go out first unless the job failed.
bool FinishPage(RasterJob &state) {
  if (!state.inPage)
    return true;
  state.inPage = false;
  state.dropPage = state.failed;
  const host::PageOutcome outcome = state.pipeline->EndPage();
  if (outcome.failedLine >= 0 && !state.failed) {
    if (state.deviceFailed)
      FailDevice(state);
    else
      Fail(state, PAPPL_JREASON_NONE, "Unable to produce the printer stream: " + outcome.error);
  }
  if (!state.driver->EndPage())
    return FailDriver(state, "Unable to end the printer page");
  return !state.failed;
}

// A callback's body with every exception caught: the job fails with the
// reason, and the callbacks after it refuse at once.
template <typename Body> bool Guarded(pappl_job_t *job, const char *where, Body &&body) {
  bool threw = true;
  const bool ok = GuardCallback(job, where, [&] {
    const bool result = body();
    threw = false;
    return result;
  });
  if (threw)
    if (RasterJob *state = JobOf(job))
      state->failed = true;
  return ok;
}

// PAPPL's vendor values, and inkband-media, which is no vendor attribute
// of PAPPL's any more (media-type took its place), read as PAPPL reads those.
struct VendorValues {
  int count = 0;
  cups_option_t *options = nullptr;
  VendorValues() = default;
  VendorValues(const VendorValues &) = delete;
  VendorValues &operator=(const VendorValues &) = delete;
  ~VendorValues() { cupsFreeOptions(count, options); }
};

void ReadVendorValues(pappl_job_t *job, const pappl_pr_options_t &options, VendorValues *vendor) {
  for (int i = 0; i < options.num_vendor; ++i)
    vendor->count = cupsAddOption(options.vendor[i].name, options.vendor[i].value, vendor->count,
                                  &vendor->options);
  if (ipp_attribute_t *media = papplJobGetAttribute(job, kLegacyMediaAttribute)) {
    char value[1024];
    ippAttributeString(media, value, sizeof value);
    vendor->count = cupsAddOption(kLegacyMediaAttribute, value, vendor->count, &vendor->options);
  }
}

// The job's options, layout, colour and render settings from its request;
// the profile is checked before anything goes to the device.
bool ResolveJobSettings(const DriverModel &model, pappl_job_t *job, pappl_pr_options_t *options,
                        RasterJob *state, engine::RenderSettings *render, std::string *error) {
  VendorValues vendor;
  ReadVendorValues(job, *options, &vendor);
  JobRequest request;
  request.printQuality = PrintQualityOf(&options->print_quality);
  request.numVendor = vendor.count;
  request.vendor = vendor.options;
  request.printerDefaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  request.mediaType = options->media.type;
  if (ipp_attribute_t *intent = papplJobGetAttribute(job, "print-rendering-intent"))
    request.renderingIntent = ippGetString(intent, 0, nullptr);
  const bool resolved = ResolveJob(model, request, &state->options, &state->layout, error) &&
                        ResolveRenderSettings(model, request, render, error) &&
                        OpenJobColour(model, request, state->layout, &state->colour, error);
  ippDelete(request.printerDefaults);
  return resolved;
}

// The ink recorder on the output, the job driver and the page pipeline.
void StartJobPipeline(pappl_job_t *job, const engine::RenderSettings &render, RasterJob *state) {
  state->ink = std::make_unique<JobInkRecorder>(
      state->layout, InkStore::Get().StreamCopyPath(papplPrinterGetID(papplJobGetPrinter(job)),
                                                    papplJobGetID(job)));
  state->output->SetTap(state->ink.get());
  state->maxWidth = host::MaxPageWidth(state->layout);
  state->driver = std::make_unique<host::JobDriver>(
      [state](std::span<const uint8_t> bytes) { return SendToDevice(*state, bytes); });
  state->pipeline = std::make_unique<host::PagePipeline>(state->layout, render, HooksOf(state));
}

bool StartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  pappl_printer_t *printer = papplJobGetPrinter(job);
  const DriverModel *model = FindDriverModel(papplPrinterGetDriverName(printer));
  if (!model) {
    papplJobSetMessage(job, "The printer's driver is unknown.");
    return false;
  }
  auto state = std::make_unique<RasterJob>();
  state->job = job;
  state->streamed = IsStreamedRaster(job);
  std::string error;
  engine::RenderSettings render; // threads and halftone: one pool for the job's pages
  if (!ResolveJobSettings(*model, job, options, state.get(), &render, &error)) {
    Fail(*state, PAPPL_JREASON_NONE, error);
    return false;
  }
  if (!(state->output = OpenJobOutput(job, device, &error))) {
    Fail(*state, PAPPL_JREASON_NONE, error);
    return false;
  }
  StartJobPipeline(job, render, state.get());
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s; planes %s at %d bits per pixel, lines up to %d pixels",
              host::Describe(state->options).c_str(), state->layout.Inks().c_str(),
              state->layout.bitsPerPixel, state->maxWidth);
  papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER | PAPPL_PREASON_OFFLINE);
  papplJobSetData(job, state.release());
  return true;
}

// Whether the job's ink configuration can carry the page; the job fails
// with the reason when it cannot.
bool CheckPage(RasterJob &state, const cups_page_header2_t &header, engine::ColorModel *model) {
  const std::string page = "Page " + std::to_string(state.page);
  if (!ModelOf(header, model))
    return Fail(state, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                page + " is not 8-bit sRGB or sGray raster.");
  if (header.HWResolution[0] != header.HWResolution[1])
    return Fail(state, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                page + " has a resolution of " + std::to_string(header.HWResolution[0]) + "x" +
                    std::to_string(header.HWResolution[1]) +
                    " dpi; the printer prints square resolutions only.");
  if (header.cupsHeight > static_cast<unsigned>(host::kMaxPageLines))
    return Fail(state, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                page + " is " + std::to_string(header.cupsHeight) +
                    " lines long; the printer takes pages of " + "at most " +
                    std::to_string(host::kMaxPageLines) + " lines.");
  const int width = static_cast<int>(header.cupsWidth);
  if (width <= 0 || header.cupsHeight == 0)
    return Fail(state, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, page + " is empty.");
  if (width > state.maxWidth)
    return Fail(state, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                page + " is " + std::to_string(width) + " pixels wide at " +
                    std::to_string(header.HWResolution[0]) + " dpi; this ink configuration (" +
                    state.layout.Inks() + ") carries at most " + std::to_string(state.maxWidth) +
                    " pixels per line. Choose a lower print quality or a smaller page.");
  if (header.cupsBytesPerLine != static_cast<unsigned>(width) * (header.cupsBitsPerPixel / 8))
    return Fail(state, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                page + " has an inconsistent line length.");
  return true;
}

bool StartPage(pappl_job_t *job, pappl_pr_options_t *options, unsigned page) {
  RasterJob *state = JobOf(job);
  if (!state || state->failed)
    return false;
  const cups_page_header2_t &header = options->header;
  state->page = static_cast<int>(page); // PAPPL counts pages from 1
  if (state->streamed && page == 1)
    state->announcedPages = header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount];
  engine::ColorModel model;
  if (!CheckPage(*state, header, &model))
    return false;
  if (!state->opened) {
    std::string error;
    if (!state->driver->Open(state->options))
      return FailDriver(*state, "Unable to set up the printer job");
    if (!state->pipeline->Open(state->options, &error))
      return Fail(*state, PAPPL_JREASON_NONE, "Unable to set up the printer job: " + error);
    state->opened = true;
  }
  if (!state->driver->StartPage())
    return FailDriver(*state, "Unable to start the printer page");
  state->inPage = true;
  state->width = static_cast<int>(header.cupsWidth);
  state->height = static_cast<int>(header.cupsHeight);
  state->ink->StartPage({state->width, state->height, static_cast<int>(header.HWResolution[0])});
  state->linesDone = 0;
  state->dropPage = false;
  const engine::RowConverter *converter = nullptr;
  if (state->colour) {
    std::string error;
    converter = state->colour->ConverterFor(model, engine::InputSpace::Default, {},
                                            "page " + std::to_string(state->page), &error);
    if (!converter)
      return Fail(*state, PAPPL_JREASON_NONE, error);
  }
  state->pipeline->StartPage({state->width, state->height, model, converter});
  return true;
}

bool WriteLine(pappl_job_t *job, unsigned y, const unsigned char *line) {
  RasterJob *state = JobOf(job);
  if (!state || state->failed || !state->inPage)
    return false;
  // Lines come top to bottom, each once; anything else is not this page's.
  if (static_cast<int>(y) != state->linesDone || state->linesDone >= state->height)
    return Fail(*state, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                "Page " + std::to_string(state->page) + ": raster line " + std::to_string(y) +
                    " arrived out of order.");
  ++state->linesDone;
  // False once the page has stopped: its end says why.
  return state->pipeline->AddRow(line);
}

bool EndPage(pappl_job_t *job) {
  RasterJob *state = JobOf(job);
  if (!state)
    return false;
  const bool whole = state->linesDone >= state->height;
  const bool wasInPage = state->inPage;
  if (!FinishPage(*state))
    return false;
  if (!wasInPage || state->failed)
    return !state->failed;
  if (!whole && !papplJobIsCanceled(job))
    return Fail(*state, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                "The print data ended in the middle of page " + std::to_string(state->page) + " (" +
                    std::to_string(state->linesDone) + " of " + std::to_string(state->height) +
                    " lines); the page was ended there.");
  if (whole)
    ++state->wholePages;
  return true;
}

// A streamed raster that stops short of the pages it announced. PAPPL
// 1.3.1's _papplJobProcessRaster (job-process.c) reads page after page
// "while (cupsRasterReadHeader(...))", so a page header libcups refuses, or
// data that is no header, ends the document as its end would, and the job
// completes without the later pages; libcups 2.4.2 leaves no raster error
// string for it (raster_stream_end.h). The count the stream's first header
// announces is what the application can check; a stream that announces
// none (0) cannot be told from a shorter document.
void CheckAnnouncedPages(RasterJob &state) {
  if (!state.streamed || state.failed || state.announcedPages == 0 ||
      state.wholePages >= state.announcedPages || papplJobIsCanceled(state.job))
    return;
  Fail(state, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
       "The print data stops after page " + std::to_string(state.wholePages) + " of the " +
           std::to_string(state.announcedPages) +
           " pages it announces (a damaged page header, or data that is no page); the pages "
           "before were printed.");
}

bool EndJob(pappl_job_t *job) {
  std::unique_ptr<RasterJob> state(JobOf(job));
  papplJobSetData(job, nullptr);
  if (!state)
    return false;
  FinishPage(*state);
  CheckAnnouncedPages(*state);
  // PAPPL aborts a streamed page whose header it refuses itself, with its
  // reason in its log only. (papplJobIsCanceled is true for an aborted job
  // too, so the state is asked.)
  if (state->streamed && !state->failed && papplJobGetState(job) == IPP_JSTATE_ABORTED) {
    if (papplJobGetReasons(job) & PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR)
      papplJobSetMessage(job,
                         "Page %u of the print data is in colour, and this printer prints in "
                         "black only; the pages before it were printed.",
                         state->wholePages + 1);
    else
      papplJobSetMessage(job,
                         "Page %u of the print data has a header the printer cannot take; the "
                         "pages before it were printed.",
                         state->wholePages + 1);
  }
  if (state->opened && !state->driver->EndJob() && !state->failed)
    FailDriver(*state, "Unable to end the printer job");
  state->driver.reset(); // OutputClose
  if (!state->output->Finish() && !state->deviceFailed) {
    MarkDeviceFailed(*state);
    if (!state->failed)
      FailDevice(*state);
  }
  InkStore::Get().JobEnded(job, *state->ink);
  return !state->failed;
}

} // namespace

bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  return Guarded(job, "the start of the job", [&] { return StartJob(job, options, device); });
}

bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *,
                     unsigned page) {
  return Guarded(job, "the start of a page", [&] { return StartPage(job, options, page); });
}

bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned y,
                     const unsigned char *line) {
  return Guarded(job, "a raster line", [&] { return WriteLine(job, y, line); });
}

bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned) {
  return Guarded(job, "the end of a page", [&] { return EndPage(job); });
}

bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  return Guarded(job, "the end of the job", [&] { return EndJob(job); });
}

} // namespace inkband::papp

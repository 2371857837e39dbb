// The image filters: the document's content, the reader, the placement and
// the raster callbacks.
#include "image_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback_guard.h"
#include "image/document_check.h"
#include "image/image_read.h"
#include "image_colour.h"
#include "image_placement.h"
#include "pdf_filter.h"
#include "placed_image_rows.h"
#include "raster_job.h"

namespace inkband::papp {
namespace {

namespace engine = inkband::engine;
using image::DocumentKind;

// The job fails with this reason, shown as its state message.
bool FailJob(pappl_job_t *job, pappl_jreason_t reason, const std::string &message) {
  papplJobSetMessage(job, "%s", message.c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  return false;
}

// The document's first bytes; empty on a read error (*error set).
std::vector<uint8_t> HeadOf(const char *file, std::string *error) {
  std::vector<uint8_t> head(image::kDocumentHeadBytes);
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return {};
  }
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      *error = std::strerror(errno);
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  head.resize(got);
  return head;
}

// A reader's error without the spool file's name, which means nothing to
// the person who printed.
std::string WithoutPath(const std::string &error, const char *file) {
  const std::string prefix = std::string(file) + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

ImageScaling ScalingOf(pappl_scaling_t scaling) {
  switch (scaling) {
  case PAPPL_SCALING_AUTO_FIT:
    return ImageScaling::AutoFit;
  case PAPPL_SCALING_FILL:
    return ImageScaling::Fill;
  case PAPPL_SCALING_FIT:
    return ImageScaling::Fit;
  case PAPPL_SCALING_NONE:
    return ImageScaling::None;
  default:
    return ImageScaling::Auto;
  }
}

const char *ScalingName(ImageScaling scaling) {
  switch (scaling) {
  case ImageScaling::Fill:
    return "filled";
  case ImageScaling::None:
    return "at its own size";
  default:
    return "fitted";
  }
}

std::unique_ptr<image::ImageReader> OpenReader(DocumentKind kind, const char *file,
                                               std::string *error) {
  return kind == DocumentKind::Png
             ? image::OpenPng(file, image::kMaxImageSide, image::kMaxImageSide, error,
                              kMaxWholeImageBytesPerJob)
             : image::OpenJpeg(file, image::kMaxImageSide, image::kMaxImageSide, error,
                               kMaxWholeImageBytesPerJob);
}

struct PrintOptions {
  pappl_pr_options_t *options;
  ~PrintOptions() { papplJobDeletePrintOptions(options); }
};

// One copy of the image on one page. False when the job cannot go on:
// *decodeError set when the image's data failed, else the raster callbacks
// said why.
bool PrintCopy(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page,
               image::ImageReader &reader, const ImageColour &colour,
               const ImagePlacement &placement, engine::ColorModel model, Sampling sampling,
               std::string *decodeError) {
  if (!StartRasterPage(job, options, device, page))
    return false;
  const cups_page_header2_t &header = options->header;
  PlacedImageRows rows(reader, colour, placement, static_cast<int>(header.cupsWidth),
                       static_cast<int>(header.cupsHeight), model, sampling,
                       [job] { return papplJobIsCanceled(job); });
  std::vector<uint8_t> line(header.cupsBytesPerLine);
  bool written = true;
  std::string error;
  for (unsigned y = 0; y < header.cupsHeight && !papplJobIsCanceled(job); ++y) {
    if (!rows.NextLine(line.data(), &error)) {
      *decodeError = error;
      break;
    }
    if (!WriteRasterLine(job, options, device, y, line.data())) {
      written = false;
      break;
    }
  }
  // The page begun always ends through the page-end export.
  const bool ended = EndRasterPage(job, options, device, page);
  return written && ended && decodeError->empty();
}

// The image document being printed.
struct ImageJob {
  pappl_job_t *job;
  pappl_pr_options_t *options;
  pappl_device_t *device;
  const char *file;
  DocumentKind kind;
  std::string name; // "PNG image"
};

// A reader that did not open: why, as the job's message.
bool FailUnopenedImage(pappl_job_t *job, const std::string &name, const std::string &why) {
  // The readers' own faults say "bad PNG" or "bad JPEG"; the rest are sizes.
  const bool damaged = why.rfind("bad ", 0) == 0;
  return FailJob(
      job, damaged ? PAPPL_JREASON_DOCUMENT_FORMAT_ERROR : PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
      "The " + name + " cannot be printed: " + why + ".");
}

// The page's pixels and the media's margins.
PageFrame FrameOf(const pappl_pr_options_t &options) {
  const cups_page_header2_t &header = options.header;
  PageFrame frame;
  frame.width = static_cast<int>(header.cupsWidth);
  frame.height = static_cast<int>(header.cupsHeight);
  frame.xDpi = static_cast<int>(header.HWResolution[0]);
  frame.yDpi = static_cast<int>(header.HWResolution[1]);
  frame.left = options.media.left_margin;
  frame.right = options.media.right_margin;
  frame.top = options.media.top_margin;
  frame.bottom = options.media.bottom_margin;
  return frame;
}

// Where the image goes on the page, and what of the job is not honoured.
void LogPlacement(const ImageJob &image, const image::ImageInfo &info, const ImageColour &colour,
                  const ImagePlacement &placement, int copies) {
  const pappl_pr_options_t &options = *image.options;
  papplLogJob(image.job, PAPPL_LOGLEVEL_INFO,
              "%s of %dx%d pixels%s, %s at (%d, %d) in %dx%d on the %ux%u page, %d %s",
              image.name.c_str(), info.width, info.height,
              colour.UsesProfile() ? " with its ICC profile" : "", ScalingName(placement.scaling),
              placement.x, placement.y, placement.width, placement.height, options.header.cupsWidth,
              options.header.cupsHeight, copies, copies == 1 ? "copy" : "copies");
  if (options.orientation_requested != IPP_ORIENT_PORTRAIT &&
      options.orientation_requested != IPP_ORIENT_NONE)
    papplLogJob(image.job, PAPPL_LOGLEVEL_INFO,
                "Images print upright: orientation-requested %s is "
                "not honoured.",
                ippEnumString("orientation-requested", options.orientation_requested));
}

// Every copy of the image, a page each, in the raster job already started,
// which then ends. False when the job failed.
bool PrintCopies(const ImageJob &image, std::unique_ptr<image::ImageReader> &reader,
                 const ImageColour &colour, const ImagePlacement &placement,
                 engine::ColorModel model, Sampling sampling, int copies) {
  pappl_job_t *job = image.job;
  bool ok = true;
  std::string decodeError;
  for (int copy = 0; copy < copies && ok && !papplJobIsCanceled(job); ++copy) {
    // Each copy reads the file again rather than keep the image.
    std::string error;
    if (copy > 0 && !(reader = OpenReader(image.kind, image.file, &error))) {
      decodeError = error;
      break;
    }
    ok = PrintCopy(job, image.options, image.device, static_cast<unsigned>(copy + 1), *reader,
                   colour, placement, model, sampling, &decodeError);
    if (ok && !papplJobIsCanceled(job))
      papplJobSetImpressionsCompleted(job, 1);
  }
  ok = EndRasterJob(job, image.options, image.device) && ok && decodeError.empty();
  if (!decodeError.empty())
    FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
            "The " + image.name + " cannot be printed: " + WithoutPath(decodeError, image.file) +
                ". The page was ended there.");
  return ok;
}

bool PrintImage(pappl_job_t *job, pappl_device_t *device, const char *file, DocumentKind kind) {
  const std::string what = image::DescribeDocument(kind, {});
  const std::string name = what.substr(what.find(' ') + 1); // "PNG image"
  std::string error;
  std::unique_ptr<image::ImageReader> reader = OpenReader(kind, file, &error);
  if (!reader)
    return FailUnopenedImage(job, name, WithoutPath(error, file));
  const image::ImageInfo info = reader->Info();

  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
  PrintOptions print{papplJobCreatePrintOptions(job, 1, info.model != engine::ColorModel::Gray)};
  pappl_pr_options_t *options = print.options;
  if (!options)
    return FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, "Unable to set up the print job.");
  papplJobSetImpressions(job, 1);
  const engine::ColorModel model = options->header.cupsColorSpace == CUPS_CSPACE_SW
                                       ? engine::ColorModel::Gray
                                       : engine::ColorModel::Rgb;
  ImagePlacement placement;
  if (!PlaceImage(FrameOf(*options), info.width, info.height, info.xPixelsPerInch,
                  info.yPixelsPerInch, ScalingOf(options->print_scaling), &placement))
    return FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                   "The media's margins leave no room for the image.");
  std::string note;
  const std::unique_ptr<ImageColour> colour =
      ImageColour::For(info.model, info.iccProfile, model, &note);
  if (!note.empty())
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The %s's colours are taken as sRGB: %s.", name.c_str(),
                note.c_str());
  const ImageJob image{job, options, device, file, kind, name};
  const int copies = options->copies > 0 ? options->copies : 1;
  LogPlacement(image, info, *colour, placement, copies);
  // PAPPL's own sampling for each format.
  const Sampling sampling = kind == DocumentKind::Png ? Sampling::Nearest : Sampling::Bilinear;
  if (!StartRasterJob(job, options, device))
    return false;
  return PrintCopies(image, reader, *colour, placement, model, sampling, copies);
}

// How the document is printed, by its content: true when it was, or when
// *printed is false, the refusal for the job's message.
bool PrintDocument(pappl_job_t *job, pappl_device_t *device, const char *declared, bool *printed) {
  *printed = false;
  const char *file = papplJobGetFilename(job);
  if (!file) {
    // A cancel that PAPPL 1.3.1 let start_job overwrite (see pdf_filter.cpp):
    // it stands.
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Canceled before it started: no document to print");
    papplJobCancel(job);
    papplJobSetMessage(job, "The job was canceled before it started printing.");
    return false;
  }
  std::string error;
  const std::vector<uint8_t> head = HeadOf(file, &error);
  if (!error.empty())
    return FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, "Unable to read the document: " + error);
  const DocumentKind kind = image::CheckDocument(head);
  const std::string content = image::DescribeDocument(kind, head);
  const bool untyped = !std::strcmp(declared, "application/octet-stream");
  if (!untyped && std::strcmp(declared, image::MimeTypeOf(kind)) != 0 &&
      (kind == DocumentKind::Png || kind == DocumentKind::Jpeg || kind == DocumentKind::Pdf))
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The document was sent as %s but is %s: printed as such.",
                declared, content.c_str());
  switch (kind) {
  case DocumentKind::Png:
  case DocumentKind::Jpeg:
    *printed = true;
    return PrintImage(job, device, file, kind);
  case DocumentKind::Pdf:
    *printed = true;
    return PrintPdf(job, device, nullptr);
  case DocumentKind::PwgRaster:
  case DocumentKind::AppleRaster:
    return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                   "The document is " + content + " but was sent as " + declared + ": send it as " +
                       image::MimeTypeOf(kind) + ".");
  default:
    break;
  }
  const std::string printable = "(PDF, JPEG, PNG, PWG raster or Apple raster)";
  if (untyped)
    return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                   "The document format is not supported " + printable + ": the document is " +
                       content + ".");
  return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                 "The document was sent as " + std::string(declared) + " but is " + content +
                     ", which the printer does not print " + printable + ".");
}

} // namespace

// PAPPL 1.3.1's own PNG filter (_papplJobFilterPNG in job-filter.c) never
// ends on a document that is no PNG or is cut short: its libpng error
// callback only logs and returns, so libpng's default handler longjmps to
// the filter's setjmp, whose clean-up calls png_read_end, which reads on,
// fails again and jumps back to the same setjmp, forever (a busy thread,
// a log line each turn, a job no cancel or SIGTERM ends and that resumes
// after a restart). Its PNG and JPEG filters also decode the whole image
// into memory. _papplJobProcess looks for a filter from the job's format to
// the driver's format (application/octet-stream here) before one to
// image/pwg-raster, where PAPPL's own stand, so these take their place.
void RegisterImageFilters(pappl_system_t *system) {
  papplSystemAddMIMEFilter(system, "image/png", "application/octet-stream", PrintImageDocument,
                           nullptr);
  papplSystemAddMIMEFilter(system, "image/jpeg", "application/octet-stream", PrintImageDocument,
                           nullptr);
}

bool PrintImageDocument(pappl_job_t *job, pappl_device_t *device, void *) {
  return GuardCallback(job, "the image filter", [&] {
    bool printed = false;
    return PrintDocument(job, device, papplJobGetFormat(job), &printed);
  });
}

bool PrintByContent(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
  bool printed = false;
  const bool ok = GuardCallback(job, "the document check", [&] {
    return PrintDocument(job, device, "application/octet-stream", &printed);
  });
  // PAPPL counts one impression itself after this callback succeeds
  // (filter_raw); the document's own pages were counted as they printed.
  if (ok && printed)
    papplJobSetImpressionsCompleted(job, -1);
  return ok;
}

} // namespace inkband::papp

// The PDF filter: Ghostscript as a supervised child (host/supervised_child.h)
// within the server's limits, its PWG raster read through libcups from our
// own callback.
#include "pdf_filter.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app_system.h"
#include "callback_guard.h"
#include "ghostscript_limits.h"
#include "host/ghostscript.h"
#include "host/ghostscript_output.h"
#include "host/supervised_child.h"
#include "raster_job.h"

namespace inkband::papp {
namespace {

namespace host = inkband::host;

// A page count above any real document: the job's page-ranges decide.
constexpr unsigned kAnyPages = 100000;
// After its last page Ghostscript only has to exit.
constexpr std::chrono::milliseconds kExitWait{5000};

// The server's limits, set once before the system runs.
host::GhostscriptLimits g_limits;

enum class Pass { Done, Cancelled, Failed };

Pass FailPass(pappl_job_t *job, pappl_jreason_t reason, const std::string &message) {
  papplJobSetMessage(job, "%s", message.c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  return Pass::Failed;
}

// One rendering of the document: the job's page size to the pixel (which
// Ghostscript fits each page to), its resolution, colour space and range.
host::GhostscriptRasterJob RenderingOf(const char *file, const pappl_pr_options_t &options) {
  const cups_page_header2_t &jobHeader = options.header;
  host::GhostscriptRasterJob request;
  request.input = file;
  request.xdpi = jobHeader.HWResolution[0];
  request.ydpi = jobHeader.HWResolution[1];
  request.width = jobHeader.cupsWidth;
  request.height = jobHeader.cupsHeight;
  request.colorSpace =
      jobHeader.cupsColorSpace == CUPS_CSPACE_SW ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
  request.firstPage = options.first_page > 0 ? static_cast<unsigned>(options.first_page) : 1;
  request.lastPage = options.last_page < static_cast<int>(kAnyPages)
                         ? static_cast<unsigned>(options.last_page)
                         : 0;
  return request;
}

// How the rendering ended once its pages are through (result, pages ended
// whole, the damage found after them): Ghostscript waited for or stopped,
// then the job's message for a cancel, the time limit, Ghostscript's own
// failure, a failed read, damage or a document without pages.
Pass EndRendering(pappl_job_t *job, host::SupervisedChild &child,
                  const host::GhostscriptOutput &out, const host::GhostscriptLimits &limits,
                  const host::GhostscriptRasterJob &request, Pass result, unsigned pages,
                  const std::string &damage) {
  const host::ChildExit exit =
      out.status == host::ReadStatus::End ? child.Wait(kExitWait) : child.Stop();
  const unsigned page = request.firstPage + pages; // the page Ghostscript was on
  if (papplJobIsCanceled(job) || out.status == host::ReadStatus::Cancelled) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Canceled; Ghostscript (process %d) stopped on page %u",
                child.Pid(), page);
    return Pass::Cancelled;
  }
  if (out.status == host::ReadStatus::TimedOut) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "Ghostscript stopped after %d s on page %u (server option %s)",
                limits.secondsPerPage, page, kGhostscriptSecondsOption);
    return FailPass(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                    host::TimeLimitMessage(limits, page));
  }
  // Stopped for a failure of the page's own (reported by the callbacks),
  // Ghostscript is not to blame.
  const std::string failure =
      exit.stopped ? std::string()
                   : host::GhostscriptFailure(exit, child.ErrorOutput(), child.PeakAddressSpace(),
                                              limits, page);
  if (!failure.empty()) {
    papplLogJob(
        job, PAPPL_LOGLEVEL_ERROR, "Ghostscript ended with %s, address space up to %llu MiB: %s",
        exit.Describe().c_str(), static_cast<unsigned long long>(child.PeakAddressSpace() >> 20),
        host::LastErrorLine(child.ErrorOutput()).c_str());
    const bool memory = failure == host::MemoryLimitMessage(limits, page);
    return FailPass(job,
                    memory ? PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR
                           : PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                    failure);
  }
  if (out.status == host::ReadStatus::Failed)
    return FailPass(job, PAPPL_JREASON_NONE,
                    "Unable to read Ghostscript's output: " + child.Error() + ".");
  if (!damage.empty())
    return FailPass(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, damage);
  if (result == Pass::Done && pages == 0)
    return FailPass(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                    "Ghostscript could not render the PDF document (it made no page).");
  return result;
}

// One rendering of the document: every page of the range through the
// raster callbacks.
Pass PrintOnce(pappl_job_t *job, const char *file, pappl_pr_options_t *options,
               pappl_device_t *device, const host::GhostscriptLimits &limits,
               unsigned *pageNumber) {
  const host::GhostscriptRasterJob request = RenderingOf(file, *options);
  std::string error;
  std::unique_ptr<host::SupervisedChild> child = host::SupervisedChild::Start(
      host::GhostscriptRasterArgs(request), {limits.MemoryBytes()}, &error);
  if (!child)
    return FailPass(job, PAPPL_JREASON_NONE, "Unable to start Ghostscript: " + error + ".");
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript runs as process %d", child->Pid());

  const std::chrono::nanoseconds pageTime = std::chrono::seconds(limits.secondsPerPage);
  host::GhostscriptOutput out;
  out.child = child.get();
  out.cancelled = [job] { return papplJobIsCanceled(job); };
  out.budget = pageTime;
  // libcups reads the stream's first word here, when Ghostscript has
  // rendered the first page.
  cups_raster_t *raster = cupsRasterOpenIO(host::ReadGhostscriptOutput, &out, CUPS_RASTER_READ);
  Pass result = Pass::Done;
  std::string damage;
  unsigned pages = 0; // pages of this rendering ended whole
  cups_page_header2_t header;
  std::vector<unsigned char> line;
  while (raster) {
    out.probe.StartHeader();
    if (!cupsRasterReadHeader2(raster, &header)) {
      if (out.status == host::ReadStatus::Data && !out.probe.EndedCleanly())
        damage = pages == 0 ? std::string("Ghostscript's raster is damaged at its first page.")
                            : "Ghostscript's raster is damaged after page " +
                                  std::to_string(request.firstPage + pages - 1) + ".";
      break;
    }
    // Ghostscript's page header is the page: the callbacks check it.
    options->header = header;
    if (!StartRasterPage(job, options, device, (*pageNumber)++)) {
      result = Pass::Failed;
      break;
    }
    line.resize(header.cupsBytesPerLine);
    bool whole = true;
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) !=
          header.cupsBytesPerLine) {
        whole = false;
        break;
      }
      if (!WriteRasterLine(job, options, device, y, line.data()))
        break; // the page end reports what went wrong
    }
    // Whatever happened, the page ends through the page-end export.
    const bool ended = EndRasterPage(job, options, device, *pageNumber - 1);
    if (!ended || !whole) {
      result = Pass::Failed;
      break;
    }
    papplJobSetImpressionsCompleted(job, 1); // PAPPL counts its own formats only
    ++pages;
    out.budget = pageTime; // the next page's time
  }
  if (raster)
    cupsRasterClose(raster);

  return EndRendering(job, *child, out, limits, request, result, pages, damage);
}

bool Print(pappl_job_t *job, pappl_device_t *device, const host::GhostscriptLimits &limits) {
  // PAPPL 1.3.1 cancels a pending job by marking it canceled and removing
  // its file (papplJobCancel, job.c). When that happens after
  // _papplPrinterCheckJobs has started the job's thread but before
  // start_job (job-process.c) has moved the job to processing, start_job
  // overwrites the canceled state, and the filter runs with no file. The
  // cancel stands: it is made again, on the now processing job, which PAPPL
  // then ends canceled.
  const char *file = papplJobGetFilename(job);
  if (!file) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Canceled before it started: no document to print");
    papplJobCancel(job);
    papplJobSetMessage(job, "The job was canceled before it started printing.");
    return false;
  }
  if (papplJobIsCanceled(job))
    return true;

  pappl_printer_t *printer = papplJobGetPrinter(job);
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  struct Options { // released on every way out
    pappl_pr_options_t *options;
    ~Options() { papplJobDeletePrintOptions(options); }
  } held{papplJobCreatePrintOptions(job, kAnyPages, data.ppm_color > 0)};
  pappl_pr_options_t *options = held.options;
  if (!options)
    return false;
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "PDF document: pages %u to %u, %d copies",
              options->first_page, options->last_page, options->copies);
  if (!StartRasterJob(job, options, device))
    return false;
  bool ok = true;
  try {
    const int copies = options->copies > 0 ? options->copies : 1;
    unsigned pageNumber = 1; // as PAPPL counts them
    for (int copy = 0; copy < copies; ++copy) {
      const Pass pass = PrintOnce(job, file, options, device, limits, &pageNumber);
      if (pass == Pass::Failed)
        ok = false;
      if (pass != Pass::Done)
        break;
    }
  } catch (...) {
    EndRasterJob(job, options, device); // the job's stream ends all the same
    throw;
  }
  return EndRasterJob(job, options, device) && ok;
}

} // namespace

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *context) {
  const auto *limits = static_cast<const host::GhostscriptLimits *>(context);
  return GuardCallback(job, "the PDF filter",
                       [&] { return Print(job, device, limits ? *limits : g_limits); });
}

void AddPdfFilter(pappl_system_t *system, const host::GhostscriptLimits &limits) {
  g_limits = limits;
  papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", PrintPdf, &g_limits);
}

} // namespace inkband::papp

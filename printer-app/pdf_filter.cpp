// The PDF filter: Ghostscript as a supervised child (host/supervised_child.h)
// within the server's limits, its PWG raster read through libcups from our
// own callback.
#include "pdf_filter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

// What the reading thread hands the job's thread, in stream order.
struct RasterPiece {
  enum class Kind { Page, Rows, PageEnd, End } kind = Kind::End;
  cups_page_header2_t header{};    // Page
  std::vector<unsigned char> rows; // Rows: count lines of the page's bytes per line
  unsigned count = 0;
  bool whole = true; // PageEnd: every line of the page was read
};

// Lines a piece carries, and pieces queued at most: some 8 MB of an A4
// 600-dpi RGB page, whatever the page's size, while the pipeline finishes
// the page before.
constexpr unsigned kPieceLines = 64;
constexpr size_t kQueuedPieces = 8;

// Ghostscript's raster read and decompressed on a thread of its own, so
// that Ghostscript renders on while the job's thread waits for a page's end
// in the pipeline (which takes its last rows' rendering and coding); the
// job's thread only feeds the lines on.
class RasterReader {
public:
  RasterReader(host::GhostscriptOutput &out, std::chrono::nanoseconds pageTime, unsigned firstPage)
      : out_(out), pageTime_(pageTime), firstPage_(firstPage) {
    std::function<bool()> cancelled = std::move(out_.cancelled);
    out_.cancelled = [this, cancelled] { return stopped_.load() || (cancelled && cancelled()); };
    thread_ = std::thread([this] { Run(); });
  }
  ~RasterReader() { Stop(); }
  RasterReader(const RasterReader &) = delete;
  RasterReader &operator=(const RasterReader &) = delete;

  // The next piece; false after the end.
  bool Next(RasterPiece *piece) {
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [&] { return !queue_.empty(); });
    *piece = std::move(queue_.front());
    queue_.pop_front();
    freed_.notify_one();
    return piece->kind != RasterPiece::Kind::End;
  }
  void Recycle(std::vector<unsigned char> rows) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(rows));
  }
  // The job's thread reads no more: stops Ghostscript's reading and waits
  // for the thread, after which `out` is the job thread's again.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    freed_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }
  [[nodiscard]] bool StoppedByJob() const { return stopped_.load() && !ended_; }
  [[nodiscard]] const std::string &Damage() const { return damage_; }

private:
  bool Push(RasterPiece piece) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return queue_.size() < kQueuedPieces || stopped_; });
    if (stopped_ && piece.kind != RasterPiece::Kind::End)
      return false;
    queue_.push_back(std::move(piece));
    taken_.notify_one();
    return true;
  }
  std::vector<unsigned char> Buffer() {
    std::lock_guard lock(mutex_);
    if (spare_.empty())
      return {};
    std::vector<unsigned char> rows = std::move(spare_.back());
    spare_.pop_back();
    return rows;
  }

  void Run() {
    // libcups reads the stream's first word here, when Ghostscript has
    // rendered the first page.
    cups_raster_t *raster = cupsRasterOpenIO(host::ReadGhostscriptOutput, &out_, CUPS_RASTER_READ);
    unsigned pages = 0;
    while (raster && ReadPage(raster, pages))
      ++pages;
    if (raster)
      cupsRasterClose(raster);
    {
      std::lock_guard lock(mutex_);
      ended_ = !stopped_;
    }
    (void)Push({});
  }

  // One page's pieces; false when reading ends with it.
  bool ReadPage(cups_raster_t *raster, unsigned pages) {
    out_.probe.StartHeader();
    RasterPiece page;
    page.kind = RasterPiece::Kind::Page;
    if (!cupsRasterReadHeader2(raster, &page.header)) {
      if (out_.status == host::ReadStatus::Data && !out_.probe.EndedCleanly())
        damage_ = pages == 0 ? std::string("Ghostscript's raster is damaged at its first page.")
                             : "Ghostscript's raster is damaged after page " +
                                   std::to_string(firstPage_ + pages - 1) + ".";
      return false;
    }
    const unsigned height = page.header.cupsHeight;
    const size_t bytes = page.header.cupsBytesPerLine;
    if (!Push(std::move(page)))
      return false;
    bool whole = true;
    for (unsigned y = 0; y < height && whole;) {
      RasterPiece rows;
      rows.kind = RasterPiece::Kind::Rows;
      rows.rows = Buffer();
      const unsigned lines = std::min(kPieceLines, height - y);
      rows.rows.resize(lines * bytes);
      while (rows.count < lines &&
             cupsRasterReadPixels(raster, rows.rows.data() + rows.count * bytes,
                                  static_cast<unsigned>(bytes)) == bytes)
        ++rows.count;
      whole = rows.count == lines;
      y += rows.count;
      if (rows.count > 0 && !Push(std::move(rows)))
        return false;
    }
    RasterPiece end;
    end.kind = RasterPiece::Kind::PageEnd;
    end.whole = whole;
    out_.budget = pageTime_; // the next page's time
    return Push(std::move(end)) && whole;
  }

  host::GhostscriptOutput &out_;
  const std::chrono::nanoseconds pageTime_;
  const unsigned firstPage_;
  std::string damage_;
  std::mutex mutex_;
  std::condition_variable taken_, freed_;
  std::deque<RasterPiece> queue_;
  std::vector<std::vector<unsigned char>> spare_;
  std::atomic<bool> stopped_{false};
  bool ended_ = false; // the raster ended before the job's thread stopped it
  std::thread thread_;
};

Pass FailPass(pappl_job_t *job, pappl_jreason_t reason, const std::string &message) {
  papplJobSetMessage(job, "%s", message.c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  return Pass::Failed;
}

// What Ghostscript is asked for: the job's pages at the job's size.
host::GhostscriptRasterJob GhostscriptRequestOf(const char *file,
                                                const pappl_pr_options_t &options) {
  const cups_page_header2_t &jobHeader = options.header;
  host::GhostscriptRasterJob request;
  request.input = file;
  request.xdpi = jobHeader.HWResolution[0];
  request.ydpi = jobHeader.HWResolution[1];
  // The job's size to the pixel: Ghostscript fits each page to it.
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

// The command as it runs, to run Ghostscript alone on the same document.
void LogGhostscriptCommand(pappl_job_t *job, const std::vector<std::string> &args) {
  std::string command;
  for (const std::string &arg : args)
    command += (command.empty() ? "" : " ") + arg;
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Ghostscript command: %s", command.c_str());
}

// How the rendering ended, once Ghostscript has: a cancel, the time limit,
// Ghostscript's own failure, a failed read, damaged output, no page, or
// the page loop's result. page is the page Ghostscript was on.
Pass RenderingEnd(pappl_job_t *job, host::SupervisedChild &child, const host::ChildExit &exit,
                  const host::GhostscriptOutput &out, const RasterReader &reader,
                  const host::GhostscriptLimits &limits, unsigned page, unsigned pages,
                  Pass result) {
  // A read the job's thread stopped after its own failure is no cancel.
  if (papplJobIsCanceled(job) ||
      (out.status == host::ReadStatus::Cancelled && !reader.StoppedByJob())) {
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
  if (!reader.Damage().empty())
    return FailPass(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, reader.Damage());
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
  const host::GhostscriptRasterJob request = GhostscriptRequestOf(file, *options);
  const std::vector<std::string> args = host::GhostscriptRasterArgs(request);
  LogGhostscriptCommand(job, args);
  std::string error;
  std::unique_ptr<host::SupervisedChild> child =
      host::SupervisedChild::Start(args, {limits.MemoryBytes()}, &error);
  if (!child)
    return FailPass(job, PAPPL_JREASON_NONE, "Unable to start Ghostscript: " + error + ".");
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript runs as process %d", child->Pid());

  const std::chrono::nanoseconds pageTime = std::chrono::seconds(limits.secondsPerPage);
  host::GhostscriptOutput out;
  out.child = child.get();
  out.cancelled = [job] { return papplJobIsCanceled(job); };
  out.budget = pageTime;
  Pass result = Pass::Done;
  unsigned pages = 0; // pages of this rendering ended whole
  RasterReader reader(out, pageTime, request.firstPage);
  RasterPiece piece;
  bool writing = true; // false once a line of the page was refused
  unsigned y = 0;
  while (result == Pass::Done && reader.Next(&piece)) {
    switch (piece.kind) {
    case RasterPiece::Kind::Page:
      // Ghostscript's page header is the page: the callbacks check it.
      options->header = piece.header;
      if (!StartRasterPage(job, options, device, (*pageNumber)++))
        result = Pass::Failed;
      writing = true;
      y = 0;
      break;
    case RasterPiece::Kind::Rows:
      for (unsigned i = 0; i < piece.count && writing; ++i, ++y)
        // The page end reports what went wrong.
        writing = WriteRasterLine(job, options, device, y,
                                  piece.rows.data() + i * options->header.cupsBytesPerLine);
      reader.Recycle(std::move(piece.rows));
      break;
    case RasterPiece::Kind::PageEnd:
      // Whatever happened, the page ends through the page-end export.
      if (!EndRasterPage(job, options, device, *pageNumber - 1) || !piece.whole) {
        result = Pass::Failed;
        break;
      }
      papplJobSetImpressionsCompleted(job, 1); // PAPPL counts its own formats only
      ++pages;
      break;
    case RasterPiece::Kind::End:
      break;
    }
  }
  reader.Stop();
  const host::ChildExit exit =
      out.status == host::ReadStatus::End ? child->Wait(kExitWait) : child->Stop();
  return RenderingEnd(job, *child, exit, out, reader, limits, request.firstPage + pages, pages,
                      result);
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

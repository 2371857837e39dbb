// The PDF filter: Ghostscript as a child process, its PWG raster read from
// a pipe.
#include "pdf_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "raster_job.h"

namespace inkband::papp {
namespace {

// A page count above any real document: the job's page-ranges decide.
constexpr unsigned kAnyPages = 100000;

struct Ghostscript {
  pid_t pid = -1;
  int fd = -1; // its standard output
};

Ghostscript StartGhostscript(const cups_page_header2_t &header, unsigned firstPage,
                             unsigned lastPage, const char *file) {
  std::vector<std::string> args = {
      "gs",
      "-q",
      "-dNOPAUSE",
      "-dBATCH",
      "-dSAFER",
      "-dNOINTERPOLATE",
      "-sDEVICE=pwgraster",
      "-r" + std::to_string(header.HWResolution[0]) + "x" + std::to_string(header.HWResolution[1]),
      "-g" + std::to_string(header.cupsWidth) + "x" + std::to_string(header.cupsHeight),
      "-dcupsColorSpace=" + std::to_string(header.cupsColorSpace == CUPS_CSPACE_SW
                                               ? CUPS_CSPACE_SW
                                               : CUPS_CSPACE_SRGB),
      "-dcupsBitsPerColor=8",
      "-dFIXEDMEDIA",
      "-dPDFFitPage",
      "-dFirstPage=" + std::to_string(firstPage),
      "-sOutputFile=%stdout",
  };
  if (lastPage < kAnyPages)
    args.push_back("-dLastPage=" + std::to_string(lastPage));
  args.push_back("--");
  args.push_back(file);

  // The job runs on one of PAPPL's threads: posix_spawn, which runs no
  // code of this process in the child (a forked child of a threaded process
  // may not even allocate).
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {};
  }
  close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

// Waits for Ghostscript; stops it first when asked. True when it exited 0.
bool StopGhostscript(Ghostscript &gs, bool kill) {
  if (gs.fd >= 0)
    close(gs.fd);
  gs.fd = -1;
  if (gs.pid <= 0)
    return false;
  if (kill)
    ::kill(gs.pid, SIGTERM);
  int status = 0;
  while (waitpid(gs.pid, &status, 0) < 0 && errno == EINTR) {
  }
  gs.pid = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Pass { Done, Cancelled, Failed };

// One rendering of the document: every page of the range through the
// raster callbacks.
Pass PrintOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
               unsigned *pageNumber) {
  Ghostscript gs =
      StartGhostscript(options->header, options->first_page > 0 ? options->first_page : 1,
                       options->last_page, papplJobGetFilename(job));
  if (gs.pid < 0) {
    papplJobSetMessage(job, "Unable to start Ghostscript.");
    return Pass::Failed;
  }
  cups_raster_t *raster = cupsRasterOpen(gs.fd, CUPS_RASTER_READ);
  Pass result = Pass::Done;
  int pages = 0;
  cups_page_header2_t header;
  std::vector<unsigned char> line;
  while (raster && result == Pass::Done && cupsRasterReadHeader2(raster, &header)) {
    if (papplJobIsCanceled(job)) {
      result = Pass::Cancelled;
      break;
    }
    // Ghostscript's page header is the page: the callbacks check it.
    options->header = header;
    if (!StartRasterPage(job, options, device, (*pageNumber)++)) {
      result = Pass::Failed;
      break;
    }
    ++pages;
    line.resize(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (papplJobIsCanceled(job)) {
        result = Pass::Cancelled;
        break;
      }
      if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) !=
              header.cupsBytesPerLine ||
          !WriteRasterLine(job, options, device, y, line.data()))
        break; // the page end reports what went wrong
    }
    if (!EndRasterPage(job, options, device, *pageNumber - 1)) {
      if (result == Pass::Done)
        result = Pass::Failed;
    } else {
      papplJobSetImpressionsCompleted(job, 1); // PAPPL counts its own formats only
    }
  }
  if (raster)
    cupsRasterClose(raster);
  const bool gsOk = StopGhostscript(gs, result != Pass::Done);
  if (result == Pass::Done && (!gsOk || pages == 0)) {
    papplJobSetMessage(job, "Ghostscript could not render the PDF document.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    result = Pass::Failed;
  }
  return result;
}

} // namespace

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *) {
  pappl_printer_t *printer = papplJobGetPrinter(job);
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  pappl_pr_options_t *options = papplJobCreatePrintOptions(job, kAnyPages, data.ppm_color > 0);
  if (!options)
    return false;
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "PDF document: pages %u to %u, %d copies",
              options->first_page, options->last_page, options->copies);
  bool ok = StartRasterJob(job, options, device);
  if (ok) {
    const int copies = options->copies > 0 ? options->copies : 1;
    unsigned pageNumber = 1; // as PAPPL counts them
    for (int copy = 0; copy < copies; ++copy) {
      const Pass pass = PrintOnce(job, options, device, &pageNumber);
      if (pass == Pass::Failed)
        ok = false;
      if (pass != Pass::Done)
        break;
    }
    ok = EndRasterJob(job, options, device) && ok;
  }
  papplJobDeletePrintOptions(options);
  return ok;
}

} // namespace inkband::papp

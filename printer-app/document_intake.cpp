// The guard over PAPPL's document intake.
#include "document_intake.h"

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstring>

#include "job_start_guard.h"
#include "printer_activity.h"

namespace inkband::papp {
namespace {

using CopyFn = void (*)(pappl_client_t *, pappl_job_t *);

CopyFn PapplCopy() {
  static const CopyFn fn = reinterpret_cast<CopyFn>(dlsym(RTLD_NEXT, "_papplJobCopyDocumentData"));
  return fn;
}

bool Streamed(const char *format) {
  return format && (!std::strcmp(format, "image/pwg-raster") || !std::strcmp(format, "image/urf"));
}

// Refuses the job: its document read and dropped, the job cancelled.
void Refuse(pappl_client_t *client, pappl_job_t *job, ipp_status_t status, const char *message) {
  http_t *http = papplClientGetHTTP(client);
  if (httpGetState(http) == HTTP_STATE_POST_RECV) {
    char buffer[8192];
    while (httpRead2(http, buffer, sizeof buffer) > 0)
      ; // the rest of the document, unread
  }
  papplClientRespondIPP(client, status, "%s", message);
  papplJobCancel(job);
}

void Intake(pappl_client_t *client, pappl_job_t *job) {
  const CopyFn pappl = PapplCopy();
  if (!pappl)
    return Refuse(client, job, IPP_STATUS_ERROR_INTERNAL, "The job cannot be received.");
  // PAPPL's copy ends a failed upload (the client breaks off, the spool is
  // full) through the same abort path: no save may run meanwhile.
  const std::shared_lock gate(IntakeOrSaveGate());
  if (!Streamed(papplJobGetFormat(job)))
    return pappl(client, job);
  pappl_printer_t *printer = papplJobGetPrinter(job);
  if (papplPrinterIsHoldingNewJobs(printer))
    return Refuse(client, job, IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, "Currently holding new jobs.");
  // With the printer's turn no other job prints: PAPPL finds it idle.
  const PrinterTurn turn = PrinterTurn::Try(printer);
  if (!turn.Held())
    return Refuse(client, job, IPP_STATUS_ERROR_BUSY, "Currently printing another job.");
  pappl(client, job);
}

} // namespace

bool DocumentIntakeGuardActive() {
  void *called = dlsym(RTLD_DEFAULT, "_papplJobCopyDocumentData");
  void *pappl = reinterpret_cast<void *>(PapplCopy());
  return called && pappl && called != pappl;
}

} // namespace inkband::papp

extern "C" [[gnu::visibility("default")]] void _papplJobCopyDocumentData(pappl_client_t *client,
                                                                         pappl_job_t *job) {
  try {
    inkband::papp::Intake(client, job);
  } catch (...) {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "Out of memory.");
    papplJobCancel(job);
  }
}

// Exceptions as job failures, reported without allocating (the exception
// may be std::bad_alloc).
#include "callback_guard.h"

#include <new>
#include <stdexcept>

namespace inkband::papp {

// Sorts the captured exception by rethrowing it, with std::bad_alloc caught before its base
// std::exception so that running out of memory gets its own wording. The text that what points to
// outlives the handler because error still holds the exception. Anything not derived from
// std::exception leaves what null and is reported as unknown.
void ReportJobException(pappl_job_t *job, const char *where, std::exception_ptr error) noexcept {
  const char *what = nullptr;
  bool memory = false;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc &) {
    memory = true;
  } catch (const std::exception &e) {
    what = e.what();
  } catch (...) {
  }
  if (memory) {
    papplJobSetMessage(job, "The printer application ran out of memory while printing.");
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Out of memory in %s.", where);
  } else {
    papplJobSetMessage(job, "The printer application failed while printing (internal error: %s).",
                       what ? what : "unknown");
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Exception in %s: %s", where,
                what ? what : "(not a std::exception)");
  }
}

} // namespace inkband::papp

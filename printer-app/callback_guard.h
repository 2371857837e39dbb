// No C++ exception may cross into PAPPL's C code: one that leaves a
// callback ends the whole server (std::terminate), every job with it. Each
// callback of the application runs its body through GuardCallback, which
// turns an exception into a failed job with a reason a person reads.
#pragma once

#include <pappl/pappl.h>

#include <exception>

namespace inkband::papp {

// The job's state message and an error line in its log for the exception
// that ended `where` (a few words: "the PDF filter"). Never throws.
void ReportJobException(pappl_job_t *job, const char *where, std::exception_ptr error) noexcept;

// body() (returning bool) with every exception caught: false after one.
template <typename Body>
bool GuardCallback(pappl_job_t *job, const char *where, Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportJobException(job, where, std::current_exception());
    return false;
  }
}

} // namespace inkband::papp

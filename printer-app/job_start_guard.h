// One job at a time per printer, each in one thread.
//
// PAPPL 1.3.1's _papplPrinterCheckJobs (job.c) starts a thread for the
// first pending job but leaves the job pending until that thread's
// start_job() runs; a second check in between (another client's job
// submitted, a job finishing) starts a second thread for the same job, and
// both print it at once -- the raster callbacks share the job's data and
// crash. It also starts a thread for a streamed raster job, which the
// client's own thread is printing and which has no file. And finish_job()
// (job-process.c) lets the next job start before it has closed the
// printer's device, while streamed raster jobs start on their own
// beside the others.
//
// The application defines _papplJobProcess, the function those threads
// run (libpappl takes its address through the global offset table, and the
// executable exports it): a thread for a job that another thread already
// prints, that is no longer pending, or that has no document file, ends at
// once without touching the job; the others wait for the printer's turn
// (PrinterTurn) and then, if the job is still pending, run PAPPL's own,
// which ends with the job's device closed. Streamed raster jobs take the
// same turn (document_intake.h).
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <mutex>

namespace inkband::papp {

// The right to print on a printer: one holder at a time.
class PrinterTurn {
public:
  // The turn if no one holds it; else an empty one.
  static PrinterTurn Try(pappl_printer_t *printer);

  [[nodiscard]] bool Held() const { return lock_.owns_lock(); }

private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> lock_;
};

// Whether the guard is the _papplJobProcess PAPPL starts (false when the
// executable does not export it).
[[nodiscard]] bool JobStartGuardActive();

} // namespace inkband::papp

// One thread per job.
//
// PAPPL 1.3.1's _papplPrinterCheckJobs (job.c) starts a thread for the
// first pending job but leaves the job pending until that thread's
// start_job() runs; a second check in between (another client's job
// submitted, a job finishing) starts a second thread for the same job, and
// both print it at once -- the raster callbacks share the job's data and
// crash. It also starts a thread for a streamed raster job, which the
// client's own thread is printing and which has no file.
//
// The application defines _papplJobProcess, the function those threads
// run (libpappl takes its address through the global offset table, and the
// executable exports it): a thread for a job that another thread already
// prints, that is no longer pending, or that has no document file, ends at
// once without touching the job; the others go on to PAPPL's own.
#pragma once

namespace inkband::papp {

// Whether the guard is the _papplJobProcess PAPPL starts (false when the
// executable does not export it).
[[nodiscard]] bool JobStartGuardActive();

} // namespace inkband::papp

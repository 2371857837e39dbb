// Refusing a streamed raster job without PAPPL's deadlock.
//
// PAPPL 1.3.1's _papplJobCopyDocumentData (job-ipp.c) refuses a PWG or
// Apple raster job while the printer prints (server-error-busy) or holds
// new jobs through its abort path, which holds the printer's lock while it
// takes the system's for writing; papplSystemSaveState takes them the other
// way round, and a save at that moment deadlocks the whole server (seen
// within seconds with a few clients streaming rasters to one printer).
//
// The application defines _papplJobCopyDocumentData (libpappl calls it
// through its procedure linkage table, and the executable exports it): a
// streamed raster job takes the printer's turn (job_start_guard.h) or is
// refused here with PAPPL's status -- its document read and dropped, the
// job cancelled with papplJobCancel, which takes no system lock -- so that
// PAPPL never finds the printer busy; everything else goes on to PAPPL's
// own. The abort path also ends an upload that fails (a client breaking
// off, a full spool): no state save runs while a document is received
// (printer_activity.h).
#pragma once

namespace inkband::papp {

// Whether the guard is the _papplJobCopyDocumentData PAPPL calls.
[[nodiscard]] bool DocumentIntakeGuardActive();

} // namespace inkband::papp

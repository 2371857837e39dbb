// The printer application's PAPPL system: its listeners, drivers and PDF
// filter, built from the server's -o options.
//
//   server-port=N       TCP port (0: PAPPL chooses)
//   listen-hostname=H   where to listen; localhost unless given
//   spool-directory=D   spool folder; with it the server keeps its state
//                       and log in D too and makes no machine-wide file
//   log-file=F          log file (default D/inkband-printer-app.log with D)
//   log-level=L         fatal, error, warn, info, debug
//   dns-sd=no           do not advertise the system or its printers
#pragma once

#include <pappl/pappl.h>

namespace inkband::papp {

inline constexpr const char *kAppName = "inkband-printer-app";

// The application's version: libinkband's, "MAJOR.MINOR.PATCH".
[[nodiscard]] const char *AppVersion();

// pappl_ml_system_cb_t: also called for sub-commands that only want the
// driver list, so it creates no file of its own.
pappl_system_t *CreateSystem(int numOptions, cups_option_t *options, void *context);

// 'server' with a spool directory: the system runs with its state, spool
// and log in that folder, and no control socket elsewhere. Returns the exit
// status.
int RunServerIn(int numOptions, cups_option_t *options);

} // namespace inkband::papp

// The printer application's server: the PAPPL system with its listeners,
// drivers, device schemes, PDF filter and state, run until SIGTERM.
//
// With the server option spool-directory=DIR the server is self-contained:
// state (DIR/inkband-printer-app.state), spool, log and the local socket
// the client sub-commands reach (DIR/inkband-printer-app.sock) in DIR and
// no file or socket anywhere else. Without it the server uses PAPPL's places (for root
// /var/spool/inkband-printer-app, /var/lib/inkband-printer-app.state and
// the local socket /run/inkband-printer-app.sock, which PAPPL's client
// sub-commands find).
#pragma once

#include <pappl/pappl.h>

#include "app_name.h"

namespace inkband::papp {

// The application's version: libinkband's, "MAJOR.MINOR.PATCH".
[[nodiscard]] const char *AppVersion();

// The 'server' sub-command with its -o options; the exit status. A server
// that cannot start says why on standard error and in its log file.
int RunServer(int numOptions, cups_option_t *options);

} // namespace inkband::papp

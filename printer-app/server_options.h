// The server's -o options, parsed once into a plain record. Each option has
// one entry in the table of server_options.cpp (its name, its parser and one
// line for the usage text); a value that does not parse stops the server
// with a sentence naming the option and what it takes.
//
//   server-port=N             TCP port, 0 .. 65535 (0: PAPPL chooses)
//   listen-hostname=H         where to listen; localhost unless given
//   spool-directory=D         spool folder; with it the server keeps its
//                             state and log in D too and makes no
//                             machine-wide file
//   log-file=F                log file (default D/inkband-printer-app.log
//                             with D, else standard error)
//   log-level=L               fatal, error, warn, info or debug
//   dns-sd=yes|no             advertise the system and its printers
//   auth-service=S            PAM service that authenticates the
//                             administrative requests (PAPPL's)
//   file-device-folders=A:B   the folders (and character devices) file:
//                             device URIs may name; none unless given
//   admin-group=G             the group whose members may administer
//                             (with auth-service)
//   private-server=true       no TCP listener, the local socket only (what
//                             PAPPL's sub-commands start by themselves)
//   ghostscript-seconds-per-page=N, ghostscript-memory-mib=N
//                             Ghostscript's limits (ghostscript_limits.h)
//   ink-drop-volumes=6:1.5,3,.../2:10
//                             picolitres a dot of each level lays down, per
//                             level count (stream/ink_count.h): jobs' ink
//                             in millilitres too; none unless given
#pragma once

#include <pappl/pappl.h>

#include "host/ghostscript.h"
#include "stream/ink_count.h"

#include <string>
#include <vector>

namespace inkband::papp {

struct ServerOptions {
  int port = 0;
  std::string listenHostname; // empty: localhost
  std::string spoolDirectory; // empty: PAPPL's own places
  std::string logFile;        // empty: the default above; "-": standard error
  pappl_loglevel_t logLevel = PAPPL_LOGLEVEL_WARN;
  bool dnssd = true;
  std::string authService; // empty: none
  // Absolute paths with symbolic links and ".." resolved, as the
  // administrator allows them for file: devices.
  std::vector<std::string> fileDeviceFolders;
  std::string adminGroup; // empty: any authenticated user
  bool privateServer = false;
  host::GhostscriptLimits ghostscript;
  stream::DropVolumes dropVolumes; // none configured unless given
};

// Parses the options into *out. With strictNames an option the server does
// not know is an error too (the self-contained server, whose command line
// is the application's own); without, it is left to PAPPL's main loop.
// False with *error set to one sentence for the administrator.
[[nodiscard]] bool ParseServerOptions(int numOptions, const cups_option_t *options,
                                      bool strictNames, ServerOptions *out, std::string *error);

// The options as the usage text lists them, one per line.
[[nodiscard]] std::string ServerOptionsUsage();

// The log file the options lead to: the one named, else the spool folder's,
// else "-" (standard error).
[[nodiscard]] std::string LogFileOf(const ServerOptions &options);

} // namespace inkband::papp

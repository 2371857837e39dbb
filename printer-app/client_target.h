// Which running server PAPPL's client sub-commands (printers, jobs, status,
// cancel, add, submit, shutdown, ...) talk to.
//
// PAPPL 1.3.1's clients find their server only at the machine's or the
// user's socket: _papplMainloopConnect (mainloop-support.c) connects to
// _papplMainloopGetServerPath()'s /run/<name>.sock (root) or
// $TMPDIR/<name><uid>.sock, and when nothing answers there it starts
// "<argv0> server -o private-server=true" itself. A self-contained server
// (-o spool-directory=DIR) keeps no socket in those places, so 'printers'
// started a second, empty server on the machine's socket, and when argv[0]
// was no path (the program found through PATH: posix_spawn does not search
// it) the client failed with "Unable to start server". The clients take
// the server's own options instead: -o spool-directory=DIR reaches the
// server's socket in DIR (ServerSocketIn), -o server-port=N its TCP
// listener on localhost; with either, a client that finds no server says
// so and starts none.
//
// The application defines _papplMainloopConnect itself (libpappl calls it
// through its procedure linkage table, and the executable exports it): with
// a target set it connects there, else it is PAPPL's without its private
// server: a client that finds none says how to name the server.
#pragma once

#include <string>
#include <vector>

namespace inkband::papp {

// The server's local socket in its spool folder (an absolute folder), or ""
// when the path does not fit a local socket address.
[[nodiscard]] std::string ServerSocketIn(const std::string &spoolFolder);

struct ClientTarget {
  std::string socket; // the server's socket, when spool-directory was given
  int port = 0;       // its TCP port on localhost, when server-port was given
  [[nodiscard]] bool Set() const { return !socket.empty() || port > 0; }
};

// Takes spool-directory and server-port out of the -o options of a client
// sub-command's arguments (args[0] the program, args[1] the sub-command);
// the other options stay. False with *error set for a value that does not
// parse.
[[nodiscard]] bool TakeClientTarget(std::vector<std::string> *args, ClientTarget *target,
                                    std::string *error);

// The target _papplMainloopConnect uses from now on.
void SetClientTarget(ClientTarget target);

// PAPPL 1.3.1's `status` sub-command (_papplMainloopShowStatus in
// mainloop-subcommands.c) never closes the connection it opened. With
// KeepConnectionsToClose(true) each connection made from then on is kept,
// and CloseKeptConnections closes them once papplMainloop has returned.
void KeepConnectionsToClose(bool keep);
void CloseKeptConnections();

// Whether the executable's _papplMainloopConnect is the one libpappl calls.
[[nodiscard]] bool ClientTargetActive();

} // namespace inkband::papp

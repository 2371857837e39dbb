// Fatal errors reach the log file as well as standard error: a server that
// fails to start, an exception nothing caught (std::terminate) and a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) each leave one line in
// PAPPL's log format ("F [time] message"), so that a server run by a
// service manager, whose standard error nobody reads, says why it stopped.
#pragma once

#include <string>

namespace inkband::papp {

// The log file fatal lines go to; "-" or empty: standard error only. Called
// once the options are known, before any thread starts.
void SetFatalLogFile(const std::string &path);

// Writes one fatal line to the log file and to standard error.
void LogFatal(const std::string &message);

// std::set_terminate and the fatal signal handlers. The signal handlers are
// left out of sanitizer builds, whose own reports say more.
void InstallFatalHandlers();

} // namespace inkband::papp

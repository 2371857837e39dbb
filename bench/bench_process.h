// Child processes for the benchmarks that time whole programs (the CUPS
// filter, the printer application, Ghostscript).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace inkband::bench {

// Keeps the calling process (and what it starts after) on CPUs 0 and 1.
void PinToTwo();

// Starts args with standard input from `in` (-1: /dev/null), standard output
// and error to /dev/null, on CPUs 0 and 1 when `pinned`. Its pid, -1 if it
// did not start.
pid_t Spawn(const std::vector<std::string> &args, int in = -1, bool pinned = false);

// The child's exit status, -1 if it did not exit normally.
int Wait(pid_t pid);

// Runs args to its end: its exit status, -1 if it did not run.
int Run(const std::vector<std::string> &args, bool pinned = false);

} // namespace inkband::bench

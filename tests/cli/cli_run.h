// The inkband command as the command-line tests run it: its exit status and
// what it wrote. Each test target names the program in INKBAND_CLI_PATH.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scratch_folder.h"

namespace inkband::testing {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command with args (shell words, already quoted where needed), its
// standard output and error kept in dir, its standard input empty.
inline RunResult Cli(const std::string &args, const std::filesystem::path &dir) {
  const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string cmd = std::string("'") + INKBAND_CLI_PATH + "' " + args + " >'" + out.string() +
                          "' 2>'" + err.string() + "' </dev/null";
  const int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

} // namespace inkband::testing

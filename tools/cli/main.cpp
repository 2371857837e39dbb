// The inkband command: print images, inspect and preview streams, demo.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "inkband/inkband.h"

namespace {

// Picks the subcommand named by the first argument and hands it the arguments after that name. The
// table kCommands ties a name to its run function and help text, and main walks it in order until
// a name matches. The run function's return value becomes the process's exit status. Help that was
// asked for goes to standard output with success, while a missing or unknown command reports on
// standard error with the usage status.
const char kUsage[] = "usage: inkband COMMAND [ARGS...]\n"
                      "\n"
                      "A rendering host for libinkband: turns images into the printer's command\n"
                      "stream and shows what a stream holds.\n"
                      "\n"
                      "Commands:\n"
                      "  print IMAGE... [-o OUT]     print images (PNG, PNM, TIFF) as pages\n"
                      "  configs                     list the job configurations and their planes\n"
                      "  inspect STREAM              list a stream's commands, per page and plane\n"
                      "  preview STREAM -o PAGE.png  picture of what the printer would lay down\n"
                      "  demo [-o DIR]               print a built-in sample page and check it\n"
                      "\n"
                      "'inkband COMMAND --help' tells more; 'man inkband' (docs/inkband.1) all.\n"
                      "Without --icc PROFILE, rendering is a simple reference rendering, not\n"
                      "colour-managed (docs/colour.md tells of colour management).\n"
                      "Exit status: 0 done, 1 failed, 2 wrong command line.\n";

struct Command {
  const char *name;
  int (*run)(const std::vector<std::string> &);
  const char *help;
  // When set, main prints the shared job option text after the command's own help, so the
  // command's help text need not repeat it.
  bool jobOptions;
};

const Command kCommands[] = {
    {"print", inkband::cli::RunPrint, inkband::cli::kPrintHelp, true},
    {"configs", inkband::cli::RunConfigs, inkband::cli::kConfigsHelp, false},
    {"inspect", inkband::cli::RunInspect, inkband::cli::kInspectHelp, true},
    {"preview", inkband::cli::RunPreview, inkband::cli::kPreviewHelp, true},
    {"demo", inkband::cli::RunDemo, inkband::cli::kDemoHelp, true},
};

} // namespace

int main(int argc, char **argv) {
  // The program's own name is dropped here, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return inkband::cli::kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return inkband::cli::kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("inkband %s\n", INKBAND_VERSION_STRING);
    return inkband::cli::kExitOk;
  }
  for (const Command &c : kCommands) {
    if (args[0] != c.name)
      continue;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Help is looked for among all arguments before the command parses them, so it wins even in
    // the place of an option's value: 'print -o -h' shows help and prints nothing.
    for (const std::string &a : rest)
      if (a == "--help" || a == "-h") {
        std::fputs(c.help, stdout);
        if (c.jobOptions)
          std::fputs(inkband::cli::kJobOptionsHelp, stdout);
        return inkband::cli::kExitOk;
      }
    return c.run(rest);
  }
  std::fprintf(stderr, "inkband: unknown command '%s' (see inkband --help)\n", args[0].c_str());
  return inkband::cli::kExitUsage;
}

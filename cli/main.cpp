// The inkband command: print images, inspect and preview streams, demo.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "host/output_file.h"
#include "inkband/inkband.h"

namespace {

// Dispatches the command line to one of five commands and turns the result into the exit status.
// main first secures descriptors 0 to 2 and sets up the cleanup on signals, then passes the
// arguments, without the program name, to Run. Run answers help and version requests itself, or
// looks the first word up in kCommands and hands the remaining words to that entry's function. The
// status returns to main, which turns exceptions into a failure and flushes standard output before
// it lets a success stand.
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
                      "'inkband help COMMAND' or 'inkband COMMAND --help' tells more;\n"
                      "'man inkband' (docs/inkband.1) all.\n"
                      "Without --icc PROFILE, rendering is a simple reference rendering, not\n"
                      "colour-managed (docs/colour.md tells of colour management).\n"
                      "Exit status: 0 done, 1 failed, 2 wrong command line.\n";

struct Command {
  const char *name;
  int (*run)(const std::vector<std::string> &);
  const char *help;
  // Read by PrintHelp alone: it adds the shared job options text and has no effect on how a
  // command parses its arguments.
  bool jobOptions;
  // The default lets table rows leave this out, so print is the one entry that shows the render
  // options.
  bool renderOptions = false;
};

const Command kCommands[] = {
    {"print", inkband::cli::RunPrint, inkband::cli::kPrintHelp, true, true},
    {"configs", inkband::cli::RunConfigs, inkband::cli::kConfigsHelp, false},
    {"inspect", inkband::cli::RunInspect, inkband::cli::kInspectHelp, true},
    {"preview", inkband::cli::RunPreview, inkband::cli::kPreviewHelp, true},
    {"demo", inkband::cli::RunDemo, inkband::cli::kDemoHelp, true},
};

void PrintHelp(const Command &c) {
  std::fputs(c.help, stdout);
  if (c.jobOptions)
    std::fputs(inkband::cli::JobOptionsHelp().c_str(), stdout);
  if (c.renderOptions)
    std::fputs(inkband::cli::RenderOptionsHelp().c_str(), stdout);
}

// The match is exact, case included. Null means no such command, and callers must test for it
// before using the result.
const Command *FindCommand(const std::string &name) {
  for (const Command &c : kCommands)
    if (name == c.name)
      return &c;
  return nullptr;
}

int UnknownCommand(const std::string &name) {
  std::fprintf(stderr, "inkband: unknown command '%s' (see inkband --help)\n", name.c_str());
  return inkband::cli::kExitUsage;
}

int Run(const std::vector<std::string> &args) {
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return inkband::cli::kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // Just the first word after help counts: 'help preview extra' prints the help of preview and
    // ignores the rest.
    if (args.size() > 1) {
      const Command *c = FindCommand(args[1]);
      if (!c)
        return UnknownCommand(args[1]);
      PrintHelp(*c);
      return inkband::cli::kExitOk;
    }
    std::fputs(kUsage, stdout);
    return inkband::cli::kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("inkband %s\n", INKBAND_VERSION_STRING);
    return inkband::cli::kExitOk;
  }
  const Command *c = FindCommand(args[0]);
  if (!c)
    return UnknownCommand(args[0]);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help is looked for before the command parses anything, so 'preview --help' works although
  // preview by itself insists on a STREAM and -o. The search ends at '--', after which '--help' is
  // an ordinary operand.
  for (const std::string &a : rest) {
    if (a == "--")
      break;
    if (a == "--help" || a == "-h") {
      PrintHelp(*c);
      return inkband::cli::kExitOk;
    }
  }
  return c->run(rest);
}

// A descriptor the caller closed gets a stand-in, so that no file the
// command opens takes its number: standard output becomes read-only, so
// that writing to it fails as it would have.
void GuardStandardDescriptors() {
  // Ascending order matters: open returns the lowest free number, so once the lower ones are
  // filled it normally returns fd itself.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0) {
      const int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
}

} // namespace

int main(int argc, char **argv) {
  GuardStandardDescriptors();
  // An interrupted command leaves no temporary file or new empty folder.
  inkband::host::RemoveTemporariesOnSignals();
  int status = inkband::cli::kExitFailed;
  try {
    status = Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc &) {
    // std::bad_alloc derives from std::exception, so its handler has to stand before the general
    // one to give its own message.
    std::fprintf(stderr, "inkband: out of memory\n");
    return inkband::cli::kExitFailed;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "inkband: %s\n", e.what());
    return inkband::cli::kExitFailed;
  }
  // What went to standard output must have arrived there (a command that
  // failed has said why already).
  std::string error;
  // A status other than success skips the flush check and is returned unchanged, so a usage error
  // stays 2.
  if (status == inkband::cli::kExitOk && !inkband::host::FlushStandardOutput(&error)) {
    std::fprintf(stderr, "inkband: %s\n", error.c_str());
    return inkband::cli::kExitFailed;
  }
  return status;
}

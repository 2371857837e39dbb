// inkband-printer-app - an IPP Everywhere printer application for inkband
// printers: PAPPL's standard command line (server, add, submit, drivers,
// printers, jobs, status, shutdown, ...), see inkband-printer-app(1).
//
// 'server' with '-o spool-directory=DIR' runs self-contained: state, spool
// and log in DIR, no socket or state file anywhere else. 'drivers' lists the
// drivers. Other sub-commands, and 'server' without a spool directory, are
// PAPPL's own.
#include <pappl/pappl.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app_system.h"
#include "driver_models.h"

namespace {

namespace papp = inkband::papp;

// The -o options of 'server'; false for any other argument.
bool ServerOptions(int argc, char *argv[], int *numOptions, cups_option_t **options) {
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char *value = nullptr;
    if (arg == "-o" && i + 1 < argc)
      value = argv[++i];
    else if (arg.size() > 2 && arg.substr(0, 2) == "-o")
      value = argv[i] + 2;
    else
      return false;
    *numOptions = cupsParseOptions(value, *numOptions, options);
  }
  return true;
}

} // namespace

int main(int argc, char *argv[]) {
  // The driver list needs no system (PAPPL's own 'drivers' makes a spool
  // folder for one).
  if (argc == 2 && std::strcmp(argv[1], "drivers") == 0) {
    for (const pappl_pr_driver_t &driver : papp::DriverList())
      std::printf("%s \"%s\" \"\"\n", driver.name, driver.description);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "server") == 0) {
    int numOptions = 0;
    cups_option_t *options = nullptr;
    if (ServerOptions(argc, argv, &numOptions, &options) &&
        cupsGetOption("spool-directory", numOptions, options)) {
      const int status = papp::RunServerIn(numOptions, options);
      cupsFreeOptions(numOptions, options);
      return status;
    }
    cupsFreeOptions(numOptions, options);
  }
  std::span<pappl_pr_driver_t> drivers = papp::DriverList();
  return papplMainloop(argc, argv, papp::AppVersion(), nullptr, static_cast<int>(drivers.size()),
                       drivers.data(), papp::AutoAddDriver, papp::DescribeDriver, nullptr, nullptr,
                       papp::CreateSystem, nullptr, nullptr);
}

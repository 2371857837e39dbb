// inkband-printer-app - an IPP Everywhere printer application for inkband
// printers: PAPPL's standard command line (server, add, submit, drivers,
// printers, jobs, status, shutdown, ...), see inkband-printer-app(1).
//
// 'server' is the application's own (app_system.h): with '-o
// spool-directory=DIR' self-contained, else in PAPPL's places. 'drivers'
// lists the drivers. The other sub-commands are PAPPL's clients; the
// server's own -o spool-directory / server-port tell them which server
// (client_target.h).
#include <pappl/pappl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app_system.h"
#include "client_target.h"
#include "device_schemes.h"
#include "driver_models.h"
#include "fatal_log.h"
#include "server_options.h"

namespace {

namespace papp = inkband::papp;

// The -o options of 'server'; false for any other argument.
bool ServerArguments(int argc, char *argv[], int *numOptions, cups_option_t **options) {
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

int Server(int argc, char *argv[]) {
  int numOptions = 0;
  cups_option_t *options = nullptr;
  if (!ServerArguments(argc, argv, &numOptions, &options)) {
    cupsFreeOptions(numOptions, options);
    std::fprintf(stderr, "Usage: %s server [-o NAME=VALUE ...]\n%s", papp::kAppName,
                 papp::ServerOptionsUsage().c_str());
    return 1;
  }
  const int status = papp::RunServer(numOptions, options);
  cupsFreeOptions(numOptions, options);
  return status;
}

// PAPPL's client sub-commands, aimed at the server the arguments name.
int Client(int argc, char *argv[]) {
  std::vector<std::string> args(argv, argv + argc);
  papp::ClientTarget target;
  std::string error;
  if (!papp::TakeClientTarget(&args, &target, &error)) {
    std::fprintf(stderr, "%s: %s\n", papp::kAppName, error.c_str());
    return 1;
  }
  if (target.Set() && !papp::ClientTargetActive()) {
    std::fprintf(stderr, "%s: this build cannot reach a server by its spool folder or port.\n",
                 papp::kAppName);
    return 1;
  }
  papp::SetClientTarget(target);
  std::vector<char *> pointers;
  for (std::string &arg : args)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::span<pappl_pr_driver_t> drivers = papp::DriverList();
  papp::KeepConnectionsToClose(args.size() > 1 && args[1] == "status");
  const int status =
      papplMainloop(static_cast<int>(args.size()), pointers.data(), papp::AppVersion(), nullptr,
                    static_cast<int>(drivers.size()), drivers.data(), papp::AutoAddDriver,
                    papp::DescribeDriver, nullptr, nullptr, nullptr, nullptr, nullptr);
  papp::CloseKeptConnections();
  return status;
}

} // namespace

int main(int argc, char *argv[]) {
  papp::InstallFatalHandlers();
  try {
    // Before anything opens or lists a device (PAPPL's 'devices' too).
    papp::RegisterDeviceSchemes();
    // The driver list needs no system (PAPPL's own 'drivers' makes a spool
    // folder for one).
    if (argc >= 2 && std::strcmp(argv[1], "drivers") == 0) {
      for (const pappl_pr_driver_t &driver : papp::DriverList())
        std::printf("%s \"%s\" \"\"\n", driver.name, driver.description);
      return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "server") == 0)
      return Server(argc, argv);
    return Client(argc, argv);
  } catch (const std::exception &e) {
    papp::LogFatal(std::string("Stopped by an error: ") + e.what());
    return 1;
  }
}

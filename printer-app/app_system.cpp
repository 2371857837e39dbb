// Building and running the system.
#include "app_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "advanced_web.h"
#include "client_target.h"
#include "device_uri.h"
#include "document_intake.h"
#include "driver_models.h"
#include "fatal_log.h"
#include "image_filter.h"
#include "ink_store.h"
#include "inkband/inkband.h"
#include "job_start_guard.h"
#include "job_web.h"
#include "pdf_filter.h"
#include "printer_settings.h"
#include "printer_strings.h"
#include "printer_web.h"
#include "server_options.h"
#include "state_store.h"
#include "strings_request.h"
#include "supplies_web.h"

// PAPPL 1.3.1 exports these without declaring them: the path of its local
// socket, and the check that starts a printer's next pending job.
extern "C" char *_papplMainloopGetServerPath(const char *base_name, uid_t uid, char *buffer,
                                             size_t bufsize);
extern "C" void _papplPrinterCheckJobs(pappl_printer_t *printer);

namespace inkband::papp {
namespace {

// Two levels are needed because # does not expand its argument: INKBAND_STRINGIFY first turns the
// version macro into its number, and INKBAND_STRINGIFY2 then quotes that number. With one level
// the text would be the macro's name.
#define INKBAND_STRINGIFY2(x) #x
#define INKBAND_STRINGIFY(x) INKBAND_STRINGIFY2(x)
// Adjacent string literals join at compile time, so numbers 1, 2 and 3 would give "1.2.3".
// CreateSystem parses this text again and relies on its two dots.
constexpr const char *kVersion = INKBAND_STRINGIFY(INKBAND_VERSION_MAJOR) "." INKBAND_STRINGIFY(
    INKBAND_VERSION_MINOR) "." INKBAND_STRINGIFY(INKBAND_VERSION_PATCH);

// Where the server keeps things.
struct ServerPaths {
  std::string spool;
  std::string state;
  std::string socket; // empty: no local socket
};

// folder/<name><suffix>, built by appending (gcc 12 misreads the operator+
// chain at -O2).
std::string PathIn(const std::string &folder, const char *suffix) {
  std::string path(folder);
  path.append("/");
  path.append(kAppName);
  path.append(suffix);
  return path;
}

// PAPPL's main loop's places for a server without a spool folder.
ServerPaths MachinePaths() {
  ServerPaths paths;
  char socket[1024];
  paths.socket = _papplMainloopGetServerPath(kAppName, getuid(), socket, sizeof socket);
  const char *home = getenv("HOME");
  const char *xdg = getenv("XDG_CONFIG_HOME");
  if (getuid() == 0) {
    paths.spool = std::string("/var/spool/") + kAppName;
    paths.state = PathIn("/var/lib", ".state");
  } else if (home && *home) {
    const std::string config = std::string(home) + "/.config";
    mkdir(config.c_str(), 0700);
    paths.spool = PathIn(config, ".d");
    paths.state = PathIn(xdg && *xdg ? std::string(xdg) : config, ".state");
  } else {
    const std::string temp = papplGetTempDir();
    paths.spool = PathIn(temp, (std::to_string(getuid()) + ".d").c_str());
    paths.state = PathIn(temp, (std::to_string(getuid()) + ".state").c_str());
  }
  return paths;
}

std::string Canonical(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file: policy: the folders the options allow, never the spool or the
// state file's folder.
bool MakeDevicePolicy(const ServerOptions &options, const ServerPaths &paths, DevicePolicy *policy,
                      std::string *error) {
  policy->allowedFolders = options.fileDeviceFolders;
  policy->protectedFolders = {Canonical(paths.spool), Canonical(FolderOf(paths.state))};
  for (const std::string &allowed : policy->allowedFolders)
    for (const std::string &folder : policy->protectedFolders)
      if (allowed == folder || allowed.rfind(folder + "/", 0) == 0) {
        *error = "'file-device-folders': '" + allowed +
                 "' is the server's spool or state folder or inside it.";
        return false;
      }
  return true;
}

// What the driver, printer-created and auto-add callbacks share.
struct PrinterContext {
  bool advertise = true;
  StateStore *store = nullptr;
};

PrinterContext g_printerContext;

void OnPrinterCreated(pappl_printer_t *printer, void *data) {
  try {
    auto *context = static_cast<PrinterContext *>(data);
    PrepareNewPrinter(printer, &context->advertise);
    if (context->store)
      context->store->RaiseNextJobId(printer);
    InkStore::Get().ApplySupplies(printer);
    GuardPrinterStatusPage(printer);
    AddSuppliesPage(printer);
    AddAdvancedPage(printer);
    AddJobPages(printer);
  } catch (const std::exception &e) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to set up the printer: %s", e.what());
  }
}

pappl_system_t *CreateSystem(const ServerOptions &options, const ServerPaths &paths) {
  const std::string logFile = LogFileOf(options);
  // Localhost unless told otherwise: the printers are this machine's. On
  // loopback alone TLS protects nothing (and PAPPL would announce it without
  // an ipps URI); anywhere else it stays on.
  const bool loopback = options.listenHostname.empty() || options.listenHostname == "localhost";
  pappl_soptions_t systemOptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  if (loopback)
    systemOptions |= PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t *system =
      papplSystemCreate(systemOptions, kAppName, options.port, "_print,_universal",
                        paths.spool.c_str(), logFile.c_str(), options.logLevel,
                        options.authService.empty() ? nullptr : options.authService.c_str(), false);
  if (!system)
    return nullptr;
  if (!options.adminGroup.empty())
    papplSystemSetAdminGroup(system, options.adminGroup.c_str());
  g_printerContext.advertise = options.dnssd;
  if (!options.dnssd)
    papplSystemSetDNSSDName(system, nullptr);
  std::span<pappl_pr_driver_t> drivers = DriverList();
  papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(),
                               AutoAddDriver, OnPrinterCreated, DescribeDriver, &g_printerContext);
  AddPdfFilter(system, options.ghostscript);
  RegisterImageFilters(system);
  papplSystemSetFooterHTML(system, "inkband printer application");

  pappl_version_t version{};
  std::snprintf(version.name, sizeof version.name, "%s", kAppName);
  std::snprintf(version.sversion, sizeof version.sversion, "%s", kVersion);
  std::sscanf(kVersion, "%hu.%hu.%hu", version.version + 0, version.version + 1,
              version.version + 2);
  papplSystemSetVersions(system, 1, &version);
  return system;
}

// PAPPL 1.3.1 starts a pending job only when another is submitted or one
// ends: jobs restored from the state file after a crash waited for the
// next job of their printer, and a server stopped with SIGTERM waited 60 s
// for them. A timer of the main loop checks every printer's queue now and
// then, the first time as soon as the server runs.
constexpr int kQueueCheckSeconds = 30;

bool CheckQueues(pappl_system_t *system, void *) {
  papplSystemIteratePrinters(
      system, [](pappl_printer_t *printer, void *) { _papplPrinterCheckJobs(printer); }, nullptr);
  return true;
}

// Job records and pictures go soon after PAPPL forgets their jobs.
constexpr int kInkPruneSeconds = 10;

bool PruneInk(pappl_system_t *system, void *) {
  InkStore::Get().Prune(system);
  return true;
}

int Fatal(const std::string &message) {
  LogFatal(message);
  return 1;
}

// Until the options are read, a fatal line goes where they point.
void SetEarlyFatalLog(int numOptions, cups_option_t *options) {
  if (const char *log = cupsGetOption("log-file", numOptions, options))
    SetFatalLogFile(log);
  else if (const char *spool = cupsGetOption("spool-directory", numOptions, options))
    SetFatalLogFile(PathIn(spool, ".log"));
}

// The server's folder, state file and local socket, the folder made.
bool MakeServerPaths(const ServerOptions &serverOptions, ServerPaths *paths, std::string *error) {
  if (!serverOptions.spoolDirectory.empty()) {
    paths->spool = serverOptions.spoolDirectory;
    paths->state = PathIn(paths->spool, ".state");
  } else {
    *paths = MachinePaths();
  }
  if (mkdir(paths->spool.c_str(), 0700) != 0 && errno != EEXIST) {
    *error =
        "Unable to create the spool folder '" + paths->spool + "': " + std::strerror(errno) + ".";
    return false;
  }
  // A self-contained server's socket lies in its folder, which only its
  // user can enter: the client sub-commands' way in (client_target.h).
  if (!serverOptions.spoolDirectory.empty())
    paths->socket = ServerSocketIn(Canonical(paths->spool));
  return true;
}

// The TCP listener (none for a private server) and the local socket.
bool AddServerListeners(pappl_system_t *system, const ServerOptions &serverOptions,
                        const ServerPaths &paths, std::string *error) {
  if (!serverOptions.privateServer) {
    const std::string host =
        serverOptions.listenHostname.empty() ? "localhost" : serverOptions.listenHostname;
    if (!papplSystemAddListeners(system, host.c_str())) {
      *error = "Unable to listen on " + host + " port " + std::to_string(serverOptions.port) +
               " (in use?).";
      return false;
    }
  }
  // Clients reach the strings file where they reach the server: through
  // the TCP listener (a private server has none and serves no URI).
  ServePrinterStrings(system, serverOptions.privateServer ? ""
                              : serverOptions.listenHostname.empty()
                                  ? "localhost"
                                  : serverOptions.listenHostname);
  if (!paths.socket.empty() && !papplSystemAddListeners(system, paths.socket.c_str())) {
    *error = "Unable to listen on the local socket " + paths.socket + ".";
    return false;
  }
  return true;
}

// Each guard of a PAPPL fault that could not be put in place, in the log.
void WarnOfInactiveGuards(pappl_system_t *system) {
  if (!SettingsGuardActive())
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "The Set-Printer-Attributes guard is not active: printer-location and the "
             "organization settings cannot be set.");
  if (!DefaultsFilterActive())
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "The printing-defaults filter is not active: the Printing Defaults page shows "
             "the advanced settings too.");
  if (!JobStartGuardActive())
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "The job thread guard is not active: a job may be printed twice at once.");
  if (!DocumentIntakeGuardActive())
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "The document intake guard is not active: refusing a streamed raster job may "
             "deadlock the server.");
  if (!StringsRequestGuardActive())
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "The strings request guard is not active: clients asking for all attributes "
             "are not told printer-strings-uri.");
}

} // namespace

const char *AppVersion() { return kVersion; }

int RunServer(int numOptions, cups_option_t *options) {
  SetEarlyFatalLog(numOptions, options);
  ServerOptions serverOptions;
  std::string error;
  if (!ParseServerOptions(numOptions, options, true, &serverOptions, &error))
    return Fatal(error);
  SetFatalLogFile(LogFileOf(serverOptions));

  ServerPaths paths;
  if (!MakeServerPaths(serverOptions, &paths, &error))
    return Fatal(error);
  const bool socketTooLong = !serverOptions.spoolDirectory.empty() && paths.socket.empty();

  DevicePolicy policy;
  if (!MakeDevicePolicy(serverOptions, paths, &policy, &error))
    return Fatal(error);
  SetDevicePolicy(std::move(policy));

  pappl_system_t *system = CreateSystem(serverOptions, paths);
  if (!system)
    return Fatal("Unable to create the server (see the lines before).");
  if (!AddServerListeners(system, serverOptions, paths, &error)) {
    papplSystemDelete(system);
    return Fatal(error);
  }
  if (socketTooLong)
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "The spool folder's path is too long for a local socket: the client sub-commands "
             "reach this server with -o server-port only.");

  InkStore::Get().Open(system, paths.state, Canonical(paths.spool), serverOptions.dropVolumes);
  StateStore store(paths.state, Canonical(paths.spool));
  g_printerContext.store = &store;
  store.Attach(system);
  WarnOfInactiveGuards(system);
  papplSystemAddTimerCallback(system, time(nullptr), kQueueCheckSeconds, CheckQueues, nullptr);
  papplSystemAddTimerCallback(system, time(nullptr), kInkPruneSeconds, PruneInk, nullptr);
  papplSystemRun(system);
  InkStore::Get().Close();
  store.Detach();
  g_printerContext.store = nullptr;
  papplSystemDelete(system);
  return 0;
}

} // namespace inkband::papp

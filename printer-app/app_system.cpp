// Building and running the system.
#include "app_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver_models.h"
#include "image_filter.h"
#include "inkband/inkband.h"
#include "pdf_filter.h"

namespace inkband::papp {
namespace {

#define INKBAND_STRINGIFY2(x) #x
#define INKBAND_STRINGIFY(x) INKBAND_STRINGIFY2(x)
constexpr const char *kVersion = INKBAND_STRINGIFY(INKBAND_VERSION_MAJOR) "." INKBAND_STRINGIFY(
    INKBAND_VERSION_MINOR) "." INKBAND_STRINGIFY(INKBAND_VERSION_PATCH);

pappl_loglevel_t LogLevelOf(const char *text) {
  if (!text)
    return PAPPL_LOGLEVEL_WARN;
  if (!std::strcmp(text, "fatal"))
    return PAPPL_LOGLEVEL_FATAL;
  if (!std::strcmp(text, "error"))
    return PAPPL_LOGLEVEL_ERROR;
  if (!std::strcmp(text, "info"))
    return PAPPL_LOGLEVEL_INFO;
  if (!std::strcmp(text, "debug"))
    return PAPPL_LOGLEVEL_DEBUG;
  return PAPPL_LOGLEVEL_WARN;
}

bool Advertises(int numOptions, cups_option_t *options) {
  const char *value = cupsGetOption("dns-sd", numOptions, options);
  return !value || (std::strcmp(value, "no") != 0 && std::strcmp(value, "off") != 0);
}

// folder/<name><suffix>, built by appending (gcc 12 misreads the operator+
// chain at -O2).
std::string PathIn(const char *folder, const char *suffix) {
  std::string path(folder);
  path.append("/");
  path.append(kAppName);
  path.append(suffix);
  return path;
}

// Whether new printers go on DNS-SD: one setting per process.
bool g_advertise = true;

} // namespace

const char *AppVersion() { return kVersion; }

pappl_system_t *CreateSystem(int numOptions, cups_option_t *options, void *) {
  int port = 0;
  if (const char *value = cupsGetOption("server-port", numOptions, options)) {
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    if (errno || *end || n < 0 || n > 65535) {
      std::fprintf(stderr, "%s: Bad 'server-port' value.\n", kAppName);
      return nullptr;
    }
    port = static_cast<int>(n);
  }
  const char *spool = cupsGetOption("spool-directory", numOptions, options);
  // Standard error unless a file is named or the spool folder holds the log.
  const char *logOption = cupsGetOption("log-file", numOptions, options);
  const std::string logFile = logOption ? std::string(logOption)
                              : spool   ? PathIn(spool, ".log")
                                        : std::string(1, '-');

  // Localhost unless told otherwise: the printers are this machine's. On
  // loopback alone TLS protects nothing (and PAPPL would announce it without
  // an ipps URI); anywhere else it stays on.
  const char *listen = cupsGetOption("listen-hostname", numOptions, options);
  const bool loopback = !listen || !std::strcmp(listen, "localhost");
  pappl_soptions_t systemOptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  if (loopback)
    systemOptions |= PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t *system =
      papplSystemCreate(systemOptions, kAppName, port, "_print,_universal", spool, logFile.c_str(),
                        LogLevelOf(cupsGetOption("log-level", numOptions, options)),
                        cupsGetOption("auth-service", numOptions, options), false);
  if (!system)
    return nullptr;

  papplSystemAddListeners(system, listen ? listen : "localhost");

  g_advertise = Advertises(numOptions, options);
  if (!g_advertise)
    papplSystemSetDNSSDName(system, nullptr);
  std::span<pappl_pr_driver_t> drivers = DriverList();
  papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(),
                               AutoAddDriver, PrepareNewPrinter, DescribeDriver, &g_advertise);
  if (!AddPdfFilter(system, numOptions, options)) {
    papplSystemDelete(system);
    return nullptr;
  }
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

int RunServerIn(int numOptions, cups_option_t *options) {
  const char *spool = cupsGetOption("spool-directory", numOptions, options);
  if (!spool || !*spool) {
    std::fprintf(stderr, "%s: 'spool-directory' is empty.\n", kAppName);
    return 1;
  }
  if (mkdir(spool, 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: Unable to create '%s': %s\n", kAppName, spool, std::strerror(errno));
    return 1;
  }
  pappl_system_t *system = CreateSystem(numOptions, options, nullptr);
  if (!system) {
    std::fprintf(stderr, "%s: Failed to create a system.\n", kAppName);
    return 1;
  }
  static std::string statePath;
  statePath = PathIn(spool, ".state");
  papplSystemLoadState(system, statePath.c_str());
  papplSystemSetSaveCallback(
      system,
      [](pappl_system_t *s, void *path) {
        return papplSystemSaveState(s, static_cast<const char *>(path));
      },
      statePath.data());
  papplSystemRun(system);
  papplSystemDelete(system);
  return 0;
}

} // namespace inkband::papp

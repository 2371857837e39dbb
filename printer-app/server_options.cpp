// Parsing the server's -o options.
#include "server_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app_name.h"
#include "ghostscript_limits.h"

namespace inkband::papp {
namespace {

using Parser = bool (*)(const char *value, ServerOptions *out, std::string *error);

// Accepts a whole decimal number only: "631" leaves end at the terminating zero, while "631x"
// leaves it at the x and is refused. An empty value needs its own test, since strtol returns 0 for
// it and that would pass as port 0.
bool ParsePort(const char *value, ServerOptions *out, std::string *error) {
  char *end = nullptr;
  // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
  // refuse a good number.
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (!*value || errno || *end || n < 0 || n > 65535) {
    *error = "'server-port' takes a number from 0 to 65535, not '" + std::string(value) + "'.";
    return false;
  }
  out->port = static_cast<int>(n);
  return true;
}

bool ParseListen(const char *value, ServerOptions *out, std::string *error) {
  if (!*value) {
    *error = "'listen-hostname' is empty.";
    return false;
  }
  out->listenHostname = value;
  return true;
}

bool ParseSpool(const char *value, ServerOptions *out, std::string *error) {
  if (!*value) {
    *error = "'spool-directory' is empty.";
    return false;
  }
  out->spoolDirectory = value;
  return true;
}

// "-" is stored like any other name; LogFileOf hands it on unchanged.
bool ParseLogFile(const char *value, ServerOptions *out, std::string *error) {
  if (!*value) {
    *error = "'log-file' is empty (use '-' for standard error).";
    return false;
  }
  out->logFile = value;
  return true;
}

// Names must match exactly, lower case included. The level already in out stays when none matches.
bool ParseLogLevel(const char *value, ServerOptions *out, std::string *error) {
  struct Level {
    const char *name;
    pappl_loglevel_t level;
  };
  static constexpr Level kLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL},
                                      {"error", PAPPL_LOGLEVEL_ERROR},
                                      {"warn", PAPPL_LOGLEVEL_WARN},
                                      {"info", PAPPL_LOGLEVEL_INFO},
                                      {"debug", PAPPL_LOGLEVEL_DEBUG}};
  for (const Level &level : kLevels)
    if (!std::strcmp(value, level.name)) {
      out->logLevel = level.level;
      return true;
    }
  *error = "'log-level' takes fatal, error, warn, info or debug, not '" + std::string(value) + "'.";
  return false;
}

bool ParseDnssd(const char *value, ServerOptions *out, std::string *error) {
  const std::string_view v = value;
  if (v == "yes" || v == "on" || v == "true") {
    out->dnssd = true;
    return true;
  }
  if (v == "no" || v == "off" || v == "false") {
    out->dnssd = false;
    return true;
  }
  *error = "'dns-sd' takes yes or no, not '" + std::string(value) + "'.";
  return false;
}

bool ParseAuthService(const char *value, ServerOptions *out, std::string *error) {
  // A PAM service is a file name in /etc/pam.d.
  const std::string_view v = value;
  // At most 63 characters. Without a slash or a leading dot the value can only be a plain file
  // name, never a path out of the folder or a hidden file.
  const bool valid = !v.empty() && v.size() < 64 && v.front() != '.' &&
                     v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789._-") == std::string_view::npos;
  if (!valid) {
    *error = "'auth-service' takes the name of a PAM service (a file of /etc/pam.d), not '" +
             std::string(value) + "'.";
    return false;
  }
  out->authService = value;
  return true;
}

// Splits the value at colons and checks each entry on its own: "/srv/out::/dev/null" gives two
// entries, the empty one between the colons being skipped. The list is replaced, not extended,
// when the option is given again, and an empty value leaves it empty. After a refusal the entries
// before the bad one are still in out.
bool ParseFileDeviceFolders(const char *value, ServerOptions *out, std::string *error) {
  out->fileDeviceFolders.clear();
  std::string_view rest = value;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string entry(rest.substr(0, colon));
    // Without a further colon the entry above took all that was left (substr accepts npos as a
    // length), and rest becomes empty to end the loop.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.empty())
      continue;
    if (entry.front() != '/') {
      *error = "'file-device-folders' takes absolute paths; '" + entry + "' is not one.";
      return false;
    }
    char resolved[PATH_MAX];
    struct stat info {};
    // realpath fails for a path that does not exist, so each folder must be there when the options
    // are read. It also removes symbolic links and ".." parts; the type check below and the stored
    // path are those of the real target.
    if (!realpath(entry.c_str(), resolved) || stat(resolved, &info) != 0) {
      *error = "'file-device-folders': '" + entry + "': " + std::strerror(errno) + ".";
      return false;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISCHR(info.st_mode)) {
      *error = "'file-device-folders': '" + entry +
               "' is neither a folder nor a character device (such as /dev/null).";
      return false;
    }
    out->fileDeviceFolders.emplace_back(resolved);
  }
  return true;
}

bool ParseAdminGroup(const char *value, ServerOptions *out, std::string *error) {
  if (!*value) {
    *error = "'admin-group' is empty.";
    return false;
  }
  out->adminGroup = value;
  return true;
}

// Takes fewer words than dns-sd does: "on" and "off" are refused here.
bool ParsePrivateServer(const char *value, ServerOptions *out, std::string *error) {
  const std::string_view v = value;
  if (v != "true" && v != "false" && v != "yes" && v != "no") {
    *error = "'private-server' takes true or false, not '" + std::string(value) + "'.";
    return false;
  }
  out->privateServer = v == "true" || v == "yes";
  return true;
}

// One of Ghostscript's limits, parsed as ghostscript_limits.cpp parses them.
bool ParseGhostscriptLimit(const char *name, const char *value, ServerOptions *out,
                           std::string *error) {
  // cups_option_t has non-const pointers, hence the casts. The single option stands in for a whole
  // option list, which is what GhostscriptLimitsFrom takes.
  cups_option_t option{const_cast<char *>(name), const_cast<char *>(value)};
  host::GhostscriptLimits limits;
  if (!GhostscriptLimitsFrom(1, &option, &limits, error))
    return false;
  // Only the limit named is copied. limits is new in each call, so copying it whole would undo the
  // other limit when that was set by an earlier option.
  if (!std::strcmp(name, kGhostscriptSecondsOption))
    out->ghostscript.secondsPerPage = limits.secondsPerPage;
  else
    out->ghostscript.memoryMiB = limits.memoryMiB;
  return true;
}

// The Parser signature has no room for the option's name, so this wrapper and the next supply it.
bool ParseGhostscriptSeconds(const char *value, ServerOptions *out, std::string *error) {
  return ParseGhostscriptLimit(kGhostscriptSecondsOption, value, out, error);
}

bool ParseGhostscriptMemory(const char *value, ServerOptions *out, std::string *error) {
  return ParseGhostscriptLimit(kGhostscriptMemoryOption, value, out, error);
}

// The stream:: qualifier matters: without it the call would look for this function itself. The
// message from there does not name the option, so the name is put in front and a full stop added
// if it lacks one.
bool ParseDropVolumes(const char *value, ServerOptions *out, std::string *error) {
  if (stream::ParseDropVolumes(value, &out->dropVolumes, error))
    return true;
  error->insert(0, "'ink-drop-volumes': ");
  if (!error->empty() && error->back() != '.')
    error->push_back('.');
  return false;
}

// A row ties the exact option name to its parser and its help text. The help text spells the name
// again, so renaming an option means changing both.
struct OptionEntry {
  const char *name;
  Parser parse;
  const char *usage;
};

// ServerOptionsUsage prints the rows in this order.
constexpr OptionEntry kOptions[] = {
    {"server-port", ParsePort, "server-port=N            TCP port (0: PAPPL chooses)"},
    {"listen-hostname", ParseListen, "listen-hostname=HOST     where to listen (localhost)"},
    {"spool-directory", ParseSpool,
     "spool-directory=DIR      state, spool and log in DIR, nothing elsewhere"},
    {"log-file", ParseLogFile, "log-file=FILE            the log ('-': standard error)"},
    {"log-level", ParseLogLevel, "log-level=LEVEL          fatal, error, warn, info, debug"},
    {"dns-sd", ParseDnssd, "dns-sd=yes|no            advertise the printers by DNS-SD"},
    {"auth-service", ParseAuthService,
     "auth-service=SERVICE     PAM service for administrative requests"},
    {"file-device-folders", ParseFileDeviceFolders,
     "file-device-folders=DIR[:DIR...]  where file: devices may write"},
    {"admin-group", ParseAdminGroup, "admin-group=GROUP        who may administer (auth-service)"},
    {"private-server", ParsePrivateServer,
     "private-server=true      the local socket only, no TCP listener"},
    {kGhostscriptSecondsOption, ParseGhostscriptSeconds,
     "ghostscript-seconds-per-page=N  the longest one PDF page may take (120)"},
    {kGhostscriptMemoryOption, ParseGhostscriptMemory,
     "ghostscript-memory-mib=N  Ghostscript's address space in MiB (2048)"},
    {"ink-drop-volumes", ParseDropVolumes,
     "ink-drop-volumes=N:PL,...[/N:PL,...]  picolitres per dot level (for ml)"},
};

} // namespace

// Starts from the defaults, then applies the options in the order given, so a repeated option
// takes its last value. On failure out holds the options applied so far and should not be used.
bool ParseServerOptions(int numOptions, const cups_option_t *options, bool strictNames,
                        ServerOptions *out, std::string *error) {
  *out = ServerOptions{};
  for (int i = 0; i < numOptions; ++i) {
    const OptionEntry *entry = nullptr;
    for (const OptionEntry &candidate : kOptions)
      if (!std::strcmp(candidate.name, options[i].name))
        entry = &candidate;
    if (!entry) {
      if (strictNames) {
        *error = "Unknown server option '" + std::string(options[i].name) + "'.";
        return false;
      }
      // Without strictNames an option this table does not know is passed over, so the list may
      // also hold options meant for others.
      continue;
    }
    // The parsers read the value without a null check, so a missing one is passed as an empty
    // string.
    if (!entry->parse(options[i].value ? options[i].value : "", out, error))
      return false;
  }
  return true;
}

std::string ServerOptionsUsage() {
  std::string text;
  for (const OptionEntry &entry : kOptions) {
    text.append("  -o ");
    text.append(entry.usage);
    text.push_back('\n');
  }
  return text;
}

// An explicit log file wins over the spool directory, where the log is named after the
// application. With neither set the result is "-", standard error.
std::string LogFileOf(const ServerOptions &options) {
  if (!options.logFile.empty())
    return options.logFile;
  if (!options.spoolDirectory.empty())
    return options.spoolDirectory + "/" + kAppName + ".log";
  return "-";
}

} // namespace inkband::papp

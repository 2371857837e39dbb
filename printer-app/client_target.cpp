// The client sub-commands' server.
#include "client_target.h"

#include <dlfcn.h>
#include <sys/un.h>

#include <pappl/pappl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "app_name.h"

namespace inkband::papp {
namespace {

using ConnectFn = http_t *(*)(const char *, bool);

// RTLD_NEXT skips this executable's own _papplMainloopConnect and finds the next definition in the
// search order; a plain call would come back to the function below and recurse. The lookup runs
// once, and its result may be null, so callers check it.
ConnectFn PapplConnect() {
  static const ConnectFn fn =
      reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "_papplMainloopConnect"));
  return fn;
}

ClientTarget &Target() {
  static ClientTarget target;
  return target;
}

// A value as cupsParseOptions reads it back.
std::string Quoted(const char *value) {
  // Quotes keep a value with spaces in one piece, and quotes and backslashes inside get a
  // backslash: a"b becomes "a\"b".
  std::string out = "\"";
  for (const char *c = value; *c; ++c) {
    if (*c == '"' || *c == '\\')
      out += '\\';
    out += *c;
  }
  return out + "\"";
}

// "NAME=VALUE" after the options already in *out (appended piece by piece:
// gcc 12 misreads the operator+ chain at -O2).
void AppendOption(const cups_option_t &option, std::string *out) {
  if (!out->empty())
    out->append(" ");
  out->append(option.name);
  out->append("=");
  out->append(Quoted(option.value));
}

// Called for the two target options only, so whatever is not spool-directory is read as
// server-port.
bool TakeOption(const cups_option_t &option, ClientTarget *target, std::string *error) {
  if (!std::strcmp(option.name, "spool-directory")) {
    char resolved[PATH_MAX];
    // The server also resolves its spool folder before building the socket path, so a relative or
    // symlinked folder gives the same path on both sides. The folder must exist already.
    if (!realpath(option.value, resolved)) {
      *error = "'spool-directory' names '" + std::string(option.value) +
               "', which cannot be found: " + std::strerror(errno) + ".";
      return false;
    }
    target->socket = ServerSocketIn(resolved);
    if (target->socket.empty()) {
      *error = "The spool folder's path is too long for the server's local socket; use "
               "-o server-port=N.";
      return false;
    }
    return true;
  }
  char *end = nullptr;
  errno = 0;
  const long port = std::strtol(option.value, &end, 10);
  // errno, cleared above because strtol leaves it alone on success, catches overflow; *end catches
  // trailing text such as "631x". 0 and 65536 fall outside the range.
  if (!*option.value || errno || *end || port < 1 || port > 65535) {
    *error = "'server-port' takes the server's port, 1 to 65535, not '" +
             std::string(option.value) + "'.";
    return false;
  }
  target->port = static_cast<int>(port);
  return true;
}

} // namespace

std::string ServerSocketIn(const std::string &spoolFolder) {
  std::string path = spoolFolder;
  path.append("/");
  path.append(kAppName);
  path.append(".sock");
  // Equality is refused too, because the terminating null needs a byte: a 108-byte sun_path holds
  // at most 107 characters.
  if (path.size() >= sizeof(sockaddr_un::sun_path))
    return {};
  return path;
}

// Builds a new list and replaces *args only when everything parsed, so a failure leaves the
// arguments as they were, though *target may already hold an earlier option.
bool TakeClientTarget(std::vector<std::string> *args, ClientTarget *target, std::string *error) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < args->size(); ++i) {
    const std::string &arg = (*args)[i];
    std::string value;
    // Both "-o VALUE" and "-oVALUE" are taken, from the third argument on. A last "-o" with no
    // value is kept as it stands.
    if (i >= 2 && arg == "-o" && i + 1 < args->size())
      value = (*args)[++i];
    else if (i >= 2 && arg.size() > 2 && arg.compare(0, 2, "-o") == 0)
      value = arg.substr(2);
    else {
      kept.push_back(arg);
      continue;
    }
    cups_option_t *options = nullptr;
    const int count = cupsParseOptions(value.c_str(), 0, &options);
    std::string rest;
    bool ok = true;
    for (int n = 0; n < count && ok; ++n) {
      const cups_option_t &option = options[n];
      if (!std::strcmp(option.name, "spool-directory") || !std::strcmp(option.name, "server-port"))
        ok = TakeOption(option, target, error);
      else
        AppendOption(option, &rest);
    }
    // Freed before the check so that a failed option does not leak the array.
    cupsFreeOptions(count, options);
    if (!ok)
      return false;
    // "-o" with "server-port=8000 copies=2" sets port 8000 and leaves "-o" and copies="2"; with
    // server-port alone, the whole argument pair disappears.
    if (!rest.empty()) {
      kept.emplace_back("-o");
      kept.push_back(rest);
    }
  }
  *args = std::move(kept);
  return true;
}

void SetClientTarget(ClientTarget target) { Target() = std::move(target); }

namespace {

bool g_keepConnections = false;
std::vector<http_t *> &KeptConnections() {
  static std::vector<http_t *> kept;
  return kept;
}

} // namespace

void KeepConnectionsToClose(bool keep) { g_keepConnections = keep; }

void CloseKeptConnections() {
  for (http_t *http : KeptConnections())
    httpClose(http);
  KeptConnections().clear();
}

// The caller still gets the connection. While keeping is on it must not close it, or
// CloseKeptConnections would close it a second time.
http_t *Kept(http_t *http) {
  if (http && g_keepConnections)
    KeptConnections().push_back(http);
  return http;
}

bool ClientTargetActive() {
  void *called = dlsym(RTLD_DEFAULT, "_papplMainloopConnect");
  void *pappl = reinterpret_cast<void *>(PapplConnect());
  // Equal addresses mean the global lookup found the library's function, not this executable's.
  return called && pappl && called != pappl;
}

} // namespace inkband::papp

// The connection itself, under the name libpappl calls.
extern "C" [[gnu::visibility("default")]] http_t *_papplMainloopConnect(const char *base_name,
                                                                        bool auto_start) {
  namespace papp = inkband::papp;
  const papp::ClientTarget &target = papp::Target();
  if (!target.Set()) {
    // A server PAPPL's client starts by itself would be a second one, with
    // no printer, holding the machine's socket: it starts none.
    (void)auto_start;
    const papp::ConnectFn pappl = papp::PapplConnect();
    http_t *http = papp::Kept(pappl ? pappl(base_name, false) : nullptr);
    if (!http)
      std::fprintf(stderr,
                   "%s: No server is running at this machine's socket; for a server started "
                   "with -o spool-directory=DIR or -o server-port=N, give the same option.\n",
                   base_name);
    return http;
  }
  // The socket first (it needs no credentials); the port when only that was
  // given.
  const bool local = !target.socket.empty();
  // CUPS takes a host name that starts with a slash as a local socket path, so the port is then
  // unused and passed as 0.
  const char *host = local ? target.socket.c_str() : "localhost";
  const int port = local ? 0 : target.port;
  // A blocking connection that gives up after 30000 ms.
  http_t *http = papp::Kept(httpConnect2(host, port, nullptr, AF_UNSPEC,
                                         HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr));
  if (!http) {
    if (local)
      std::fprintf(stderr, "%s: No server is running with that spool folder (%s: %s).\n", base_name,
                   host, cupsLastErrorString());
    else
      std::fprintf(stderr, "%s: No server is running on localhost port %d (%s).\n", base_name, port,
                   cupsLastErrorString());
  }
  return http;
}

// Device URIs: what each scheme takes, and the folders file: may use.
#include "device_uri.h"

#include <sys/stat.h>

#include <cups/cups.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace inkband::papp {
namespace {

// Never destroyed: PAPPL's detached job threads may still read it while the
// process exits.
DevicePolicy &Policy() {
  // Built on the first call and deliberately never deleted; later calls return the same object, so
  // SetDevicePolicy changes what earlier callers' references see.
  static DevicePolicy *policy = new DevicePolicy;
  return *policy;
}
// While this is true, DescribeDriver treats any printer it describes as restored and only warns
// about an unusable URI.
std::atomic<bool> g_restoring{false};

// Compares text only, so both paths must already be canonical. The character after the prefix must
// be a slash: /srv/out contains /srv/out/a but not /srv/output.
bool IsInside(const std::string &path, const std::string &folder) {
  // The root needs its own case: in "/srv" the character after the prefix "/" is "s", not a slash,
  // so the test below would fail.
  if (folder == "/")
    return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// Takes 1 to 15 ASCII letters or digits, which keeps slashes and dots out of the output files'
// names.
bool ValidExtension(std::string_view ext) {
  return !ext.empty() && ext.size() <= 15 &&
         ext.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
             std::string_view::npos;
}

// Takes the resource by value because it cuts the query off before resolving the path.
bool ResolveFile(const char *uri, const char *host, std::string resource,
                 const DevicePolicy &policy, DeviceTarget *target, std::string *error) {
  if (*host && std::strcmp(host, "localhost") != 0) {
    *error = "The file: device URI '" + std::string(uri) + "' names another host.";
    return false;
  }
  target->extension = "prn";
  if (const size_t query = resource.find('?'); query != std::string::npos) {
    // For "/srv/out?ext=pdf" the options are "ext=pdf": the extension becomes "pdf" and the
    // resource shrinks to "/srv/out".
    const std::string_view options = std::string_view(resource).substr(query + 1);
    // The prefix test must come first: substr(4) throws when the options are shorter than four
    // characters. An empty extension, as in "?ext=", is refused too.
    if (options.substr(0, 4) != "ext=" || !ValidExtension(options.substr(4))) {
      *error = "The file: device URI '" + std::string(uri) +
               "' takes one option, ext=EXTENSION (letters and digits).";
      return false;
    }
    target->extension = std::string(options.substr(4));
    resource.resize(query);
  }
  if (resource.empty() || resource.front() != '/') {
    *error = "The file: device URI '" + std::string(uri) + "' names no absolute path.";
    return false;
  }
  char canonical[PATH_MAX];
  struct stat info {};
  // The path must already exist, as realpath fails otherwise. Both calls set errno, which the
  // message reports.
  if (!realpath(resource.c_str(), canonical) || stat(canonical, &info) != 0) {
    *error = "The file: device '" + resource + "' cannot be used: " + std::strerror(errno) + ".";
    return false;
  }
  // The policy is checked against the resolved path and the same path is stored, so a symbolic
  // link is judged by where it leads.
  target->path = canonical;
  if (S_ISDIR(info.st_mode)) {
    target->kind = DeviceKind::Folder;
    return FolderAllowed(target->path, policy, error);
  }
  if (S_ISCHR(info.st_mode)) {
    target->kind = DeviceKind::CharacterDevice;
    // A device must match an entry exactly: listing /dev does not allow /dev/null.
    for (const std::string &allowed : policy.allowedFolders)
      if (allowed == target->path)
        return true;
    *error = "The character device '" + target->path +
             "' is not listed in the server option file-device-folders.";
    return false;
  }
  *error = "The file: device '" + resource +
           "' is neither a folder nor a character device; each job makes its own file in a "
           "folder.";
  return false;
}

bool ResolveSocket(const char *uri, const char *host, int port, DeviceTarget *target,
                   std::string *error) {
  if (!*host) {
    *error = "The socket: device URI '" + std::string(uri) + "' names no host.";
    return false;
  }
  if (port < 0 || port > 65535) {
    *error = "The socket: device URI '" + std::string(uri) + "' has a bad port.";
    return false;
  }
  target->kind = DeviceKind::Socket;
  target->host = host;
  // Port 0 passes the range check above and becomes 9100 here.
  target->port = port > 0 ? port : 9100;
  return true;
}

} // namespace

// Assigns in place without a lock, so no other thread may be reading the policy yet.
void SetDevicePolicy(DevicePolicy policy) { Policy() = std::move(policy); }

const DevicePolicy &CurrentDevicePolicy() { return Policy(); }

void SetRestoringPrinters(bool restoring) { g_restoring = restoring; }

bool RestoringPrinters() { return g_restoring; }

bool FolderAllowed(const std::string &canonical, const DevicePolicy &policy, std::string *error) {
  // Protected folders are checked first and win: with /var allowed and /var/spool/x protected,
  // /var/spool/x/y is refused.
  for (const std::string &folder : policy.protectedFolders)
    if (IsInside(canonical, folder)) {
      *error = "The folder '" + canonical +
               "' holds the server's own state or spool; a file: device may not write there.";
      return false;
    }
  for (const std::string &folder : policy.allowedFolders)
    if (IsInside(canonical, folder))
      return true;
  *error = policy.allowedFolders.empty()
               ? "file: devices are off: start the server with -o file-device-folders=FOLDER to "
                 "allow one."
               : "The folder '" + canonical +
                     "' is not one the server option file-device-folders allows.";
  return false;
}

// Clears the target first, then dispatches on the scheme. A failure may leave the target partly
// filled, so it means something only when the result is true.
bool ResolveDeviceUri(const char *uri, const DevicePolicy &policy, DeviceTarget *target,
                      std::string *error) {
  *target = DeviceTarget{};
  if (!uri || !*uri) {
    *error = "The printer has no device URI.";
    return false;
  }
  char scheme[32], userpass[256], host[256], resource[1024];
  int port = 0;
  // Only statuses below OK are errors, among them a part too long for its buffer. Warnings such as
  // an unknown scheme lie above OK and must pass, or usb: would never reach its branch.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    *error = "The device URI '" + std::string(uri) + "' is malformed.";
    return false;
  }
  const std::string_view s = scheme;
  if (s == "file")
    return ResolveFile(uri, host, resource, policy, target, error);
  if (s == "socket")
    return ResolveSocket(uri, host, port, target, error);
  if (s == "usb") {
    // Only the kind is set: the folder policy does not apply to USB printers.
    target->kind = DeviceKind::Usb;
    return true;
  }
  if (s == "dnssd" || s == "snmp") {
    *error = "The device URI '" + std::string(uri) +
             "' needs network discovery, which this server does not do: use the printer's "
             "socket://HOST:PORT address.";
    return false;
  }
  *error = "The device URI scheme '" + std::string(scheme) +
           "' is not supported (file, socket and usb are).";
  return false;
}

} // namespace inkband::papp

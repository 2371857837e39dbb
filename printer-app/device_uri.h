// The device URIs a printer may have, and where each leads.
//
//   file:///FOLDER[?ext=EXT]  one file per job in FOLDER, named
//                             <job-id>-<job name>.<EXT> (ext prn unless
//                             given); FOLDER must be one the administrator
//                             allows (server option file-device-folders) or
//                             inside one, and never the spool or state
//                             folder nor inside them, after symbolic links
//                             and ".." are resolved
//   file:///DEVICE            a character device (/dev/null, /dev/usb/lp0),
//                             when the administrator lists it itself
//   socket://HOST[:PORT]      a raw TCP connection per job (port 9100 unless
//                             given)
//   usb://...                 PAPPL's USB printers
//
// dnssd: and snmp: (PAPPL's network discovery) are refused: the server
// browses no DNS-SD and probes no network.
#pragma once

#include <string>
#include <vector>

namespace inkband::papp {

struct DevicePolicy {
  // Canonical paths (symbolic links and ".." resolved).
  std::vector<std::string> allowedFolders;   // also character devices listed by themselves
  std::vector<std::string> protectedFolders; // the spool folder, the state file's folder
};

// The process's policy: set once before the server's threads start.
void SetDevicePolicy(DevicePolicy policy);
[[nodiscard]] const DevicePolicy &CurrentDevicePolicy();

// Printers restored from the state file keep a device URI the policy no
// longer allows (their jobs fail, saying why); new printers are refused one.
void SetRestoringPrinters(bool restoring);
[[nodiscard]] bool RestoringPrinters();

enum class DeviceKind { Folder, CharacterDevice, Socket, Usb };

struct DeviceTarget {
  DeviceKind kind = DeviceKind::Folder;
  std::string path;      // Folder, CharacterDevice: canonical path
  std::string extension; // Folder: the output files' extension
  std::string host;      // Socket
  int port = 9100;       // Socket
};

// Where the URI leads under the policy; false with *error set to a sentence
// for the administrator.
[[nodiscard]] bool ResolveDeviceUri(const char *uri, const DevicePolicy &policy,
                                    DeviceTarget *target, std::string *error);

// Whether a canonical folder may hold a file: device's files; false with
// *error set.
[[nodiscard]] bool FolderAllowed(const std::string &canonical, const DevicePolicy &policy,
                                 std::string *error);

} // namespace inkband::papp

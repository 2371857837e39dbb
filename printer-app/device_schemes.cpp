// Registering the device schemes.
#include "device_schemes.h"

#include <pappl/pappl.h>

#include "printer_activity.h"

// PAPPL 1.3.1 exports its scheme adders without declaring them.
extern "C" void _papplDeviceAddUSBScheme(void);

namespace inkband::papp {
namespace {

// A device PAPPL opens for a job and that carries nothing: the job opens its
// own output for the printer's URI.
bool OpenNothing(pappl_device_t *, const char *, const char *) {
  NoteDeviceOpened();
  return true;
}

void CloseNothing(pappl_device_t *) { NoteDeviceClosed(); }

ssize_t RefuseWrite(pappl_device_t *device, const void *, size_t) {
  papplDeviceError(device, "The job writes to its own output, not to this device.");
  return -1;
}

} // namespace

void RegisterDeviceSchemes() {
  struct Scheme {
    const char *name;
    pappl_devtype_t type;
  };
  static constexpr Scheme kSchemes[] = {{"file", PAPPL_DEVTYPE_FILE},
                                        {"socket", PAPPL_DEVTYPE_SOCKET},
                                        {"dnssd", PAPPL_DEVTYPE_DNS_SD},
                                        {"snmp", PAPPL_DEVTYPE_SNMP}};
  for (const Scheme &scheme : kSchemes)
    papplDeviceAddScheme(scheme.name, scheme.type, nullptr, OpenNothing, CloseNothing, nullptr,
                         RefuseWrite, nullptr, nullptr);
  _papplDeviceAddUSBScheme();
}

} // namespace inkband::papp

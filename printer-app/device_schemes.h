// The device URI schemes the server knows, registered with PAPPL before
// anything opens or lists a device.
//
// PAPPL 1.3.1 registers its own schemes lazily, on the first device open or
// list (device.c: `if (!device_schemes) { _papplDeviceAddFileScheme(); ...
// }`), and papplDeviceAddScheme refuses a scheme already registered. So the
// application registers first: file: and socket: as devices that do no I/O
// (each job writes to its own output, job_output.h), dnssd: and snmp: the
// same way (no DNS-SD browse and no SNMP probe: without avahi-daemon PAPPL's
// DNS-SD browse aborts the process, from the web "Add Printer" page or
// PAPPL-Find-Devices), then PAPPL's USB scheme.
#pragma once

namespace inkband::papp {

// Once per process, before the first device open or list.
void RegisterDeviceSchemes();

} // namespace inkband::papp

// The printer models the application offers, one per useful ink
// configuration of the module, and the PAPPL driver callback that describes
// a printer of each model.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <span>

namespace inkband::papp {

// A print-quality value (draft, normal, high) as an index 0 .. 2.
[[nodiscard]] int QualityIndexOf(ipp_quality_t quality);

struct DriverModel {
  const char *name;        // the driver name of 'add -m' and Create-Printer
  const char *description; // the driver list's ('drivers', the web's Add Printer)
  // printer-make-and-model, without a space: Debian's CUPS 2.4.2 keeps only
  // the part before the first one in a driverless queue's PPD (its hardening
  // of ppd-cache.c's _ppdCreateFromIPP2 ends the string at every space where
  // it meant to strip trailing ones, then names the model "Printer"), so
  // the whole name survives as the PPD's *Manufacturer there, and as its
  // *NickName with an unpatched CUPS.
  const char *makeAndModel;
  const char *inks;   // the ink supplies it has, as plane letters
  bool reducedPlanes; // plane set 1 by default
  bool fourPlane;     // the four-plane override
  bool color;         // prints colour (else monochrome only)
  int resolutionCount;
  int resolutions[2]; // square, dots per inch, lowest first
  // The quality class of the configuration contract (0 photo, 1 fine,
  // 2 normal, 3 fast, 4 draft) that each print-quality (draft, normal, high)
  // selects when the job leaves the quality to the printer.
  int qualityClasses[3];
};

[[nodiscard]] std::span<const DriverModel> DriverModels();
// Null for a name the application does not know.
[[nodiscard]] const DriverModel *FindDriverModel(const char *name);

// The driver list for papplMainloop and papplSystemSetPrinterDrivers.
[[nodiscard]] std::span<pappl_pr_driver_t> DriverList();

// pappl_pr_driver_cb_t: fills the driver data and attributes of a printer.
bool DescribeDriver(pappl_system_t *system, const char *driverName, const char *deviceUri,
                    const char *deviceId, pappl_pr_driver_data_t *data, ipp_t **attrs,
                    void *context);

// pappl_pr_create_cb_t: the new printer's ink supplies; context points to a
// bool, false to keep the printer off DNS-SD.
void PrepareNewPrinter(pappl_printer_t *printer, void *context);

// pappl_pr_autoadd_cb_t: the application adds no printer by itself.
const char *AutoAddDriver(const char *deviceInfo, const char *deviceUri, const char *deviceId,
                          void *context);

} // namespace inkband::papp

// The printer settings a client may change with Set-Printer-Attributes (or
// give to Create-Printer), and the guard over PAPPL's handler of both.
//
// PAPPL 1.3.1's _papplPrinterSetAttributes (printer-ipp.c) hands
// printer-location, printer-organization and printer-organizational-unit
// to papplPrinterSetGeoLocation, which drops anything but a geo: URI: the
// request is answered successful-ok and nothing changes (the unit's name is
// also misspelt there, "printer-organization-unit"). It accepts settings
// the printer does not have (print-darkness-default, print-speed-default,
// label settings) and vendor defaults outside their -supported values;
// papplPrinterSetDriverDefaults (printer-driver.c) never copies
// orientation-requested-default, so that one changes nothing either; and
// the printer-contact-col it reports mangles contact-uri
// ("mailto:ann%40example.com/"). Its printer-settable-attributes lists
// copies-default, document-format-default and
// multiple-document-handling-default, which it refuses.
//
// The application defines _papplPrinterSetAttributes itself (libpappl
// calls it through its procedure linkage table, and the executable exports
// it): every printer attribute is checked against kSettable below and
// anything else is refused with client-error-attributes-or-values-not-
// supported; the three text settings are taken out of the request and set
// with their own setters once PAPPL's function has set the rest. The
// printers report exactly this list as printer-settable-attributes-supported.
// The ink actions (ink_settings.h) are taken out of the request the same
// way, and applied after it.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace inkband::papp {

// printer-settable-attributes-supported: the fixed settings and the
// vendor options' -default attributes.
void AddSettableAttributes(const std::vector<std::string> &vendorOptions, ipp_t *attrs);

// Whether the guard is the _papplPrinterSetAttributes PAPPL calls (false
// when the executable does not export it).
[[nodiscard]] bool SettingsGuardActive();

} // namespace inkband::papp

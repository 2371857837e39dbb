// The printer's "Advanced" page: the developer settings of the job-option
// table (its Audience::Advanced options: band height, page end, plane set,
// rendering threads), kept off PAPPL's "Printing Defaults" page.
//
// They stay vendor attributes of PAPPL's (a job's inkband-band-height is
// taken over IPP as before, NAME-default is set by Set-Printer-Attributes,
// kept in the driver attributes and saved in the state file by PAPPL), and
// the Advanced page sets the same NAME-default through
// papplPrinterSetDriverDefaults, as the Printing Defaults page does.
//
// PAPPL 1.3.1's Printing Defaults page (_papplPrinterWebDefaults,
// printer-webif.c) shows and takes every vendor attribute of the driver
// data it gets from papplPrinterGetDriverData, with no way to leave one
// out. The application registers that page's path first (PAPPL keeps the
// first resource added for a path) and calls PAPPL's page with a flag of
// the thread set; the executable defines papplPrinterGetDriverData (libpappl
// calls it through its procedure linkage table), which drops the advanced
// vendor names from the copy it hands over while the flag is set. Any
// other caller gets PAPPL's data unchanged.
#pragma once

#include <pappl/pappl.h>

#include <string_view>

namespace inkband::papp {

// A vendor attribute the job-option table marks advanced.
[[nodiscard]] bool IsAdvancedOption(std::string_view ippAttribute);

// From the printer-created callback, before PAPPL adds the printer's pages:
// the Advanced page with its link, and the Printing Defaults page without
// the advanced options.
void AddAdvancedPage(pappl_printer_t *printer);

// Whether the executable's papplPrinterGetDriverData is the one libpappl
// calls (false when the executable does not export it).
[[nodiscard]] bool DefaultsFilterActive();

} // namespace inkband::papp

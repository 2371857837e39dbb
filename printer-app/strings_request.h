// printer-strings-uri in answers to requests for "all" attributes.
//
// libcups 2.4.2's expansion of the requested-attributes groups "all" and
// "printer-description" (ipp-support.c, ippCreateRequestedArray: its
// printer_description list) lacks printer-strings-uri, and PAPPL 1.3.1
// copies the printer's attributes through that list, so a client asking for
// "all" -- CUPS's driverless queue does (scheduler/ipp.c, "all" and
// media-col-database) -- never learns where the labels of the media types
// and presets are. The application defines _papplPrinterProcessIPP (libpappl
// calls it through its procedure linkage table; the executable exports it):
// a Get-Printer-Attributes request that names either group asks for
// printer-strings-uri as well, then PAPPL's own handler answers it.
#pragma once

#include <pappl/pappl.h>

namespace inkband::papp {

// Adds printer-strings-uri to the request's requested-attributes when they
// name "all" or "printer-description" (and not it); any other request
// stays as it is.
void AskForStringsUri(ipp_t *request);

// Whether the guard is the _papplPrinterProcessIPP PAPPL calls.
[[nodiscard]] bool StringsRequestGuardActive();

} // namespace inkband::papp

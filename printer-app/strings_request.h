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
//
// PAPPL 1.3.1 also builds media-col-database without media types
// (printer-driver.c makes each entry from a media size alone), so a client
// cannot tell which media each size is offered on: the answer's entries
// are given one copy per media-type-supported value.
#pragma once

#include <pappl/pappl.h>

namespace inkband::papp {

// Adds printer-strings-uri to the request's requested-attributes when they
// name "all" or "printer-description" (and not it); any other request
// stays as it is.
void AskForStringsUri(ipp_t *request);

// Replaces the response's untyped media-col-database entries by one copy
// of each per media-type-supported value; a response without both, or
// whose entries carry a media type already, stays as it is.
void TypeMediaColDatabase(ipp_t *response);

// Whether the guard is the _papplPrinterProcessIPP PAPPL calls.
[[nodiscard]] bool StringsRequestGuardActive();

} // namespace inkband::papp

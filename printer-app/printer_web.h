// The printer's web status page, guarded, and the labels of its settings.
//
// PAPPL 1.3.1's printer status page (_papplPrinterWebHome, printer-webif.c)
// carries out its form's actions -- pause and resume the printer, hold and
// release new jobs, set the default printer, print a test page -- checking
// only the form's session token, not papplClientHTMLAuthorize as its other
// pages do: with the server option auth-service set, anyone could post
// them. The application registers the page first (PAPPL keeps the first
// resource added for a path): a post must be authorized, then PAPPL's page
// does the rest.
#pragma once

#include <pappl/pappl.h>

namespace inkband::papp {

// From the printer-created callback, before PAPPL adds the printer's pages.
void GuardPrinterStatusPage(pappl_printer_t *printer);

} // namespace inkband::papp

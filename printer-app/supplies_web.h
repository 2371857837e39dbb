// The printer's supplies page (/NAME/supplies), in place of PAPPL's: each
// ink's estimated level (ink_store.h), its capacity and the ink used since
// it was replaced, a form that sets the capacities and a "Replaced" button
// per ink. The forms carry PAPPL's session token (papplClientHTMLStartForm,
// checked with papplClientIsValidForm) and are authorized as the other
// settings pages are (papplClientHTMLAuthorize).
#pragma once

#include <pappl/pappl.h>

namespace inkband::papp {

// From the printer-created callback, before PAPPL adds the printer's pages
// (PAPPL keeps the first resource added for a path).
void AddSuppliesPage(pappl_printer_t *printer);

} // namespace inkband::papp

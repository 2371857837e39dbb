// The printer's test page: colour bars and grey steps, written as a PNG
// file for PAPPL to print (and delete afterwards: each call makes a new one).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

namespace inkband::papp {

// pappl_pr_testpage_cb_t: the file's path in buffer, or null on failure.
const char *MakeTestPage(pappl_printer_t *printer, char *buffer, size_t bufsize);

} // namespace inkband::papp

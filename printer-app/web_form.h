// Small pieces the application's own web pages share.
#pragma once

#include <pappl/pappl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace inkband::papp {

// A page's resource data: the printer's id, never its pointer (PAPPL 1.3.1
// keeps a printer's resources after deleting the printer).
inline void *PrinterKey(pappl_printer_t *printer) {
  return reinterpret_cast<void *>(static_cast<intptr_t>(papplPrinterGetID(printer)));
}
inline pappl_printer_t *PrinterOf(pappl_client_t *client, void *key) {
  return papplSystemFindPrinter(papplClientGetSystem(client), nullptr,
                                static_cast<int>(reinterpret_cast<intptr_t>(key)), nullptr);
}

// A form or query value that is a whole number from min to max.
inline bool FormInteger(const char *value, long min, long max, long *out) {
  if (!value || !*value)
    return false;
  char *end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (errno || *end || n < min || n > max)
    return false;
  *out = n;
  return true;
}

} // namespace inkband::papp

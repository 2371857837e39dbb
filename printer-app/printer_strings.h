// The printer's strings file: what a person reads for the vendor attributes
// and their values, the media types and the presets (the job-option table's
// labels). PAPPL's web pages show them, and clients find the same file at
// printer-strings-uri: CUPS's driverless PPD takes its MediaType and preset
// labels from it.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace inkband::papp {

// The strings file ("inkband-band-height" = "Band height";
// "media-type.org.inkband.media-28" = "Media 28"; ...), for every model.
[[nodiscard]] const std::string &PrinterStrings();

// Where the strings file is served, a path of its own on every printer.
inline constexpr const char *kStringsPath = "/inkband.strings";

// Gives PAPPL's web pages the labels in every language it has and serves
// the file at kStringsPath; host is where clients reach the server (the
// listen host name; "localhost" when listening there only; "*": the
// system's name; empty: no TCP listener, no URI). After the
// listeners are added (the port is known then), before the printers are.
void ServePrinterStrings(pappl_system_t *system, const std::string &host);

// The file's URI for printer-strings-uri; empty before ServePrinterStrings.
[[nodiscard]] std::string PrinterStringsUri();

} // namespace inkband::papp

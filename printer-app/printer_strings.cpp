// The strings file, made once from the table, the models and their presets.
#include "printer_strings.h"

#include <mutex>
#include <set>
#include <sstream>

#include "driver_models.h"
#include "host/job_option_table.h"
#include "inkband/inkband_config.h"
#include "job_colour.h"
#include "job_presets.h"
#include "job_settings.h"

namespace inkband::papp {
namespace {

std::mutex g_uriMutex;
std::string g_uri;

} // namespace

const std::string &PrinterStrings() {
  static const std::string strings = [] {
    std::set<std::string> lines; // models share most of them
    auto add = [&](const std::string &text) {
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);)
        lines.insert(line);
    };
    for (const DriverModel &model : DriverModels()) {
      std::vector<VendorOption> options = VendorOptionsOf(model);
      for (VendorOption &option : ColourVendorOptions(model))
        options.push_back(std::move(option));
      add(VendorLabels(options));
      add(PresetLabels(model));
    }
    for (int c = 0; c < INKBAND_MEDIA_CLASS_COUNT; ++c) {
      const long code = InkbandMediaCodeOf(c);
      lines.insert("\"media-type." + host::MediaTypeOf(code) + "\" = \"" +
                   host::MediaTypeLabel(code) + "\";");
    }
    std::string all;
    for (const std::string &line : lines)
      all += line + "\n";
    return all;
  }();
  return strings;
}

void ServePrinterStrings(pappl_system_t *system, const std::string &host) {
  // The languages of PAPPL 1.3.1's own strings (loc.c, _papplLocLoadAll):
  // a client that asks for one of them is served that localization, which
  // must hold the labels too. The labels are English in each.
  static constexpr const char *kLanguages[] = {"de", "en",    "es", "fr", "it",
                                               "ja", "nb-NO", "pl", "tr"};
  const std::string &strings = PrinterStrings();
  for (const char *language : kLanguages) {
    const std::string path = "/inkband-" + std::string(language) + ".strings";
    papplSystemAddStringsData(system, path.c_str(), language, strings.c_str());
    // The strings are in the localization now (loaded and copied pair by
    // pair); the resource goes again. PAPPL 1.3.1 adds a
    // printer-strings-languages-supported attribute to the printer's own
    // attributes (printer-ipp.c, _papplPrinterCopyAttributesNoLock: into
    // printer->attrs, not the response) on every Get-Printer-Attributes
    // while any resource has a language, so answers would carry it once
    // more each time. For the same reason the file clients fetch is a
    // resource without a language, and printer-strings-uri a driver
    // attribute (PAPPL names a strings file only for resources with one).
    papplSystemRemoveResource(system, path.c_str());
  }
  papplSystemAddResourceString(system, kStringsPath, "text/strings", strings.c_str());

  if (host.empty() || papplSystemGetHostPort(system) <= 0)
    return;
  // Listening on every address: clients know the server by its name.
  char name[256] = "";
  if (host == "*")
    papplSystemGetHostName(system, name, sizeof name);
  char uri[1024];
  httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri,
                  papplSystemGetTLSOnly(system) ? "https" : "http", nullptr,
                  host == "*" ? name : host.c_str(), papplSystemGetHostPort(system), kStringsPath);
  const std::lock_guard lock(g_uriMutex);
  g_uri = uri;
}

std::string PrinterStringsUri() {
  const std::lock_guard lock(g_uriMutex);
  return g_uri;
}

} // namespace inkband::papp

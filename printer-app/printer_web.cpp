// The guarded status page.
#include "printer_web.h"

#include <set>
#include <sstream>

#include "driver_models.h"
#include "job_colour.h"
#include "job_settings.h"

// PAPPL 1.3.1 exports its printer status page without declaring it.
extern "C" void _papplPrinterWebHome(pappl_client_t *client, pappl_printer_t *printer);

namespace inkband::papp {
namespace {

// True: the connection stays usable (the page, or the refusal, was sent).
bool StatusPage(pappl_client_t *client, void *data) {
  auto *printer = static_cast<pappl_printer_t *>(data);
  // papplClientHTMLAuthorize answers the client itself when it refuses, and
  // lets everything through when no authentication is configured.
  if (papplClientGetMethod(client) == HTTP_STATE_POST && !papplClientHTMLAuthorize(client))
    return true;
  _papplPrinterWebHome(client, printer);
  return true;
}

} // namespace

void GuardPrinterStatusPage(pappl_printer_t *printer) {
  char path[1024];
  if (!papplPrinterGetPath(printer, "", path, sizeof path))
    return;
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", StatusPage,
                                 printer);
}

const std::string &VendorLabelStrings() {
  static const std::string strings = [] {
    std::set<std::string> lines; // models share most of them
    for (const DriverModel &model : DriverModels()) {
      std::vector<VendorOption> options = VendorOptionsOf(model);
      for (VendorOption &option : ColourVendorOptions(model))
        options.push_back(std::move(option));
      std::istringstream text(VendorLabels(options));
      for (std::string line; std::getline(text, line);)
        lines.insert(line);
    }
    std::string all;
    for (const std::string &line : lines)
      all += line + "\n";
    return all;
  }();
  return strings;
}

void AddVendorLabels(pappl_system_t *system) {
  // The languages of PAPPL 1.3.1's own strings (loc.c, _papplLocLoadAll):
  // a client that asks for one of them is served that localization, which
  // must hold the labels too. The labels are English in each.
  static constexpr const char *kLanguages[] = {"de", "en",    "es", "fr", "it",
                                               "ja", "nb-NO", "pl", "tr"};
  const std::string &strings = VendorLabelStrings();
  for (const char *language : kLanguages) {
    const std::string path = "/inkband-" + std::string(language) + ".strings";
    papplSystemAddStringsData(system, path.c_str(), language, strings.c_str());
    // The strings are in the localization now (loaded and copied pair by
    // pair); the resource goes again. PAPPL 1.3.1 adds a
    // printer-strings-languages-supported attribute to the printer's own
    // attributes (printer-ipp.c, _papplPrinterCopyAttributesNoLock: into
    // printer->attrs, not the response) on every Get-Printer-Attributes
    // while any resource has a language, so answers would carry it once
    // more each time.
    papplSystemRemoveResource(system, path.c_str());
  }
}

} // namespace inkband::papp

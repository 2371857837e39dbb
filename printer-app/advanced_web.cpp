// The Advanced page, and the Printing Defaults page without its options.
#include "advanced_web.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver_models.h"
#include "job_settings.h"
#include "web_form.h"

// PAPPL 1.3.1 exports its printing-defaults page without declaring it.
extern "C" void _papplPrinterWebDefaults(pappl_client_t *client, pappl_printer_t *printer);

namespace inkband::papp {
namespace {

using GetDriverDataFn = pappl_pr_driver_data_t *(*)(pappl_printer_t *, pappl_pr_driver_data_t *);

// Looks up PAPPL's own papplPrinterGetDriverData. RTLD_NEXT skips the definition at the end of
// this file; calling the function by name from there would recurse without end. The lookup runs
// once and its result, null included, is kept.
GetDriverDataFn PapplGetDriverData() {
  static const GetDriverDataFn fn =
      reinterpret_cast<GetDriverDataFn>(dlsym(RTLD_NEXT, "papplPrinterGetDriverData"));
  return fn;
}

// Set while this thread runs PAPPL's Printing Defaults page.
thread_local bool t_hideAdvanced = false;

// The model's advanced vendor options, in the table's order.
std::vector<VendorOption> AdvancedOptionsOf(pappl_printer_t *printer) {
  std::vector<VendorOption> options;
  // A driver name that matches no model yields an empty list, so the page shows no settings and
  // saving has none to check.
  const DriverModel *model = FindDriverModel(papplPrinterGetDriverName(printer));
  if (!model)
    return options;
  for (VendorOption &option : VendorOptionsOf(*model))
    if (IsAdvancedOption(option.name))
      options.push_back(std::move(option));
  return options;
}

bool DefaultsPage(pappl_client_t *client, void *key) {
  pappl_printer_t *printer = PrinterOf(client, key);
  if (!printer)
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  // The filter at the end of this file reads this flag when PAPPL fetches the driver data to build
  // its page. Being thread-local, it leaves requests on other threads unfiltered, and it must be
  // cleared afterwards or later fetches on this thread would lose the advanced options too.
  t_hideAdvanced = true;
  _papplPrinterWebDefaults(client, printer);
  t_hideAdvanced = false;
  return true;
}

// The form's values, all checked before one is set; the banner's text.
const char *Save(pappl_client_t *client, pappl_printer_t *printer,
                 const std::vector<VendorOption> &options) {
  cups_option_t *form = nullptr;
  const int count = papplClientGetForm(client, &form);
  const char *status = nullptr;
  int numVendor = 0;
  cups_option_t *vendor = nullptr;
  if (count == 0) {
    // Each status is a string literal, so the returned pointer outlives the option arrays freed
    // below.
    status = "Invalid form data.";
  } else if (!papplClientIsValidForm(client, count, form)) {
    // The check covers the session token that papplClientHTMLStartForm puts into the form.
    status = "Invalid form submission.";
  } else {
    // Walks the printer's options rather than the submitted fields: a field with another name is
    // ignored, and an option missing from the form is not passed on.
    for (const VendorOption &option : options) {
      const char *value = cupsGetOption(option.name, count, form);
      if (!value)
        continue;
      // With two options, the first valid and the second not, vendor already holds one entry here,
      // but the set status skips the update below and the entry is just freed.
      if (std::find(option.values.begin(), option.values.end(), value) == option.values.end()) {
        status = "A value is not one this printer supports: nothing was changed.";
        break;
      }
      numVendor = cupsAddOption(option.name, value, numVendor, &vendor);
    }
    if (!status) {
      pappl_pr_driver_data_t data;
      // The hide flag is off on this path, so the fetched data still lists the advanced options.
      // If the fetch fails, && keeps the unfilled data from being stored.
      status = papplPrinterGetDriverData(printer, &data) &&
                       papplPrinterSetDriverDefaults(printer, &data, numVendor, vendor)
                   ? "Changes saved."
                   : "The settings could not be saved.";
    }
  }
  cupsFreeOptions(numVendor, vendor);
  cupsFreeOptions(count, form);
  return status;
}

// Serves both GET and POST. A POST saves first and then draws the same page, so the selects show
// the values now in force beneath the banner.
bool AdvancedPage(pappl_client_t *client, void *key) {
  pappl_printer_t *printer = PrinterOf(client, key);
  if (!printer)
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  // papplClientHTMLAuthorize answers the client itself when it refuses.
  if (!papplClientHTMLAuthorize(client))
    return true;
  const std::vector<VendorOption> options = AdvancedOptionsOf(printer);
  const char *status = nullptr;
  if (papplClientGetMethod(client) == HTTP_STATE_POST)
    status = Save(client, printer, options);

  char path[1024];
  papplPrinterGetPath(printer, "advanced", path, sizeof path);
  papplClientHTMLPrinterHeader(client, printer, "Advanced", 0, nullptr, nullptr);
  if (status)
    papplClientHTMLPrintf(client,
                          "      <div class=\"row\"><div class=\"col-12\"><div "
                          "class=\"banner\">%s</div></div></div>\n",
                          status);
  papplClientHTMLPuts(client,
                      "      <div class=\"row\"><div class=\"col-12\">\n"
                      "        <p>Settings for developers of the printer: how the job's data "
                      "is laid out for the printer and how it is rendered. A job that does not "
                      "name a setting takes the value chosen here.</p>\n");
  papplClientHTMLStartForm(client, path, false);
  papplClientHTMLPuts(client, "<table class=\"form\" summary=\"Advanced\"><tbody>\n");
  // Fetched after Save so that new defaults are included. The caller owns this set and frees it
  // after the loop.
  ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
  for (const VendorOption &option : options) {
    const host::JobOptionEntry *entry = host::JobOptionByIpp(option.name);
    const std::string defaultName = std::string(option.name) + "-default";
    // The printer's current default is looked up as the option name plus "-default"; without such
    // a keyword attribute the model's own default is preselected.
    ipp_attribute_t *attr = ippFindAttribute(attrs, defaultName.c_str(), IPP_TAG_KEYWORD);
    const char *chosen = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    const std::string current = chosen ? chosen : option.defaultValue;
    // The select is named after the IPP attribute because Save looks the value up under that name.
    papplClientHTMLPrintf(client,
                          "<tr><th><label for=\"%s\">%s:</label></th><td><select name=\"%s\" "
                          "id=\"%s\">",
                          option.name, entry ? entry->label : option.name, option.name,
                          option.name);
    // Stops at the shorter list: four values with three labels give three choices.
    for (size_t i = 0; i < option.values.size() && i < option.labels.size(); ++i)
      papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", option.values[i].c_str(),
                            option.values[i] == current ? " selected" : "",
                            option.labels[i].c_str());
    papplClientHTMLPuts(client, "</select></td></tr>\n");
  }
  ippDelete(attrs);
  papplClientHTMLPuts(client, "<tr><th></th><td><input type=\"submit\" value=\"Save "
                              "changes\"></td></tr></tbody></table></form>\n"
                              "      </div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

} // namespace

// Decides which of the two pages an option belongs to. A name missing from the job option table
// counts as not advanced, so it stays on Printing Defaults.
bool IsAdvancedOption(std::string_view ippAttribute) {
  const host::JobOptionEntry *entry = host::JobOptionByIpp(ippAttribute);
  return entry && entry->audience == host::Audience::Advanced;
}

// Both callbacks receive the same printer key, which PrinterOf turns back into a printer on each
// request.
void AddAdvancedPage(pappl_printer_t *printer) {
  pappl_system_t *system = papplPrinterGetSystem(printer);
  char path[1024];
  if (papplPrinterGetPath(printer, "printing", path, sizeof path))
    papplSystemAddResourceCallback(system, path, "text/html", DefaultsPage, PrinterKey(printer));
  // Without a path there is neither a page nor a link, so the navigation gets no dead entry.
  if (!papplPrinterGetPath(printer, "advanced", path, sizeof path))
    return;
  papplSystemAddResourceCallback(system, path, "text/html", AdvancedPage, PrinterKey(printer));
  papplPrinterAddLink(
      printer, "Advanced", path,
      static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

// Tells whether calls by name reach the filter. RTLD_DEFAULT gives the first definition in search
// order and RTLD_NEXT the one after this module; if the program does not export its own, both are
// PAPPL's and the result is false.
bool DefaultsFilterActive() {
  void *called = dlsym(RTLD_DEFAULT, "papplPrinterGetDriverData");
  void *pappl = reinterpret_cast<void *>(PapplGetDriverData());
  return called && pappl && called != pappl;
}

} // namespace inkband::papp

// The filter itself, under the name libpappl calls.
extern "C" [[gnu::visibility("default")]] pappl_pr_driver_data_t *
papplPrinterGetDriverData(pappl_printer_t *printer, pappl_pr_driver_data_t *data) {
  namespace papp = inkband::papp;
  const papp::GetDriverDataFn pappl = papp::PapplGetDriverData();
  if (!pappl)
    return nullptr;
  // PAPPL fills the caller's buffer, so the trimming below changes that copy and not the printer's
  // stored data.
  pappl_pr_driver_data_t *got = pappl(printer, data);
  if (!got || !papp::t_hideAdvanced)
    return got;
  // Compacts the names in place, keeping their order: with the second of three advanced, the third
  // moves to index 1, index 2 becomes null and num_vendor drops to 2. kept never passes i, so no
  // unread entry is overwritten.
  int kept = 0;
  for (int i = 0; i < got->num_vendor; ++i)
    if (!papp::IsAdvancedOption(got->vendor[i]))
      got->vendor[kept++] = got->vendor[i];
  for (int i = kept; i < got->num_vendor; ++i)
    got->vendor[i] = nullptr;
  got->num_vendor = kept;
  return got;
}

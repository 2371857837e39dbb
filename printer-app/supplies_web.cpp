// The supplies page.
#include "supplies_web.h"

#include <string>
#include <vector>

#include "ink_store.h"
#include "web_form.h"

namespace inkband::papp {
namespace {

// Serves a printer's supplies page and handles the two kinds of form on it. AddSuppliesPage
// registers SuppliesPage under the printer's path with a key that leads back to the printer. A
// POST must pass authorization and then goes through Act, which changes the InkStore and hands
// back only a banner text. GET and POST then draw the same page, and the supplies are read after
// Act, so the tables show the values just saved.
const char *ColourOf(char ink) {
  switch (ink) {
  case 'C':
    return "#0FF";
  case 'M':
    return "#F0F";
  case 'Y':
    return "#FF0";
  case 'c':
    return "#7FF";
  case 'm':
    return "#FCF";
  // Any other letter gets a dark grey, so an ink without a case of its own still has a visible
  // bar.
  default:
    return "#222";
  }
}

// The form's action; the banner's text, or null.
const char *Act(pappl_client_t *client, pappl_printer_t *printer) {
  cups_option_t *form = nullptr;
  const int count = papplClientGetForm(client, &form);
  const char *status = nullptr;
  InkStore &store = InkStore::Get();
  // The order of the branches matters: the form's token is checked before the action is read, so a
  // submission that fails the check changes nothing in the store.
  if (count == 0) {
    status = "Invalid form data.";
  } else if (!papplClientIsValidForm(client, count, form)) {
    status = "Invalid form submission.";
  } else if (const char *action = cupsGetOption("action", count, form); !action) {
    status = "Missing action.";
  } else if (!std::string_view(action).compare("replaced")) {
    const char ink = InkOfKeyword(cupsGetOption("ink", count, form));
    // A zero ink stops here before the store is asked; a false result from Replaced ends in the
    // same message.
    status = ink && store.Replaced(printer, ink) ? "The ink's level is 100% again."
                                                 : "This printer has no such ink.";
  } else if (!std::string_view(action).compare("capacity")) {
    // All or nothing: every value is checked before one is set.
    std::vector<std::pair<char, long>> values;
    bool ok = true;
    for (const InkSupply &supply : store.SuppliesOf(printer)) {
      const std::string name = std::string("capacity-") + InkKeyword(supply.ink);
      long pages = 0;
      // Once one value fails, the rest are no longer parsed. Their pages stay 0, which does no
      // harm because nothing is set unless ok holds. With C = 30 and M = 0, M is below the minimum
      // of 1, so C is not set either. A missing field arrives as null and fails too, so the form
      // must carry a field for every ink of the printer.
      ok = ok && FormInteger(cupsGetOption(name.c_str(), count, form), 1,
                             static_cast<long>(kMaxCapacityPages), &pages);
      values.emplace_back(supply.ink, pages);
    }
    if (ok) {
      // SetCapacity stands to the left of the && so that it still runs for the remaining inks
      // after one has failed.
      for (const auto &[ink, pages] : values)
        ok = store.SetCapacity(printer, ink, static_cast<double>(pages)) && ok;
    }
    status = ok ? "Capacities saved."
                : "Each capacity is a whole number of full-coverage A4 pages from 1 to 100000.";
  } else {
    status = "Unknown action.";
  }
  // Every branch comes through here, so the options are freed once whatever the outcome. The
  // action points into them and is dead afterwards; status points to a string literal and can
  // still be printed by the caller.
  cupsFreeOptions(count, form);
  return status;
}

// The estimated levels, each with its Replaced button.
void PutLevels(pappl_client_t *client, const char *path, const std::vector<InkSupply> &supplies) {
  papplClientHTMLPuts(client,
                      "        <p>The levels are estimates: the printer reports none. Each is "
                      "the ink the printer's jobs have laid down since the cartridge was "
                      "replaced, against the cartridge's capacity in full-coverage A4 pages "
                      "(an estimate of your own; 25 unless set). Press <b>Replaced</b> when "
                      "you put in a new cartridge.</p>\n"
                      "        <table class=\"list\" summary=\"Supplies\" id=\"supplies\">\n"
                      "          <thead><tr><th>Ink</th><th>Estimated level</th><th>Used "
                      "(A4 pages)</th><th>Capacity (A4 pages)</th><th></th></tr></thead>\n"
                      "          <tbody>\n");
  for (const InkSupply &supply : supplies) {
    const int level = supply.LevelPercent();
    // The bar is an empty span that gets its width from padding on both sides, hence a quarter of
    // the level for each: level 40 gives 10.0% left and right, 20% of the cell in all, and a full
    // cartridge takes half the cell.
    papplClientHTMLPrintf(
        client,
        "            <tr data-ink=\"%s\"><td>%s</td><td><span class=\"bar\" style=\"background: "
        "%s; padding: 0px %.1f%%;\" title=\"%d%%\"></span> <span class=\"level\">%d%%</span>"
        "</td><td>%.3f</td><td>%.0f</td><td>",
        InkKeyword(supply.ink), InkKeyword(supply.ink), ColourOf(supply.ink), level * 0.25, level,
        level, supply.usedPages, supply.capacityPages);
    // The row's last cell is still open here; the string after the form start closes the form, the
    // cell and the row.
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"replaced\">"
                          "<input type=\"hidden\" name=\"ink\" value=\"%s\">"
                          "<input type=\"submit\" value=\"Replaced\"></form></td></tr>\n",
                          InkKeyword(supply.ink));
  }
  papplClientHTMLPuts(client, "          </tbody>\n        </table>\n");
}

// One form holds all inks. Its field names must match the "capacity-" names that Act builds from
// the same keywords, or every save is turned down. The min, max and step attributes only guide the
// browser; Act checks the range again.
void PutCapacityForm(pappl_client_t *client, const char *path,
                     const std::vector<InkSupply> &supplies) {
  papplClientHTMLPuts(client, "        <h2 class=\"title\">Capacities</h2>\n");
  papplClientHTMLStartForm(client, path, false);
  papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"capacity\">\n"
                              "<table class=\"form\" summary=\"Capacities\"><tbody>\n");
  for (const InkSupply &supply : supplies)
    papplClientHTMLPrintf(client,
                          "<tr><th><label for=\"capacity-%s\">%s:</label></th><td><input "
                          "type=\"number\" min=\"1\" max=\"100000\" step=\"1\" "
                          "name=\"capacity-%s\" id=\"capacity-%s\" value=\"%.0f\"> full-coverage "
                          "A4 pages</td></tr>\n",
                          InkKeyword(supply.ink), InkKeyword(supply.ink), InkKeyword(supply.ink),
                          InkKeyword(supply.ink), supply.capacityPages);
  papplClientHTMLPuts(client, "<tr><th></th><td><input type=\"submit\" value=\"Save "
                              "capacities\"></td></tr></tbody></table></form>\n");
}

bool SuppliesPage(pappl_client_t *client, void *key) {
  pappl_printer_t *printer = PrinterOf(client, key);
  if (!printer)
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  const char *status = nullptr;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    // On refusal PAPPL has already answered the client, so nothing more may be written.
    if (!papplClientHTMLAuthorize(client))
      return true;
    status = Act(client, printer);
  }
  char path[1024];
  papplPrinterGetPath(printer, "supplies", path, sizeof path);
  // Both tables are drawn from this one list, so they agree even if the store changes meanwhile.
  const std::vector<InkSupply> supplies = InkStore::Get().SuppliesOf(printer);

  papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
  // Null after a GET, which therefore shows no banner.
  if (status)
    papplClientHTMLPrintf(client,
                          "      <div class=\"row\"><div class=\"col-12\"><div "
                          "class=\"banner\">%s</div></div></div>\n",
                          status);
  papplClientHTMLPuts(client, "      <div class=\"row\"><div class=\"col-12\">\n");
  PutLevels(client, path, supplies);
  PutCapacityForm(client, path, supplies);
  papplClientHTMLPuts(client, "      </div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

} // namespace

void AddSuppliesPage(pappl_printer_t *printer) {
  char path[1024];
  // Without a path the page is simply not registered.
  if (!papplPrinterGetPath(printer, "supplies", path, sizeof path))
    return;
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", SuppliesPage,
                                 PrinterKey(printer));
}

} // namespace inkband::papp

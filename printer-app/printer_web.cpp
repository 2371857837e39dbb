// The guarded status page.
#include "printer_web.h"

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

} // namespace inkband::papp

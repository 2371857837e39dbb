// The requested-attributes of Get-Printer-Attributes, widened.
#include "strings_request.h"

#include <dlfcn.h>

#include <cstring>

namespace inkband::papp {
namespace {

using ProcessFn = void (*)(pappl_client_t *);

ProcessFn PapplProcess() {
  static const ProcessFn fn =
      reinterpret_cast<ProcessFn>(dlsym(RTLD_NEXT, "_papplPrinterProcessIPP"));
  return fn;
}

} // namespace

void AskForStringsUri(ipp_t *request) {
  if (!request || ippGetOperation(request) != IPP_OP_GET_PRINTER_ATTRIBUTES)
    return;
  ipp_attribute_t *requested = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
  if (!requested || ippGetGroupTag(requested) != IPP_TAG_OPERATION)
    return; // none: PAPPL answers with everything it has
  bool group = false;
  const int count = ippGetCount(requested);
  for (int i = 0; i < count; ++i) {
    const char *name = ippGetString(requested, i, nullptr);
    if (!name)
      continue;
    if (!std::strcmp(name, "printer-strings-uri"))
      return;
    group = group || !std::strcmp(name, "all") || !std::strcmp(name, "printer-description");
  }
  if (group)
    ippSetString(request, &requested, count, "printer-strings-uri");
}

bool StringsRequestGuardActive() {
  void *called = dlsym(RTLD_DEFAULT, "_papplPrinterProcessIPP");
  void *pappl = reinterpret_cast<void *>(PapplProcess());
  return called && pappl && called != pappl;
}

} // namespace inkband::papp

extern "C" [[gnu::visibility("default")]] void _papplPrinterProcessIPP(pappl_client_t *client) {
  const inkband::papp::ProcessFn pappl = inkband::papp::PapplProcess();
  if (!pappl) {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "The printer cannot answer.");
    return;
  }
  try {
    inkband::papp::AskForStringsUri(papplClientGetRequest(client));
  } catch (...) {
    // ippSetString allocates with malloc and throws nothing; the request
    // goes on as the client sent it.
  }
  pappl(client);
}

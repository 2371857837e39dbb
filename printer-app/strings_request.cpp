// The requested-attributes of Get-Printer-Attributes, widened.
#include "strings_request.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace inkband::papp {
namespace {

using ProcessFn = void (*)(pappl_client_t *);

// RTLD_NEXT searches only the objects loaded after this one, so it finds PAPPL's handler and not
// the function of the same name defined below; a plain call by name would come back here and
// recurse. The result is looked up once and kept, null included.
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
  // The whole list is read before anything is added, because printer-strings-uri may follow the
  // group: "all", "printer-strings-uri" returns at the second value with the request untouched.
  for (int i = 0; i < count; ++i) {
    const char *name = ippGetString(requested, i, nullptr);
    if (!name)
      continue;
    if (!std::strcmp(name, "printer-strings-uri"))
      return;
    group = group || !std::strcmp(name, "all") || !std::strcmp(name, "printer-description");
  }
  // Index count is one past the last value, so this appends: with two values, the new one goes in
  // at index 2.
  if (group)
    ippSetString(request, &requested, count, "printer-strings-uri");
}

void TypeMediaColDatabase(ipp_t *response) {
  if (!response)
    return;
  ipp_attribute_t *database =
      ippFindAttribute(response, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
  ipp_attribute_t *types = ippFindAttribute(response, "media-type-supported", IPP_TAG_ZERO);
  if (!database || !types || ippGetCount(types) == 0)
    return;
  // The new entries are complete before the old attribute is deleted, since deleting it frees the
  // collections they are copied from.
  std::vector<ipp_t *> typed;
  for (int i = 0; i < ippGetCount(database); ++i) {
    ipp_t *entry = ippGetCollection(database, i);
    if (!entry || ippFindAttribute(entry, "media-type", IPP_TAG_ZERO)) {
      for (ipp_t *col : typed)
        ippDelete(col);
      return; // typed already: left as it is
    }
    // Sizes vary slowest: 3 entries and 4 media types give 12 collections, the first four for the
    // first size.
    for (int t = 0; t < ippGetCount(types); ++t) {
      ipp_t *col = ippNew();
      ippCopyAttributes(col, entry, 0, nullptr, nullptr);
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr,
                   ippGetString(types, t, nullptr));
      typed.push_back(col);
    }
  }
  ippDeleteAttribute(response, database);
  // The response takes its own reference to each collection, so the ippDelete calls below drop
  // only this function's.
  ippAddCollections(response, IPP_TAG_PRINTER, "media-col-database", static_cast<int>(typed.size()),
                    const_cast<const ipp_t **>(typed.data()));
  for (ipp_t *col : typed)
    ippDelete(col);
}

// If the executable does not export its definition, both lookups find PAPPL's and the addresses
// are equal, which gives false.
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
  ipp_t *request = papplClientGetRequest(client);
  try {
    inkband::papp::AskForStringsUri(request);
  } catch (...) {
    // ippSetString allocates with malloc and throws nothing; the request
    // goes on as the client sent it.
  }
  // The request has to be widened before this call, and the response can be edited only after it,
  // once PAPPL has filled it in.
  pappl(client);
  if (request && ippGetOperation(request) == IPP_OP_GET_PRINTER_ATTRIBUTES) {
    try {
      inkband::papp::TypeMediaColDatabase(papplClientGetResponse(client));
    } catch (...) {
      // Out of memory: the answer keeps PAPPL's untyped entries.
    }
  }
}

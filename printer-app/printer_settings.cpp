// The settable printer attributes and the guard over PAPPL's handler.
#include "printer_settings.h"

#include <dlfcn.h>

#include <cstring>
#include <string_view>

#include "ink_settings.h"

namespace inkband::papp {
namespace {

// How a value is checked beyond its syntax.
enum class Check {
  None,      // PAPPL checks it (media-col, geo: URIs)
  Supported, // one of the printer's NAME-supported values (NAME without -default)
  Quality,   // draft, normal or high
  Text,      // set by the application after PAPPL's function
};

// One attribute a client may set, with the syntax, the number of values and the check it must
// meet.
struct Settable {
  const char *name;
  ipp_tag_t tag;
  int maxCount;
  Check check;
  const char *supported; // for Check::Supported
};

// Both the check of requests and the advertised list read this table, so a new row is accepted and
// announced together. A new Check::Text row also needs its own branch in TakeTextSetting and a
// setter call in the guard.
constexpr Settable kSettable[] = {
    {"media-col-default", IPP_TAG_BEGIN_COLLECTION, 1, Check::None, nullptr},
    {"media-col-ready", IPP_TAG_BEGIN_COLLECTION, PAPPL_MAX_SOURCE, Check::None, nullptr},
    {"media-default", IPP_TAG_KEYWORD, 1, Check::Supported, "media-supported"},
    {"media-ready", IPP_TAG_KEYWORD, PAPPL_MAX_SOURCE, Check::Supported, "media-supported"},
    {"print-color-mode-default", IPP_TAG_KEYWORD, 1, Check::Supported,
     "print-color-mode-supported"},
    {"print-content-optimize-default", IPP_TAG_KEYWORD, 1, Check::Supported,
     "print-content-optimize-supported"},
    {"print-quality-default", IPP_TAG_ENUM, 1, Check::Quality, nullptr},
    {"printer-geo-location", IPP_TAG_URI, 1, Check::None, nullptr},
    {"printer-location", IPP_TAG_TEXT, 1, Check::Text, nullptr},
    {"printer-organization", IPP_TAG_TEXT, 1, Check::Text, nullptr},
    {"printer-organizational-unit", IPP_TAG_TEXT, 1, Check::Text, nullptr},
    {"printer-resolution-default", IPP_TAG_RESOLUTION, 1, Check::Supported,
     "printer-resolution-supported"},
};

// print-content-optimize-supported lives in PAPPL's printer attributes, not
// the driver's: these are its values.
constexpr const char *kContentOptimize[] = {"auto", "graphic", "photo", "text", "text-and-graphic"};

// Create-Printer's own attributes, which PAPPL reads itself.
constexpr const char *kCreateOnly[] = {"printer-name", "printer-device-id", "smi55357-device-uri",
                                       "smi55357-driver"};

// Counted in bytes by strlen, not in characters: 255 bytes pass, 256 are refused.
constexpr size_t kMaxTextBytes = 255;

using SetAttributesFn = bool (*)(pappl_client_t *, pappl_printer_t *);

// RTLD_NEXT searches the libraries after this object, so it finds PAPPL's function and not the
// guard of the same name below. Calling by name would lead back into the guard. The lookup runs
// once, and null means there was no such function.
SetAttributesFn PapplSetAttributes() {
  static const SetAttributesFn fn =
      reinterpret_cast<SetAttributesFn>(dlsym(RTLD_NEXT, "_papplPrinterSetAttributes"));
  return fn;
}

// Whether value number index of the attribute is among the supported ones. Resolutions match only
// if both directions and the unit agree, so 300x300 per inch differs from 300x300 per centimetre.
// A missing supported list allows nothing.
bool Contains(ipp_attribute_t *supported, ipp_attribute_t *value, int index) {
  if (!supported)
    return false;
  const int count = ippGetCount(supported);
  for (int i = 0; i < count; ++i) {
    if (ippGetValueTag(value) == IPP_TAG_RESOLUTION) {
      int y = 0, sy = 0;
      ipp_res_t units, sunits;
      const int x = ippGetResolution(value, index, &y, &units);
      const int sx = ippGetResolution(supported, i, &sy, &sunits);
      if (x == sx && y == sy && units == sunits)
        return true;
    } else if (const char *s = ippGetString(supported, i, nullptr);
               s && !std::strcmp(s, ippGetString(value, index, nullptr))) {
      return true;
    }
  }
  return false;
}

// Every value has to pass; the first bad one refuses the whole attribute.
bool ValueAllowed(const Settable &setting, ipp_attribute_t *attr, ipp_t *driverAttrs) {
  const int count = ippGetCount(attr);
  for (int i = 0; i < count; ++i) {
    switch (setting.check) {
    case Check::None:
      break;
    case Check::Text: {
      const char *text = ippGetString(attr, i, nullptr);
      if (!text || std::strlen(text) > kMaxTextBytes)
        return false;
      break;
    }
    case Check::Quality: {
      const int v = ippGetInteger(attr, i);
      // A range test is enough because the IPP quality enums are consecutive: draft 3, normal 4,
      // high 5.
      if (v < IPP_QUALITY_DRAFT || v > IPP_QUALITY_HIGH)
        return false;
      break;
    }
    case Check::Supported:
      if (!std::strcmp(setting.supported, "print-content-optimize-supported")) {
        bool found = false;
        for (const char *value : kContentOptimize)
          found = found || !std::strcmp(value, ippGetString(attr, i, nullptr));
        if (!found)
          return false;
      } else if (!Contains(ippFindAttribute(driverAttrs, setting.supported, IPP_TAG_ZERO), attr,
                           i)) {
        return false;
      }
      break;
    }
  }
  return true;
}

// A vendor option's NAME-default: one of NAME-supported.
bool VendorDefaultAllowed(std::string_view name, ipp_attribute_t *attr, ipp_t *driverAttrs) {
  constexpr std::string_view kSuffix = "-default";
  // The length test comes first because the subtraction after it would wrap around on a shorter
  // name. For example, inkband-x-default is looked up as inkband-x-supported, and a driver without
  // that list refuses the option.
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix ||
      name.substr(0, 8) != "inkband-")
    return false;
  const std::string supported =
      std::string(name.substr(0, name.size() - kSuffix.size())) + "-supported";
  ipp_attribute_t *values = ippFindAttribute(driverAttrs, supported.c_str(), IPP_TAG_ZERO);
  return values && ippGetCount(attr) == 1 && ippGetValueTag(attr) == IPP_TAG_KEYWORD &&
         Contains(values, attr, 0);
}

// The flags tell an empty value that was sent from an attribute that was not sent, which must
// leave the printer's text alone.
struct TextSettings {
  std::string location, organization, unit;
  bool hasLocation = false, hasOrganization = false, hasUnit = false;
};

// Printer attributes of Create-Printer that PAPPL itself takes.
bool IsCreateOnly(const char *name) {
  bool own = false;
  for (const char *createOnly : kCreateOnly)
    own = own || !std::strcmp(name, createOnly);
  return own;
}

// Null sends AttributeAllowed on to the vendor option rule.
const Settable *SettableNamed(const char *name) {
  const Settable *setting = nullptr;
  for (const Settable &candidate : kSettable)
    if (!std::strcmp(candidate.name, name))
      setting = &candidate;
  return setting;
}

// Whether a client may set the attribute to its values: a settable one of
// its type and count, or a vendor option's default.
bool AttributeAllowed(const Settable *setting, const char *name, ipp_attribute_t *attr,
                      ipp_t *driverAttrs) {
  // Text sent with a language counts as plain text; the request itself is not altered.
  ipp_tag_t tag = ippGetValueTag(attr);
  if (tag == IPP_TAG_TEXTLANG)
    tag = IPP_TAG_TEXT;
  return setting ? tag == setting->tag && ippGetCount(attr) <= setting->maxCount &&
                       ValueAllowed(*setting, attr, driverAttrs)
                 : VendorDefaultAllowed(name, attr, driverAttrs);
}

// Copies the value, since CheckRequest deletes the attribute before the guard applies it. The last
// branch takes any other name, so callers pass only the three text attributes.
void TakeTextSetting(const char *name, ipp_attribute_t *attr, TextSettings *text) {
  const std::string value = ippGetString(attr, 0, nullptr);
  if (!std::strcmp(name, "printer-location")) {
    text->location = value;
    text->hasLocation = true;
  } else if (!std::strcmp(name, "printer-organization")) {
    text->organization = value;
    text->hasOrganization = true;
  } else {
    text->unit = value;
    text->hasUnit = true;
  }
}

// Checks the request's printer attributes; takes the text settings out of
// it. False once the response says what was refused.
bool CheckRequest(pappl_client_t *client, pappl_printer_t *printer, TextSettings *text,
                  InkSettings *ink) {
  ipp_t *request = papplClientGetRequest(client);
  const bool create = ippGetOperation(request) == IPP_OP_CREATE_PRINTER;
  ipp_t *driverAttrs = papplPrinterGetDriverAttributes(printer);
  // Attributes to delete are only collected during the walk, so a refused request keeps all of its
  // attributes.
  std::vector<ipp_attribute_t *> taken;
  // The loop goes on after a refusal so that the response names each unsupported attribute, not
  // just the first.
  bool refused = false;
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr; attr = ippNextAttribute(request)) {
    const char *name = ippGetName(attr);
    if (!name || ippGetGroupTag(attr) != IPP_TAG_PRINTER)
      continue; // operation attributes; other groups PAPPL refuses itself
    // In other operations these names fall through to the checks below, where they are in no table
    // and get refused.
    if (create && IsCreateOnly(name))
      continue;
    if (IsInkSetting(attr)) { // actions, ink_settings.h
      // Ink settings are accepted only by Set-Printer-Attributes; in Create-Printer they are
      // reported as unsupported.
      if (ippGetOperation(request) != IPP_OP_SET_PRINTER_ATTRIBUTES ||
          !TakeInkSetting(printer, attr, ink)) {
        papplClientRespondIPPUnsupported(client, attr);
        refused = true;
      } else {
        taken.push_back(attr);
      }
      continue;
    }
    const Settable *setting = SettableNamed(name);
    if (!AttributeAllowed(setting, name, attr, driverAttrs)) {
      papplClientRespondIPPUnsupported(client, attr);
      refused = true;
      continue;
    }
    if (setting && setting->check == Check::Text) {
      TakeTextSetting(name, attr, text);
      taken.push_back(attr);
    }
  }
  // Freed before the test of refused, so both ways out release it.
  ippDelete(driverAttrs);
  if (refused)
    return false;
  // PAPPL's function must not see what the application applies itself.
  for (ipp_attribute_t *attr : taken)
    ippDeleteAttribute(request, attr);
  return true;
}

} // namespace

void AddSettableAttributes(const std::vector<std::string> &vendorOptions, ipp_t *attrs) {
  std::vector<std::string> names;
  for (const Settable &setting : kSettable)
    names.emplace_back(setting.name);
  for (const std::string &option : vendorOptions)
    names.push_back(option + "-default");
  // The pointers are taken in a second pass because growing names could move its strings and leave
  // earlier pointers dangling.
  std::vector<const char *> values;
  for (const std::string &name : names)
    values.push_back(name.c_str());
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-settable-attributes-supported",
                static_cast<int>(values.size()), nullptr, values.data());
}

// RTLD_DEFAULT gives the definition that comes first in the search order, RTLD_NEXT the one behind
// this object. If they differ, calls by name reach the guard before PAPPL; if they are the same or
// either is missing, the guard is not in force.
bool SettingsGuardActive() {
  void *called = dlsym(RTLD_DEFAULT, "_papplPrinterSetAttributes");
  void *pappl = reinterpret_cast<void *>(PapplSetAttributes());
  return called && pappl && called != pappl;
}

} // namespace inkband::papp

// The guard itself, under the name libpappl calls.
extern "C" [[gnu::visibility("default")]] bool
_papplPrinterSetAttributes(pappl_client_t *client, pappl_printer_t *printer) {
  namespace papp = inkband::papp;
  // The caller is C code, which an exception must not cross, so each one ends here as an error
  // response.
  try {
    const papp::SetAttributesFn pappl = papp::PapplSetAttributes();
    if (!pappl) {
      papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "The printer cannot be changed.");
      return false;
    }
    papp::TextSettings text;
    papp::InkSettings ink;
    // Nothing has changed on the printer up to this point, and CheckRequest has already filled in
    // the response.
    if (!papp::CheckRequest(client, printer, &text, &ink))
      return false;
    if (!pappl(client, printer))
      return false;
    // PAPPL can return true with a status other than OK. Text and ink settings are applied only
    // after full success, so they are held back then.
    if (ippGetStatusCode(papplClientGetResponse(client)) != IPP_STATUS_OK)
      return false;
    if (text.hasLocation)
      papplPrinterSetLocation(printer, text.location.c_str());
    if (text.hasOrganization)
      papplPrinterSetOrganization(printer, text.organization.c_str());
    if (text.hasUnit)
      papplPrinterSetOrganizationalUnit(printer, text.unit.c_str());
    papp::ApplyInkSettings(printer, ink);
    // One event covers however many of the three texts were set; a request with none of them adds
    // no event here.
    if (text.hasLocation || text.hasOrganization || text.hasUnit)
      papplSystemAddEvent(papplPrinterGetSystem(printer), printer, nullptr,
                          PAPPL_EVENT_PRINTER_CONFIG_CHANGED, nullptr);
    return true;
  } catch (...) {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL,
                          "The server ran out of memory while changing the printer.");
    return false;
  }
}

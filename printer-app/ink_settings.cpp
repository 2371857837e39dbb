// The ink actions of Set-Printer-Attributes.
#include "ink_settings.h"

#include <algorithm>
#include <cstring>

#include "ink_store.h"

namespace inkband::papp {
namespace {

// Handles the two ink attributes in steps: one function recognises them by name, one checks an
// attribute's values against the printer's supplies and collects them in an InkSettings, and the
// last carries them out through the InkStore. The store does not change before that last step.
constexpr const char *kReplaced = "inkband-ink-replaced";
constexpr const char *kCapacity = "inkband-ink-capacity";

} // namespace

bool IsInkSetting(ipp_attribute_t *attr) {
  const char *name = ippGetName(attr);
  return name && (!std::strcmp(name, kReplaced) || !std::strcmp(name, kCapacity));
}

// Call only for an attribute IsInkSetting accepts: the name is compared without a null check, and
// whatever is not the replaced attribute is read as capacities.
bool TakeInkSetting(pappl_printer_t *printer, ipp_attribute_t *attr, InkSettings *settings) {
  const std::vector<InkSupply> supplies = InkStore::Get().SuppliesOf(printer);
  const int count = ippGetCount(attr);
  if (!std::strcmp(ippGetName(attr), kReplaced)) {
    if (ippGetValueTag(attr) != IPP_TAG_KEYWORD || count < 1 ||
        count > static_cast<int>(supplies.size()))
      return false;
    for (int i = 0; i < count; ++i) {
      const char ink = InkOfKeyword(ippGetString(attr, i, nullptr));
      if (!ink || std::none_of(supplies.begin(), supplies.end(),
                               [ink](const InkSupply &s) { return s.ink == ink; }))
        return false;
      settings->replaced.push_back(ink);
    }
    return true;
  }
  if (ippGetValueTag(attr) != IPP_TAG_INTEGER || count != static_cast<int>(supplies.size()))
    return false;
  // Collected aside, so that a bad value midway, as in 25, 0, 30, leaves the earlier capacities
  // alone.
  std::vector<int> capacities;
  for (int i = 0; i < count; ++i) {
    const int pages = ippGetInteger(attr, i);
    if (pages < 1 || pages > static_cast<int>(kMaxCapacityPages))
      return false;
    capacities.push_back(pages);
  }
  settings->capacities = std::move(capacities);
  return true;
}

void ApplyInkSettings(pappl_printer_t *printer, const InkSettings &settings) {
  InkStore &store = InkStore::Get();
  if (!settings.capacities.empty()) {
    const std::vector<InkSupply> supplies = store.SuppliesOf(printer);
    // Values pair with supplies by position; the second bound holds even if the number of supplies
    // has changed since the check.
    for (size_t i = 0; i < supplies.size() && i < settings.capacities.size(); ++i)
      (void)store.SetCapacity(printer, supplies[i].ink, settings.capacities[i]);
  }
  for (char ink : settings.replaced)
    (void)store.Replaced(printer, ink);
}

} // namespace inkband::papp

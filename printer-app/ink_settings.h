// The ink attributes of Set-Printer-Attributes: actions on the printer's
// estimated ink levels (ink_store.h), not settings it reports back, so they
// are not in printer-settable-attributes-supported.
//
//   inkband-ink-replaced (1setOf keyword)   the inks whose cartridges were
//       replaced: cyan, magenta, yellow, black, light-cyan, light-magenta
//       (the printer's own); their levels go back to 100%.
//   inkband-ink-capacity (1setOf integer)   each ink's capacity in
//       full-coverage A4 pages, 1 to 100000, one value per supply in
//       printer-supply order.
//
// The settings guard (printer_settings.h) takes them out of the request,
// checks them with the rest, and applies them once PAPPL has set the rest.
#pragma once

#include <pappl/pappl.h>

#include <vector>

namespace inkband::papp {

struct InkSettings {
  std::vector<char> replaced;
  std::vector<int> capacities; // empty: unchanged
};

// Whether attr is one of them; if so, whether its values are acceptable
// for printer (then they are added to *settings).
[[nodiscard]] bool IsInkSetting(ipp_attribute_t *attr);
[[nodiscard]] bool TakeInkSetting(pappl_printer_t *printer, ipp_attribute_t *attr,
                                  InkSettings *settings);

void ApplyInkSettings(pappl_printer_t *printer, const InkSettings &settings);

} // namespace inkband::papp

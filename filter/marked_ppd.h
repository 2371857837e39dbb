// The queue's PPD with its defaults and the job's options marked: where a
// PPD-driven filter learns the choices it runs with.
#pragma once

#include "filter_options.h"

// The PPD interface is deprecated in libcups, yet it is how a PPD-driven
// filter learns its queue's defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

namespace inkband::filter {

class MarkedPpd {
public:
  explicit MarkedPpd(const JobOptionSource &source)
      : ppd_(source.ppdPath ? ppdOpenFile(source.ppdPath) : nullptr) {
    if (ppd_) {
      ppdMarkDefaults(ppd_);
      cupsMarkOptions(ppd_, source.numOptions, source.options);
    }
  }
  ~MarkedPpd() {
    if (ppd_)
      ppdClose(ppd_);
  }
  MarkedPpd(const MarkedPpd &) = delete;
  MarkedPpd &operator=(const MarkedPpd &) = delete;

  // Null when there is no PPD or it does not open.
  [[nodiscard]] ppd_file_t *Get() const { return ppd_; }
  [[nodiscard]] bool Opened() const { return ppd_ != nullptr; }
  // The marked choice of option, or null.
  [[nodiscard]] const char *Choice(const char *option) const {
    if (!ppd_)
      return nullptr;
    const ppd_choice_t *choice = ppdFindMarkedChoice(ppd_, option);
    return choice ? choice->choice : nullptr;
  }

  // The value of the PPD's attribute *name, or null.
  [[nodiscard]] const char *Attribute(const char *name) const {
    if (!ppd_)
      return nullptr;
    const ppd_attr_t *attr = ppdFindAttr(ppd_, name, nullptr);
    return attr ? attr->value : nullptr;
  }

private:
  ppd_file_t *ppd_;
};

} // namespace inkband::filter

#pragma GCC diagnostic pop

// CUPS job options, PPD choices and cupsICCProfile entries to the job's
// colour options.
#include "colour_profile.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/profile_lookup.h"
#include "host/job_option_table.h"

// The PPD interface is deprecated in libcups, yet it is how a PPD-driven
// filter learns its queue's profiles.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "marked_ppd.h"

namespace inkband::filter {

namespace {

bool Is(const char *text, const char *word) { return strcasecmp(text, word) == 0; }

std::string ProfileFolder() {
  const char *data = std::getenv("CUPS_DATADIR");
  return std::string(data && *data ? data : "/usr/share/cups") + "/profiles";
}

// A profile name from a job, in the CUPS profile folder or the system's.
bool ResolveJobProfile(const char *option, const std::string &name, std::string *path,
                       std::string *error) {
  if (engine::FindProfileInFolders(name, {ProfileFolder(), "/usr/share/color/icc"}, path, error))
    return true;
  *error = std::string(option) + "=" + *error;
  return false;
}

// The cupsICCProfile entry whose qualifiers fit the job best: every
// qualifier must match or be a wildcard; the most exact matches win, the
// first of equals.
std::string PpdProfile(const MarkedPpd &ppd) {
  if (!ppd.Get())
    return {};
  const char *marked[3] = {ppd.Choice("ColorModel"), ppd.Choice("MediaType"),
                           ppd.Choice("Resolution")};
  std::string best;
  int bestScore = -1;
  for (ppd_attr_t *a = ppdFindAttr(ppd.Get(), "cupsICCProfile", nullptr); a;
       a = ppdFindNextAttr(ppd.Get(), "cupsICCProfile", nullptr)) {
    if (!a->value || !*a->value)
      continue;
    const std::string qualifiers = a->spec; // "ColorModel.MediaType.Resolution"
    int score = 0;
    bool fits = true;
    size_t start = 0;
    for (int q = 0; q < 3 && fits; ++q) {
      const size_t end = std::min(qualifiers.find('.', start), qualifiers.size());
      const std::string part =
          start <= qualifiers.size() ? qualifiers.substr(start, end - start) : "";
      start = end + 1;
      if (part.empty() || part == "-" || part == "*")
        continue;
      fits = marked[q] && Is(part.c_str(), marked[q]);
      score += fits ? 1 : 0;
    }
    if (fits && score > bestScore) {
      bestScore = score;
      best = a->value;
    }
  }
  if (!best.empty() && best.front() != '/')
    best = ProfileFolder() + "/" + best;
  return best;
}

} // namespace

bool ColourOptionsOf(const JobOptionSource &source, engine::ColourOptions *colour,
                     std::string *error) {
  const MarkedPpd ppd(source);
  auto valueOf = [&](const char *option) -> const char * {
    if (const char *v = cupsGetOption(option, source.numOptions, source.options))
      return v;
    return ppd.Choice(option);
  };

  using host::JobOptionId;
  // The table's value of an option in the job or the PPD, else its default.
  auto read = [&](JobOptionId id, host::OptionValue *value) {
    const host::JobOptionEntry &e = host::JobOption(id);
    value->value = host::DefaultOf(e, host::FrontEnd::Cups);
    const char *v = valueOf(e.ppdKeyword);
    return !v || host::ParseJobOption(e, host::FrontEnd::Cups, v, value, error);
  };

  engine::ColourOptions o;
  host::OptionValue profile, input;
  if (!read(JobOptionId::IccProfile, &profile) || !read(JobOptionId::InputProfile, &input))
    return false;
  if (profile.value == host::kProfileAuto)
    o.outputProfile = PpdProfile(ppd);
  else if (profile.value == host::kProfileNamed &&
           !ResolveJobProfile("InkbandColorProfile", profile.name, &o.outputProfile, error))
    return false;
  if (input.value == host::kProfileNamed &&
      !ResolveJobProfile("InkbandInputProfile", input.name, &o.inputProfile, error))
    return false;
  o.cmykInputOnly = true; // the filter's input profile is that of CMYK rasters
  // As the command line's --input-icc: an input profile leads to a printer
  // profile, never to the built-in separation, which takes inks as they are.
  if (!o.inputProfile.empty() && o.outputProfile.empty()) {
    *error = std::string("option InkbandInputProfile=") + input.name +
             " needs a printer profile (InkbandColorProfile, or a cupsICCProfile entry of the "
             "queue's PPD that matches the job)";
    return false;
  }

  // IPP's "auto" is no choice of its own: the PPD's or the job's
  // InkbandRenderingIntent decides, as it does without the attribute.
  const char *ipp = cupsGetOption("print-rendering-intent", source.numOptions, source.options);
  if (ipp && std::string_view(ipp) == "auto")
    ipp = nullptr;
  if (const char *v = ipp) {
    if (!engine::ParseIppIntent(v, &o.intent)) {
      *error = std::string("option print-rendering-intent=") + v +
               " is not valid (auto, perceptual, relative, relative-bpc, saturation, absolute)";
      return false;
    }
  } else {
    host::OptionValue intent;
    if (!read(JobOptionId::Intent, &intent))
      return false;
    o.intent = static_cast<engine::RenderingIntent>(intent.value);
  }
  *colour = o;
  return true;
}

engine::InputSpace InputSpaceOf(const cups_page_header2_t &header) {
  switch (header.cupsColorSpace) {
  case CUPS_CSPACE_RGB:
  case CUPS_CSPACE_SRGB:
    return engine::InputSpace::Srgb;
  case CUPS_CSPACE_ADOBERGB:
    return engine::InputSpace::AdobeRgb;
  case CUPS_CSPACE_W:
  case CUPS_CSPACE_SW:
    return engine::InputSpace::Sgray;
  case CUPS_CSPACE_CMYK:
    return engine::InputSpace::Default;
  default:
    return engine::InputSpace::Device;
  }
}

} // namespace inkband::filter

#pragma GCC diagnostic pop

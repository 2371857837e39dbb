// Vendor attributes from the job-configuration contract, and a job's
// values checked against them.
#include "job_settings.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "inkband/inkband.h"
#include "inkband/inkband_config.h"

namespace inkband::papp {
namespace {

// Derives the vendor attributes a model offers from the job-option table and resolves a job's
// request against them. VendorOptionsOf narrows the table's media and qualities to those with an
// ink configuration. ResolveJob and ResolveRenderSettings build that list anew on each call and
// read values through ChosenOption, which has ChosenValue pick and check the text before the table
// parses it. Both work on a local copy and assign the caller's options or settings only on
// success.
constexpr const char *kAutoQuality = "auto";
constexpr uint16_t kMode = INKBAND_MODE_FIRST;

// Tries the contract's lookup for one combination and keeps only whether it succeeded (0); the
// configuration itself is dropped. The arguments are class indices, turned into codes here.
bool HasConfiguration(int mediaClass, int qualityClass, bool reduced, bool fourPlane) {
  InkbandJobSelection selection{};
  selection.mode = kMode;
  selection.mediaCode = InkbandMediaCodeOf(mediaClass);
  selection.qualityCode = InkbandQualityCodeOf(qualityClass);
  selection.planeSet = reduced ? 1 : 0;
  selection.fourPlaneOverride = fourPlane ? 1 : 0;
  InkbandJobConfig config{};
  return InkbandConfigOf(&selection, &config) == 0;
}

std::string Joined(const std::vector<std::string> &values) {
  std::string text;
  for (const std::string &v : values)
    text += (text.empty() ? "" : ", ") + v;
  return text;
}

} // namespace

// A keyword never needs more than this; the value may be any bytes.
std::string Quoted(std::string_view value) {
  constexpr size_t kShown = 64;
  std::string text = "'";
  for (const char c : value.substr(0, kShown))
    text += static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f ? c : '?';
  // A value of 70 bytes shows its first 64 and then ...' while one of exactly 64 is shown whole.
  // The cut is by bytes, so a character of two bytes outside ASCII shows as two '?'.
  return text + (value.size() > kShown ? "...'" : "'");
}

ipp_quality_t PrintQualityOf(const ipp_quality_t *raw) {
  // The copy below fills one int from the enum's bytes, so the build stops if the two sizes ever
  // differ.
  static_assert(sizeof *raw == sizeof(int));
  int word = 0;
  // Copied as bytes because an enum object holding a value outside its range must not be read as
  // the enum: 99 arrives here as the plain int 99 and takes the default branch.
  std::memcpy(&word, raw, sizeof word);
  switch (word) {
  case IPP_QUALITY_DRAFT:
    return IPP_QUALITY_DRAFT;
  case IPP_QUALITY_HIGH:
    return IPP_QUALITY_HIGH;
  default:
    return IPP_QUALITY_NORMAL;
  }
}

bool ChosenValue(const VendorOption &option, const JobRequest &request, std::string *value,
                 std::string *error) {
  // The const_cast is only for cupsGetOption's signature, which takes a non-const array though it
  // just searches it.
  const char *text =
      cupsGetOption(option.name, request.numVendor, const_cast<cups_option_t *>(request.vendor));
  std::string chosen;
  if (text) {
    chosen = text;
  } else {
    // For inkband-halftone this looks up inkband-halftone-default; IPP_TAG_ZERO accepts the
    // attribute whatever its value type.
    const std::string defaultName = std::string(option.name) + "-default";
    ipp_attribute_t *attr =
        request.printerDefaults
            ? ippFindAttribute(request.printerDefaults, defaultName.c_str(), IPP_TAG_ZERO)
            : nullptr;
    // An attribute without a string value gives null here and falls through to the model's
    // default, as a missing one does.
    const char *printerDefault = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    chosen = printerDefault ? printerDefault : option.defaultValue;
  }
  // The check covers whichever source won, so a printer default outside the list fails the job too
  // instead of giving way to the model's default. *value is untouched on failure.
  if (std::find(option.values.begin(), option.values.end(), chosen) == option.values.end()) {
    *error = std::string(option.name) + " " + Quoted(chosen) +
             " is not supported by this printer (supported: " + Joined(option.values) + ").";
    return false;
  }
  *value = chosen;
  return true;
}

namespace {

using host::FrontEnd;
using host::JobOptionId;

} // namespace

// Values and labels are filled in step, so index i of both is the same choice; Narrow and
// VendorLabels rely on that pairing.
VendorOption FromTable(JobOptionId id) {
  const host::JobOptionEntry &e = host::JobOption(id);
  VendorOption option{e.ippAttribute, {}, "", {}};
  for (const host::SpelledChoice &c : host::OfferedChoices(e, FrontEnd::Ipp)) {
    option.values.push_back(c.spelling);
    option.labels.push_back(c.label);
  }
  option.defaultValue = host::SpellingOf(e, FrontEnd::Ipp, host::DefaultOf(e, FrontEnd::Ipp));
  return option;
}

namespace {

// Keeps the values (and their labels) that keep says yes to.
template <typename Keep> void Narrow(VendorOption *option, Keep keep) {
  // The default is carried over as it is, so keep has to accept it if jobs that name no value are
  // to pass ChosenValue.
  VendorOption kept{option->name, {}, option->defaultValue, {}};
  for (size_t i = 0; i < option->values.size(); ++i)
    if (keep(option->values[i])) {
      kept.values.push_back(option->values[i]);
      kept.labels.push_back(option->labels[i]);
    }
  *option = kept;
}

// A keyword or label inside a strings file's quotes.
std::string Escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    // The backslash is escaped along with the quote, or one at the end of a label would swallow
    // the closing quote: 5" becomes 5\" in the file.
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out;
}

} // namespace

// Media and quality are narrowed separately: a medium stays if at least one quality goes with it,
// and a quality if at least one medium does. A pair of kept values can therefore still lack a
// configuration, which ResolveJob finds out through LayoutOf.
std::vector<VendorOption> VendorOptionsOf(const DriverModel &model) {
  VendorOption media = FromTable(JobOptionId::Media);
  Narrow(&media, [&](const std::string &name) {
    const int m = InkbandMediaClassByName(name.c_str());
    for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q)
      if (HasConfiguration(m, q, model.reducedPlanes, model.fourPlane))
        return true;
    return false;
  });
  VendorOption quality = FromTable(JobOptionId::Quality);
  Narrow(&quality, [&](const std::string &name) {
    // "auto" stands for no quality class of its own; ResolveJob replaces it with a real one, so it
    // is kept without a lookup.
    if (name == kAutoQuality)
      return true;
    const int q = InkbandQualityClassByName(name.c_str());
    for (int m = 0; m < INKBAND_MEDIA_CLASS_COUNT; ++m)
      if (HasConfiguration(m, q, model.reducedPlanes, model.fourPlane))
        return true;
    return false;
  });
  VendorOption planeSet = FromTable(JobOptionId::PlaneSet);
  planeSet.defaultValue = model.reducedPlanes ? "reduced" : "full";
  // Media has to stay first: MediaTypesOf takes options.front() as the media list.
  return {media,
          quality,
          planeSet,
          FromTable(JobOptionId::BandHeight),
          FromTable(JobOptionId::PageEnd),
          FromTable(JobOptionId::Threads),
          FromTable(JobOptionId::Halftone)};
}

std::string VendorLabels(const std::vector<VendorOption> &options) {
  // Appended piece by piece: gcc 12 warns wrongly (-Wrestrict) inside long
  // chains of std::string's operator+.
  std::string text;
  auto pair = [&](const std::string &key, const std::string &label) {
    text.append("\"").append(Escaped(key)).append("\" = \"");
    text.append(Escaped(label)).append("\";\n");
  };
  for (const VendorOption &option : options) {
    // Options the table does not know by their attribute name get no lines, as their own label
    // would come from the table's entry.
    const host::JobOptionEntry *e = host::JobOptionByIpp(option.name);
    if (!e)
      continue;
    pair(option.name, e->label);
    for (size_t i = 0; i < option.values.size() && i < option.labels.size(); ++i)
      pair(std::string(option.name).append(".").append(option.values[i]), option.labels[i]);
  }
  return text;
}

std::vector<const char *> MediaTypesOf(const DriverModel &model) {
  // One keyword per class of the contract, made once.
  static const std::vector<std::string> kTypes = [] {
    // Built in class order, so index c holds the keyword of class c. The list is static and not
    // changed afterwards, which keeps the c_str() pointers handed out below valid.
    std::vector<std::string> types;
    for (int c = 0; c < INKBAND_MEDIA_CLASS_COUNT; ++c)
      types.push_back(host::MediaTypeOf(InkbandMediaCodeOf(c)));
    return types;
  }();
  std::vector<const char *> types;
  const std::vector<VendorOption> options = VendorOptionsOf(model); // media first
  for (const std::string &name : options.front().values) {
    const int c = InkbandMediaClassByName(name.c_str());
    // A name without a class must not become an index; it is left out of the list.
    if (c >= 0 && c < static_cast<int>(kTypes.size()))
      types.push_back(kTypes[static_cast<size_t>(c)].c_str());
  }
  return types;
}

bool IsPrinterDefaultOption(const VendorOption &option) {
  return std::string_view(option.name) != kLegacyMediaAttribute;
}

namespace {

// The job's media from its media-type, when it gave no inkband-media.
bool MediaOfType(const DriverModel &model, const JobRequest &request, host::OptionValue *value,
                 std::string *error) {
  long code = 0;
  const std::vector<const char *> supported = MediaTypesOf(model);
  // mediaType must not be null here, since a string_view cannot be made from null; ResolveJob
  // takes this way only for a non-empty type.
  const std::string_view type = request.mediaType;
  // Two conditions: the keyword has to map to a media code at all, and this model has to list it.
  const bool known =
      host::MediaCodeOfType(type, &code) &&
      std::any_of(supported.begin(), supported.end(), [&](const char *t) { return type == t; });
  if (!known) {
    *error = "media-type " + Quoted(type) + " is not supported by this printer (supported: ";
    for (size_t i = 0; i < supported.size(); ++i)
      error->append(i ? ", " : "").append(supported[i]);
    error->append(").");
    return false;
  }
  value->value = code;
  return true;
}

} // namespace

// ChosenValue runs first, so the table parses only text that is on the option's supported list.
bool ChosenOption(const std::vector<VendorOption> &options, JobOptionId id,
                  const JobRequest &request, host::OptionValue *value, std::string *error) {
  const host::JobOptionEntry &e = host::JobOption(id);
  for (const VendorOption &option : options) {
    if (std::string_view(option.name) != e.ippAttribute)
      continue;
    std::string text;
    return ChosenValue(option, request, &text, error) &&
           host::ParseJobOption(e, FrontEnd::Ipp, text, value, error);
  }
  *error = std::string("The printer has no ") + e.ippAttribute + " attribute.";
  return false;
}

bool ResolveJob(const DriverModel &model, const JobRequest &request, host::JobOptions *options,
                engine::PlaneLayout *layout, std::string *error) {
  const std::vector<VendorOption> vendorOptions = VendorOptionsOf(model);
  // Every value of the job is checked, those of the rendering too: a job
  // fails before it starts for any value the printer does not support.
  for (const VendorOption &option : vendorOptions) {
    std::string ignored;
    if (!ChosenValue(option, request, &ignored, error))
      return false;
  }
  host::JobOptions job;
  job.mode = kMode;
  job.fourPlane = model.fourPlane;
  for (const JobOptionId id : {JobOptionId::Media, JobOptionId::Quality, JobOptionId::PlaneSet,
                               JobOptionId::BandHeight, JobOptionId::PageEnd}) {
    host::OptionValue value;
    // media-type decides only when the job itself sent no inkband-media; a printer default for
    // inkband-media does not count here.
    const bool byType = id == JobOptionId::Media && request.mediaType && *request.mediaType &&
                        !cupsGetOption(kLegacyMediaAttribute, request.numVendor,
                                       const_cast<cups_option_t *>(request.vendor));
    if (byType ? !MediaOfType(model, request, &value, error)
               : !ChosenOption(vendorOptions, id, request, &value, error))
      return false;
    // "auto" has to become a real quality code before it is applied, because LayoutOf looks up a
    // configuration by code.
    if (id == JobOptionId::Quality && value.value == host::kAutoQuality)
      value.value =
          InkbandQualityCodeOf(model.qualityClasses[QualityIndexOf(request.printQuality)]);
    // These five options belong to the job, so no render settings are passed;
    // ResolveRenderSettings does the reverse.
    host::ApplyJobOption(id, value.value, &job, nullptr);
  }

  std::string why;
  // Each value has passed its own list by now, but the combination may still have no
  // configuration.
  if (!host::LayoutOf(job, layout, &why)) {
    // A name may come back null, and appending null to a std::string is undefined, hence the "?"
    // below.
    const char *mediaName = InkbandMediaName(InkbandMediaClassOf(job.mediaCode));
    const char *qualityName = InkbandQualityName(InkbandQualityClassOf(job.qualityCode));
    *error = std::string("The printer has no ink configuration for media '") +
             (mediaName ? mediaName : "?") + "' at quality '" + (qualityName ? qualityName : "?") +
             "' with the " + (job.altPlanes ? "reduced" : "full") + " plane set.";
    return false;
  }
  *options = job;
  return true;
}

bool ResolveRenderSettings(const DriverModel &model, const JobRequest &request,
                           engine::RenderSettings *settings, std::string *error) {
  const std::vector<VendorOption> vendorOptions = VendorOptionsOf(model);
  // Starts from the caller's settings, so fields other than those the two options set keep their
  // values.
  engine::RenderSettings s = *settings;
  for (const JobOptionId id : {JobOptionId::Threads, JobOptionId::Halftone}) {
    host::OptionValue value;
    if (!ChosenOption(vendorOptions, id, request, &value, error))
      return false;
    host::ApplyJobOption(id, value.value, nullptr, &s);
  }
  *settings = s;
  return true;
}

} // namespace inkband::papp

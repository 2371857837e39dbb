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

constexpr const char *kAutoQuality = "auto";
constexpr uint16_t kMode = INKBAND_MODE_FIRST;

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
  return text + (value.size() > kShown ? "...'" : "'");
}

ipp_quality_t PrintQualityOf(const ipp_quality_t *raw) {
  static_assert(sizeof *raw == sizeof(int));
  int word = 0;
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
  const char *text =
      cupsGetOption(option.name, request.numVendor, const_cast<cups_option_t *>(request.vendor));
  std::string chosen;
  if (text) {
    chosen = text;
  } else {
    const std::string defaultName = std::string(option.name) + "-default";
    ipp_attribute_t *attr =
        request.printerDefaults
            ? ippFindAttribute(request.printerDefaults, defaultName.c_str(), IPP_TAG_ZERO)
            : nullptr;
    const char *printerDefault = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    chosen = printerDefault ? printerDefault : option.defaultValue;
  }
  if (std::find(option.values.begin(), option.values.end(), chosen) == option.values.end()) {
    *error = std::string(option.name) + " " + Quoted(chosen) +
             " is not supported by this printer (supported: " + Joined(option.values) + ").";
    return false;
  }
  *value = chosen;
  return true;
}

std::vector<VendorOption> VendorOptionsOf(const DriverModel &model) {
  VendorOption media{kMediaOption, {}, ""};
  for (int m = 0; m < INKBAND_MEDIA_CLASS_COUNT; ++m) {
    bool any = false;
    for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT && !any; ++q)
      any = HasConfiguration(m, q, model.reducedPlanes, model.fourPlane);
    if (any)
      media.values.emplace_back(InkbandMediaName(m));
  }
  media.defaultValue = InkbandMediaName(0);

  VendorOption quality{kQualityOption, {kAutoQuality}, kAutoQuality};
  for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q) {
    bool any = false;
    for (int m = 0; m < INKBAND_MEDIA_CLASS_COUNT && !any; ++m)
      any = HasConfiguration(m, q, model.reducedPlanes, model.fourPlane);
    if (any)
      quality.values.emplace_back(InkbandQualityName(q));
  }

  return {media,
          quality,
          {kPlaneSetOption, {"full", "reduced"}, model.reducedPlanes ? "reduced" : "full"},
          {kBandHeightOption, {"rows-16", "rows-8"}, "rows-16"},
          {kPageEndOption, {"flush", "form-feed"}, "flush"},
          {kRenderThreadsOption,
           {"auto", "threads-1", "threads-2", "threads-4", "threads-8", "threads-16"},
           "auto"}};
}

bool ResolveJob(const DriverModel &model, const JobRequest &request, host::JobOptions *options,
                engine::PlaneLayout *layout, std::string *error) {
  const std::vector<VendorOption> vendorOptions = VendorOptionsOf(model);
  std::vector<std::string> values(vendorOptions.size());
  for (size_t i = 0; i < vendorOptions.size(); ++i)
    if (!ChosenValue(vendorOptions[i], request, &values[i], error))
      return false;
  const std::string &media = values[0], &quality = values[1], &planeSet = values[2],
                    &bandHeight = values[3], &pageEnd = values[4];

  host::JobOptions job;
  job.mode = kMode;
  job.mediaCode = InkbandMediaCodeOf(InkbandMediaClassByName(media.c_str()));
  job.qualityCode =
      quality == kAutoQuality
          ? InkbandQualityCodeOf(model.qualityClasses[QualityIndexOf(request.printQuality)])
          : InkbandQualityCodeOf(InkbandQualityClassByName(quality.c_str()));
  job.altPlanes = planeSet == "reduced";
  job.fourPlane = model.fourPlane;
  job.bandHeight = bandHeight == "rows-8" ? 8 : 16;
  job.protocol = pageEnd == "form-feed" ? host::Protocol::Second : host::Protocol::First;

  std::string why;
  if (!host::LayoutOf(job, layout, &why)) {
    const char *qualityName = InkbandQualityName(InkbandQualityClassOf(job.qualityCode));
    *error = "The printer has no ink configuration for media '" + media + "' at quality '" +
             (qualityName ? qualityName : "?") + "' with the " + planeSet + " plane set.";
    return false;
  }
  *options = job;
  return true;
}

bool ResolveRenderThreads(const DriverModel &model, const JobRequest &request, int *threads,
                          std::string *error) {
  for (const VendorOption &option : VendorOptionsOf(model)) {
    if (std::string_view(option.name) != kRenderThreadsOption)
      continue;
    std::string value;
    if (!ChosenValue(option, request, &value, error))
      return false;
    *threads = value == "auto" ? 0 : std::stoi(value.substr(value.find('-') + 1));
    return true;
  }
  *threads = 0;
  return true;
}

} // namespace inkband::papp

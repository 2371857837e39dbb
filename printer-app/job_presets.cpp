// The presets of each model as IPP collections.
#include "job_presets.h"

#include "job_colour.h"

namespace inkband::papp {

// Builds a model's presets as plain records, then writes them out twice: as IPP collections for
// the printer's attributes and as label lines for the strings file. AddJobPresets and PresetLabels
// each call PresetsOf afresh, so a preset added there reaches both, and the two agree as long as
// the model and its installed profiles stay the same between the calls.
std::vector<JobPreset> PresetsOf(const DriverModel &model) {
  const char *colour = model.color ? "color" : "monochrome";
  std::vector<JobPreset> presets = {
      {"photo", "Photo", IPP_QUALITY_HIGH, colour, "perceptual", "raster-diffusion", ""},
      {"fast-draft", "Fast draft", IPP_QUALITY_DRAFT, "monochrome", nullptr, "blue-noise", ""},
  };
  // A proof is colorimetric through the printer's profile: without one
  // installed, the model has nothing to proof with.
  const auto profiles = PrinterProfiles(model);
  // The check also guards front(), which needs a non-empty list; the first profile listed is the
  // one the preset names.
  if (!profiles.empty())
    presets.push_back({"proof", "Proof (colorimetric)", IPP_QUALITY_HIGH, colour, "relative",
                       "error-diffusion", profiles.front().first});
  return presets;
}

void AddJobPresets(const DriverModel &model, ipp_t *attrs) {
  const std::vector<JobPreset> presets = PresetsOf(model);
  std::vector<ipp_t *> cols;
  for (const JobPreset &p : presets) {
    ipp_t *col = ippNew();
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_NAME, "preset-name", nullptr, p.name);
    ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_ENUM, "print-quality", p.printQuality);
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "print-color-mode", nullptr, p.colorMode);
    // Fast draft has a null intent, so its collection carries no print-rendering-intent member.
    if (p.renderingIntent)
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "print-rendering-intent", nullptr,
                   p.renderingIntent);
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "inkband-halftone", nullptr, p.halftone);
    if (!p.iccProfile.empty())
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "inkband-icc-profile", nullptr,
                   p.iccProfile.c_str());
    cols.push_back(col);
  }
  if (!cols.empty())
    ippAddCollections(attrs, IPP_TAG_PRINTER, "job-presets-supported",
                      static_cast<int>(cols.size()), const_cast<const ipp_t **>(cols.data()));
  // Collections are reference counted: ippAddCollections takes its own reference, so this drops
  // only the one from ippNew.
  for (ipp_t *col : cols)
    ippDelete(col);
}

std::string PresetLabels(const DriverModel &model) {
  std::string text;
  for (const JobPreset &p : PresetsOf(model))
    text.append("\"preset-name.").append(p.name).append("\" = \"").append(p.label).append("\";\n");
  return text;
}

} // namespace inkband::papp

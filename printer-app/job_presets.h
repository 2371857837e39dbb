// The printer's named presets (job-presets-supported): each a collection of
// the job attributes that make it, standard ones where IPP has a home for
// the choice (print-quality, print-color-mode, print-rendering-intent) and
// the vendor ones for the rest (inkband-halftone, inkband-icc-profile). A
// client applies a preset by sending its members with the job, so the
// application reads no preset of its own.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "driver_models.h"

namespace inkband::papp {

struct JobPreset {
  const char *name;  // preset-name, a keyword (CUPS's PPD: "fast-draft" is FastDraft)
  const char *label; // the strings file's label for the name
  int printQuality;  // ipp_quality_t
  const char *colorMode;
  const char *renderingIntent; // null: not part of the preset
  const char *halftone;        // inkband-halftone
  std::string iccProfile;      // inkband-icc-profile; empty: not part of the preset
};

// The presets a printer of this model offers (colour ones on colour models
// only; "proof" only where a printer profile is installed).
[[nodiscard]] std::vector<JobPreset> PresetsOf(const DriverModel &model);

// Adds job-presets-supported to the driver attributes.
void AddJobPresets(const DriverModel &model, ipp_t *attrs);

// "preset-name.photo" = "Photo"; ... for the strings file (the message
// CUPS's driverless PPD looks a preset's label up by).
[[nodiscard]] std::string PresetLabels(const DriverModel &model);

} // namespace inkband::papp

// Colour management in the printer application: the printer setting and job
// attribute inkband-icc-profile (none, or a printer profile installed on the
// machine, by its file name without extension) and inkband-rendering-intent,
// options of the job-option table (host/job_option_table.h). With a profile,
// each page's sRGB or sGray rows go through it to the printer's inks before
// rendering.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver_models.h"
#include "engine/colour_management.h"
#include "job_settings.h"

namespace inkband::papp {

// The job attribute print-rendering-intent: a value other than auto is taken
// over inkband-rendering-intent (relative always with black point
// compensation).
inline constexpr const char *kIppRenderingIntents[] = {"auto",         "perceptual", "relative",
                                                       "relative-bpc", "saturation", "absolute"};

// The printer profiles this model can print through: keyword and file, from
// the system's profile folders (CMYK printer profiles for colour models, and
// six-colour ones for models with light inks; gray ones for black-only
// models).
[[nodiscard]] std::vector<std::pair<std::string, std::string>>
PrinterProfiles(const DriverModel &model);

// The vendor attributes of colour management.
[[nodiscard]] std::vector<VendorOption> ColourVendorOptions(const DriverModel &model);

// The job's colour management (*colour stays null for "none"). False with
// *error set for a value outside the -supported lists or a profile that
// cannot be used.
[[nodiscard]] bool OpenJobColour(const DriverModel &model, const JobRequest &request,
                                 const engine::PlaneLayout &layout,
                                 std::unique_ptr<engine::ColourJob> *colour, std::string *error);

} // namespace inkband::papp

// The colour-management options the print, preview and demo commands share:
// --icc PROFILE, --intent NAME and, for print, --input-icc PROFILE.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "engine/colour_management.h"
#include "image/image_read.h"

namespace inkband::cli {

[[nodiscard]] std::vector<OptionSpec> ColourOptionSpecs(bool withInputProfile);
// False with *error set for a bad intent name, or --intent / --input-icc
// without --icc.
[[nodiscard]] bool ColourOptionsFrom(const ParsedArgs &args, engine::ColourOptions *options,
                                     std::string *error);

// The job's colour management when a profile was given (*job stays null
// when not). False with *error naming the profile and what is wrong with it.
[[nodiscard]] bool OpenColourJob(const engine::ColourOptions &options,
                                 const engine::PlaneLayout &layout,
                                 std::unique_ptr<engine::ColourJob> *job, std::string *error);

// False with *error naming the image and why when its reader dropped the
// profile it embeds: printing it as sRGB would give the wrong colours.
[[nodiscard]] bool CheckEmbeddedProfile(const image::ImageInfo &info, const std::string &path,
                                        std::string *error);

// A whole page read from path (ReadImage), converted in place to the device
// inks through the image's embedded profile or the job's input profiles: the
// whole-page form of what print does band by band, for tests.
[[nodiscard]] bool ColourManagePage(engine::ColourJob &job, const std::string &path,
                                    engine::PageImage *page, std::string *error);

} // namespace inkband::cli

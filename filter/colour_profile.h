// The job's colour management as CUPS states it: which ICC profile (if any)
// and which rendering intent the filter converts the raster's colours with,
// and which input colour space each raster colour space is. The options
// (InkbandColorProfile, InkbandInputProfile, InkbandRenderingIntent), their
// choices and defaults are the job-option table's (host/job_option_table.h).
// What they mean here:
//
//   InkbandColorProfile  Auto: the PPD's cupsICCProfile entry that matches
//                          the job's ColorModel.MediaType.Resolution (an
//                          empty, "-" or "*" qualifier matches anything;
//                          relative file names are in $CUPS_DATADIR/profiles;
//                          none: the built-in separation); None: the
//                          built-in separation; NAME: the profile file NAME
//                          in $CUPS_DATADIR/profiles or /usr/share/color/icc,
//                          and no other file (no absolute path, no "..",
//                          nothing that resolves outside those folders)
//   InkbandInputProfile  NAME: a CMYK profile, found as above, that CMYK
//                          rasters are in; they go through it to the printer
//                          profile, which the job must then have
//   A job's IPP print-rendering-intent (perceptual, relative, relative-bpc,
//   saturation, absolute) is taken over InkbandRenderingIntent when given;
//   "auto" leaves the choice to InkbandRenderingIntent.
#pragma once

#include <cups/raster.h>

#include <string>

#include "engine/colour_management.h"
#include "filter_options.h"

namespace inkband::filter {

// *colour gets the profiles' paths (empty output profile: no colour
// management) and the intent. False with *error set for a value that names
// no usable file, or an input profile without a printer profile.
[[nodiscard]] bool ColourOptionsOf(const JobOptionSource &source, engine::ColourOptions *colour,
                                   std::string *error);

// The input colour space of a raster: sRGB for RGB and sRGB, Adobe RGB for
// AdobeRGB, sGray for W and sGray; CMYK is the job's input profile when it has
// one, else the printer's inks, as K always is.
[[nodiscard]] engine::InputSpace InputSpaceOf(const cups_page_header2_t &header);

} // namespace inkband::filter

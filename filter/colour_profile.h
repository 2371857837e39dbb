// The job's colour management as CUPS states it: which ICC profile (if any)
// and which rendering intent the filter converts the raster's colours with,
// and which input colour space each raster colour space is.
//
//   InkbandColorProfile  Auto (default): the PPD's cupsICCProfile entry that
//                          matches the job's ColorModel.MediaType.Resolution
//                          (an empty, "-" or "*" qualifier matches anything;
//                          relative file names are in $CUPS_DATADIR/profiles);
//                          none: the built-in separation
//                        None: the built-in separation
//                        NAME: the profile file NAME (e.g.
//                          "ghostscript/default_cmyk.icc") in
//                          $CUPS_DATADIR/profiles or /usr/share/color/icc;
//                          a job names no other file (no absolute path, no
//                          "..", nothing that resolves outside those folders)
//   InkbandInputProfile  None (default): CMYK rasters are the printer's inks
//                        NAME: a CMYK profile file, found as a job's
//                          InkbandColorProfile NAME is, that CMYK rasters
//                          are in; they go through it to the printer
//                          profile, which the job must then have
//   InkbandRenderingIntent  Perceptual (default), Relative, Saturation,
//                          Absolute; a job's IPP print-rendering-intent
//                          (perceptual, relative, relative-bpc, saturation,
//                          absolute) is taken when it is given; "auto"
//                          leaves the choice to InkbandRenderingIntent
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

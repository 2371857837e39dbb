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
//   InkbandRenderingIntent  Perceptual (default), Relative, Saturation,
//                          Absolute; a job's IPP print-rendering-intent
//                          (perceptual, relative, relative-bpc, saturation,
//                          absolute) is taken when it is given; "auto"
//                          leaves the choice to InkbandRenderingIntent
#pragma once

#include <cups/raster.h>

#include <string>

#include "filter_options.h"
#include "render/colour_management.h"

namespace inkband::filter {

// *colour gets the profile's path (empty: no colour management) and the
// intent. False with *error set for a value that names no usable file.
[[nodiscard]] bool ColourOptionsOf(const JobOptionSource &source, render::ColourOptions *colour,
                                   std::string *error);

// The input colour space of a raster: sRGB for RGB and sRGB, Adobe RGB for
// AdobeRGB, sGray for W and sGray, the printer's inks for CMYK and K.
[[nodiscard]] render::InputSpace InputSpaceOf(const cups_page_header2_t &header);

} // namespace inkband::filter

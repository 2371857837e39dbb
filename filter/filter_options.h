// The job's options as CUPS hands them to the filter, mapped onto the host's
// JobOptions. Each option is taken from the job's options (argv[5]) when it
// is there, else from the queue's PPD (its marked choice: the job's choice or
// the queue's default), else from the default below, which is also the PPD's.
//
//   Option            Values              Default  Becomes
//   InkbandMode       239, 240            239      mode argument of job setup
//   InkbandMedia      -32768 .. 32767     0        mediaCode
//   InkbandQuality    -32768 .. 32767     normal   qualityCode
//   InkbandPlaneSet   Full, Reduced       Full     altPlaneSet 0 / 1
//   InkbandFourPlane  False, True         False    fourPlaneOverride 0 / 1
//   InkbandBandHeight 16, 8               16       bandCode 0 / 300
//   InkbandPageEnd    Flush, FormFeed     Flush    protocol 0 / 1 (FormFeed: 8-row bands)
//   InkbandFeed       0 .. 65535          0        feedMode (1, 2, 10 or other)
//
// Media and quality codes the plane table does not list act as media class 0
// and quality class 4; a pair without a plane configuration is refused later,
// by job setup.
//
// The rendering engine's settings come the same way (RenderSettingsOf):
//
//   InkbandThreads    Auto, 1 .. 256      Auto     threads rendering a page
//   InkbandHalftone   RasterDiffusion,    RasterDiffusion  halftone method
//                     BandedDiffusion,
//                     BlueNoise, ErrorDiffusion
#pragma once

#include <cups/cups.h>

#include <string>

#include "engine/render_settings.h"
#include "filter_defaults.h"
#include "host/job_options.h"

namespace inkband::filter {

struct JobOptionSource {
  int numOptions = 0;
  cups_option_t *options = nullptr; // from cupsParseOptions
  const char *ppdPath = nullptr;    // the PPD environment variable; null: none
};

// False with *error set when a value cannot be read or the PPD cannot be
// opened.
[[nodiscard]] bool JobOptionsOf(const JobOptionSource &source, host::JobOptions *job,
                                std::string *error);

// The engine's settings for the job; false with *error set as above.
[[nodiscard]] bool RenderSettingsOf(const JobOptionSource &source, engine::RenderSettings *settings,
                                    std::string *error);

} // namespace inkband::filter

// The job's options as CUPS hands them to the filter, mapped onto the host's
// JobOptions and the engine's RenderSettings. Each option is taken from the
// job's options (argv[5]) when it is there, else from the queue's PPD (its
// marked choice: the job's choice or the queue's default), else from the
// option's default. The options, their PPD keywords, choices and defaults
// are those of the job-option table (host/job_option_table.h), from which
// the PPD is generated too; the colour options are read in colour_profile.h.
//
// Media and quality codes the plane table does not list act as media class 0
// and quality class 4; a pair without a plane configuration is refused later,
// by job setup.
#pragma once

#include <cups/cups.h>

#include <string>

#include "engine/render_settings.h"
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

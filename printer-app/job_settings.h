// The job options as IPP vendor attributes (inkband-media, inkband-quality,
// inkband-halftone, ...), and a job's options resolved from them. Their
// names, values, labels and defaults are the job-option table's
// (host/job_option_table.h); the printer's model narrows the media and
// qualities to those it has configurations for, and sets the plane set's
// default. "auto" quality follows the job's print-quality through the
// model's table. A job value outside the printer's -supported list fails the
// job; an omitted one takes the printer's -default.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <string_view>
#include <vector>

#include "driver_models.h"
#include "engine/render_settings.h"
#include "host/job_option_table.h"
#include "host/job_options.h"

namespace inkband::papp {

struct VendorOption {
  const char *name;                // the table's IPP attribute: PAPPL keeps the pointer
  std::vector<std::string> values; // the -supported keywords
  std::string defaultValue;
  std::vector<std::string> labels; // what a person reads for each value
};

// The table's option as a vendor attribute: its IPP values, labels and
// default.
[[nodiscard]] VendorOption FromTable(host::JobOptionId id);

// The vendor attributes of a printer of this model (the colour ones are
// job_colour.h's).
[[nodiscard]] std::vector<VendorOption> VendorOptionsOf(const DriverModel &model);

// The web interface's labels of the vendor attributes and their values, as
// a strings file ("inkband-band-height" = "Band height"; ...).
[[nodiscard]] std::string VendorLabels(const std::vector<VendorOption> &options);

struct JobRequest {
  ipp_quality_t printQuality = IPP_QUALITY_NORMAL;
  int numVendor = 0;
  const cups_option_t *vendor = nullptr; // the job's vendor values, as text
  ipp_t *printerDefaults = nullptr;      // the printer's driver attributes (NAME-default)
  const char *renderingIntent = nullptr; // the job's print-rendering-intent, if it gave one
  // The job's media-col media-type, or the printer's media-col-default one
  // (PAPPL's options->media.type); null or empty: the media option's default.
  // A job's inkband-media (the older way, in vendor) takes its place.
  const char *mediaType = nullptr;
};

// The media-type keywords of the media the model has configurations for
// (media-type-supported), in the table's order; the pointers stay valid for
// the process (PAPPL keeps them).
[[nodiscard]] std::vector<const char *> MediaTypesOf(const DriverModel &model);

// The vendor attributes PAPPL hands over by itself (its vendor list, the
// "Printing Defaults" page): the model's, less inkband-media, which the
// job's media-col media-type and the printer's media-col-default replace.
// A job's inkband-media is still read (job attributes of older clients).
[[nodiscard]] bool IsPrinterDefaultOption(const VendorOption &option);
inline constexpr const char *kLegacyMediaAttribute = "inkband-media";

// options->print_quality as PAPPL 1.3.1 hands it over: the job's
// print-quality unchecked (papplJobCreatePrintOptions casts any integer to
// ipp_quality_t), so it is read as the word it is. Draft, normal or high;
// normal for any other value.
[[nodiscard]] ipp_quality_t PrintQualityOf(const ipp_quality_t *raw);

// The job's value of an option, else the printer's default, else the
// model's; false with *error set when it is outside the supported values.
// The error shows the value printable and cut short: it may hold any bytes.
[[nodiscard]] bool ChosenValue(const VendorOption &option, const JobRequest &request,
                               std::string *value, std::string *error);

// A client's value for a job's message: printable (other bytes as '?'),
// quoted, at most 64 characters of it.
[[nodiscard]] std::string Quoted(std::string_view value);

// The job's options and planes; false with *error set (one sentence for the
// job's state message) for a value outside the -supported list or a choice
// without an ink configuration.
[[nodiscard]] bool ResolveJob(const DriverModel &model, const JobRequest &request,
                              host::JobOptions *options, engine::PlaneLayout *layout,
                              std::string *error);

// The job's value of one option of the table, found by its attribute among
// options: checked against the -supported list (ChosenValue), then parsed.
[[nodiscard]] bool ChosenOption(const std::vector<VendorOption> &options, host::JobOptionId id,
                                const JobRequest &request, host::OptionValue *value,
                                std::string *error);

// The threads that render the job's pages (0: as many as the machine has;
// they never change the bytes) and the halftone method. False with *error
// set for a value outside the -supported lists.
[[nodiscard]] bool ResolveRenderSettings(const DriverModel &model, const JobRequest &request,
                                         engine::RenderSettings *settings, std::string *error);

} // namespace inkband::papp

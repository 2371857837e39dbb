// The module's job options as IPP vendor attributes, and a job's options
// resolved from them.
//
//   Attribute             Values                               Becomes
//   inkband-media         plain, media-<code> (the contract)   mediaCode
//   inkband-quality       auto, photo, fine, normal, fast, draft  qualityCode
//   inkband-plane-set     full, reduced                        altPlanes
//   inkband-band-height   rows-16, rows-8                      bandHeight
//   inkband-page-end      flush, form-feed                     protocol
//   inkband-render-threads auto, threads-1 ... threads-16      render threads
//
// "auto" quality follows the job's print-quality through the printer
// model's table. A job value outside the printer's -supported list fails the
// job; an omitted one takes the printer's -default.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <string_view>
#include <vector>

#include "driver_models.h"
#include "host/job_options.h"

namespace inkband::papp {

inline constexpr const char *kMediaOption = "inkband-media";
inline constexpr const char *kQualityOption = "inkband-quality";
inline constexpr const char *kPlaneSetOption = "inkband-plane-set";
inline constexpr const char *kBandHeightOption = "inkband-band-height";
inline constexpr const char *kPageEndOption = "inkband-page-end";
inline constexpr const char *kRenderThreadsOption = "inkband-render-threads";

struct VendorOption {
  const char *name;                // one of the constants above
  std::vector<std::string> values; // the -supported keywords
  std::string defaultValue;
};

// The vendor attributes of a printer of this model.
[[nodiscard]] std::vector<VendorOption> VendorOptionsOf(const DriverModel &model);

struct JobRequest {
  ipp_quality_t printQuality = IPP_QUALITY_NORMAL;
  int numVendor = 0;
  const cups_option_t *vendor = nullptr; // the job's vendor values, as text
  ipp_t *printerDefaults = nullptr;      // the printer's driver attributes (NAME-default)
  const char *renderingIntent = nullptr; // the job's print-rendering-intent, if it gave one
};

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

// The threads that render the job's pages (0: as many as the machine has);
// they never change the bytes. False with *error set for a value outside
// the -supported list.
[[nodiscard]] bool ResolveRenderThreads(const DriverModel &model, const JobRequest &request,
                                        int *threads, std::string *error);

} // namespace inkband::papp

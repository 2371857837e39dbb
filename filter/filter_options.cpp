// CUPS job options and PPD choices to JobOptions.
#include "filter_options.h"

#include <span>
#include <string>

#include "host/job_option_table.h"

// The PPD interface is deprecated in libcups, yet it is how a PPD-driven
// filter learns its queue's defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "marked_ppd.h"

namespace inkband::filter {

namespace {

using host::JobOptionId;

constexpr JobOptionId kJobOptions[] = {
    JobOptionId::Mode,      JobOptionId::Media,      JobOptionId::Quality, JobOptionId::PlaneSet,
    JobOptionId::FourPlane, JobOptionId::BandHeight, JobOptionId::PageEnd, JobOptionId::FeedMode};
constexpr JobOptionId kRenderOptions[] = {JobOptionId::Threads, JobOptionId::Halftone};

// The job's own value of each option first, then the PPD's marked choice,
// else the table's default for the filter; false with *error set for a
// value the table refuses or a PPD that cannot be opened.
bool ReadOptions(const JobOptionSource &source, std::span<const JobOptionId> ids,
                 host::JobOptions *job, engine::RenderSettings *render, std::string *error) {
  const MarkedPpd ppd(source);
  if (source.ppdPath && !ppd.Opened()) {
    *error = std::string("cannot open the PPD file ") + source.ppdPath;
    return false;
  }
  for (const JobOptionId id : ids) {
    const host::JobOptionEntry &e = host::JobOption(id);
    long value = host::DefaultOf(e, host::FrontEnd::Cups);
    const char *v = cupsGetOption(e.ppdKeyword, source.numOptions, source.options);
    if (!v)
      v = ppd.Choice(e.ppdKeyword);
    if (v) {
      host::OptionValue parsed;
      if (!host::ParseJobOption(e, host::FrontEnd::Cups, v, &parsed, error))
        return false;
      value = parsed.value;
    }
    host::ApplyJobOption(id, value, job, render);
  }
  return true;
}

} // namespace

bool RenderSettingsOf(const JobOptionSource &source, engine::RenderSettings *settings,
                      std::string *error) {
  engine::RenderSettings s;
  if (!ReadOptions(source, kRenderOptions, nullptr, &s, error))
    return false;
  *settings = s;
  return true;
}

bool JobOptionsOf(const JobOptionSource &source, host::JobOptions *job, std::string *error) {
  host::JobOptions o;
  if (!ReadOptions(source, kJobOptions, &o, nullptr, error))
    return false;
  *job = o;
  return true;
}

} // namespace inkband::filter

#pragma GCC diagnostic pop

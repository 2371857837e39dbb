// The three front ends take the same choices for every option of the
// job-option table: each choice of the generated PPD, read by the CUPS
// filter, and the same value spelled for the command line and for IPP, read
// by the CLI's parser and the printer application's, come to one typed
// value; and all three refuse the same values.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/colour_options.h"
#include "colour_profile.h"
#include "filter_options.h"
#include "host/job_option_table.h"
#include "inkband/inkband_config.h"
#include "job_settings.h"

namespace {

namespace host = inkband::host;
namespace engine = inkband::engine;
namespace papp = inkband::papp;
using host::FrontEnd;
using host::JobOptionEntry;
using host::JobOptionId;

// The typed value a front end's records hold for an option.
long ValueIn(JobOptionId id, const host::JobOptions &job, const engine::RenderSettings &render,
             const engine::ColourOptions &colour) {
  switch (id) {
  case JobOptionId::Quality:
    return job.qualityCode;
  case JobOptionId::Media:
    return job.mediaCode;
  case JobOptionId::Halftone:
    return static_cast<long>(render.method);
  case JobOptionId::Intent:
    return static_cast<long>(colour.intent);
  case JobOptionId::Threads:
    return render.threads;
  case JobOptionId::BandHeight:
    return job.bandHeight;
  case JobOptionId::PageEnd:
    return static_cast<long>(job.protocol);
  case JobOptionId::PlaneSet:
    return job.altPlanes ? 1 : 0;
  case JobOptionId::FourPlane:
    return job.fourPlane ? 1 : 0;
  case JobOptionId::Mode:
    return job.mode;
  case JobOptionId::FeedMode:
    return job.feedMode;
  default:
    return -1;
  }
}

// Options whose value the front ends' records hold (the profiles and the
// colour mode are checked at the parser).
bool Readable(JobOptionId id) {
  return id != JobOptionId::IccProfile && id != JobOptionId::InputProfile &&
         id != JobOptionId::ColourMode;
}

// The CLI: false when it refuses the text.
bool Cli(const JobOptionEntry &e, const std::string &text, long *value) {
  std::vector<std::string> args = {e.cliFlag};
  if (e.cliTakesValue)
    args.push_back(text);
  if (e.id == JobOptionId::Intent)
    args.insert(args.begin(), {"--icc", "printer.icc"});
  std::vector<inkband::cli::OptionSpec> specs = inkband::cli::JobOptionSpecs();
  for (auto &s : inkband::cli::RenderOptionSpecs())
    specs.push_back(s);
  for (auto &s : inkband::cli::ColourOptionSpecs(true))
    specs.push_back(s);
  inkband::cli::ParsedArgs parsed;
  std::string error;
  host::JobOptions job;
  engine::RenderSettings render;
  engine::ColourOptions colour;
  if (!inkband::cli::ParseArgs(args, specs, &parsed, &error) ||
      !inkband::cli::JobOptionsFrom(parsed, &job, &error) ||
      !inkband::cli::RenderSettingsFrom(parsed, &render, &error) ||
      !inkband::cli::ColourOptionsFrom(parsed, &colour, &error))
    return false;
  *value = ValueIn(e.id, job, render, colour);
  return true;
}

// The CUPS filter, the value given as a job option.
bool Cups(const JobOptionEntry &e, const std::string &text, long *value) {
  cups_option_t *options = nullptr;
  const int n = cupsAddOption(e.ppdKeyword, text.c_str(), 0, &options);
  const inkband::filter::JobOptionSource source{n, options, nullptr};
  host::JobOptions job;
  engine::RenderSettings render;
  engine::ColourOptions colour;
  std::string error;
  const bool ok = inkband::filter::JobOptionsOf(source, &job, &error) &&
                  inkband::filter::RenderSettingsOf(source, &render, &error) &&
                  inkband::filter::ColourOptionsOf(source, &colour, &error);
  cupsFreeOptions(n, options);
  if (ok)
    *value = ValueIn(e.id, job, render, colour);
  return ok;
}

// The printer application's reading of a job's vendor value, with the value
// among the -supported ones so that its parser decides.
bool Ipp(const JobOptionEntry &e, const std::string &text, long *value) {
  papp::VendorOption option = papp::FromTable(e.id);
  option.values.push_back(text);
  cups_option_t *vendor = nullptr;
  const int n = cupsAddOption(e.ippAttribute, text.c_str(), 0, &vendor);
  papp::JobRequest request;
  request.numVendor = n;
  request.vendor = vendor;
  host::OptionValue parsed;
  std::string error;
  const bool ok = papp::ChosenOption({option}, e.id, request, &parsed, &error);
  cupsFreeOptions(n, vendor);
  if (ok)
    *value = parsed.value;
  return ok;
}

bool Parses(const JobOptionEntry &e, FrontEnd frontEnd, const std::string &text, long *value) {
  host::OptionValue parsed;
  std::string error;
  if (!host::ParseJobOption(e, frontEnd, text, &parsed, &error))
    return false;
  *value = parsed.value;
  return true;
}

// The choices of each option block of the generated PPD: keyword to the
// choices' spellings.
std::map<std::string, std::vector<std::string>> PpdChoices() {
  std::ifstream in(INKBAND_PPD_PATH);
  std::map<std::string, std::vector<std::string>> choices;
  std::string open;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("*OpenUI *", 0) == 0) {
      open = line.substr(9, line.find('/') - 9);
      choices[open];
    } else if (line.rfind("*CloseUI:", 0) == 0) {
      open.clear();
    } else if (!open.empty() && line.rfind("*" + open + " ", 0) == 0) {
      const size_t at = open.size() + 2;
      choices[open].push_back(line.substr(at, line.find('/') - at));
    }
  }
  return choices;
}

TEST(JobOptionTable, EveryIdHasOneEntry) {
  std::map<JobOptionId, int> seen;
  for (const JobOptionEntry &e : host::JobOptionTable())
    ++seen[e.id];
  EXPECT_EQ(seen.size(), 14u);
  for (const auto &[id, count] : seen)
    EXPECT_EQ(count, 1);
  // The filter's default quality is the contract's normal.
  EXPECT_STREQ(InkbandQualityName(InkbandQualityClassOf(
                   static_cast<int16_t>(host::JobOption(JobOptionId::Quality).cupsDefault))),
               "normal");
}

TEST(JobOptionTable, ThePpdsChoicesAreTakenAlikeByEveryFrontEnd) {
  const auto ppd = PpdChoices();
  ASSERT_FALSE(ppd.empty()) << INKBAND_PPD_PATH;
  for (const JobOptionEntry &e : host::JobOptionTable()) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.ppdKeyword, nullptr);
    const auto found = ppd.find(e.ppdKeyword);
    ASSERT_NE(found, ppd.end()) << e.ppdKeyword << " is not in the PPD";
    ASSERT_FALSE(found->second.empty());
    for (const std::string &choice : found->second) {
      SCOPED_TRACE(choice);
      long value = 0;
      ASSERT_TRUE(Parses(e, FrontEnd::Cups, choice, &value));
      long read = 0;
      if (Readable(e.id)) {
        ASSERT_TRUE(Cups(e, choice, &read));
        EXPECT_EQ(read, value) << "the filter";
      }
      const std::string cli = host::SpellingOf(e, FrontEnd::Cli, value);
      if (e.cliFlag && Readable(e.id) && (!cli.empty() || !e.cliTakesValue) &&
          (e.cliTakesValue ? true : value == e.flagValue)) {
        ASSERT_TRUE(Cli(e, cli, &read)) << cli;
        EXPECT_EQ(read, value) << "the CLI, " << cli;
      }
      const std::string ipp = host::SpellingOf(e, FrontEnd::Ipp, value);
      if (e.ippAttribute && !e.ippStandard && !ipp.empty()) {
        ASSERT_TRUE(Ipp(e, ipp, &read)) << ipp;
        EXPECT_EQ(read, value) << "IPP, " << ipp;
      }
      if (e.ippStandard && !ipp.empty()) {
        ASSERT_TRUE(Parses(e, FrontEnd::Ipp, ipp, &read));
        EXPECT_EQ(read, value);
      }
    }
    // And every value IPP offers is one the PPD has a choice for, or the
    // IPP-only automatic choices.
    for (const host::SpelledChoice &c : host::OfferedChoices(e, FrontEnd::Ipp)) {
      const std::string spelled = host::SpellingOf(e, FrontEnd::Cups, c.value);
      if (spelled.empty())
        continue; // "auto" quality, IPP's colour mode auto
      if (e.id == JobOptionId::Media &&
          std::find(found->second.begin(), found->second.end(), spelled) == found->second.end())
        continue; // media without configurations, which no model offers either
      EXPECT_NE(std::find(found->second.begin(), found->second.end(), spelled), found->second.end())
          << c.spelling << " has no PPD choice";
    }
  }
}

TEST(JobOptionTable, EveryFrontEndRefusesTheSameValues) {
  for (const JobOptionEntry &e : host::JobOptionTable()) {
    SCOPED_TRACE(e.name);
    std::vector<std::string> bad = {"", "no-such-value", "99999999999999999999"};
    if (e.source == host::ValueSource::Numbers)
      for (const long n : {e.min - 1, e.max + 1})
        bad.push_back(std::to_string(n));
    if (e.source == host::ValueSource::Numbers || e.source == host::ValueSource::Media ||
        e.source == host::ValueSource::Quality)
      for (const char *text : {"4x", " 4", "0x10"})
        bad.emplace_back(text);
    if (e.source == host::ValueSource::Media || e.source == host::ValueSource::Quality)
      for (const char *text : {"40000", "-40000"})
        bad.emplace_back(text);
    if (e.source == host::ValueSource::ProfileName)
      bad = {""}; // any other text names a profile
    for (const std::string &text : bad) {
      SCOPED_TRACE("'" + text + "'");
      long ignored = 0;
      for (const FrontEnd frontEnd : {FrontEnd::Cli, FrontEnd::Cups, FrontEnd::Ipp})
        EXPECT_FALSE(Parses(e, frontEnd, text, &ignored));
      if (Readable(e.id)) {
        EXPECT_FALSE(Cups(e, text, &ignored));
        if (e.cliFlag && e.cliTakesValue) {
          EXPECT_FALSE(Cli(e, text, &ignored));
        }
      }
      if (e.ippAttribute && !e.ippStandard) {
        EXPECT_FALSE(Ipp(e, text, &ignored));
      }
    }
  }
}

TEST(JobOptionTable, EveryFrontEndTakesTheOthersSpellings) {
  // Old spellings users' scripts rely on, and each front end's spelling in
  // the others: one value wherever it is read.
  struct Case {
    JobOptionId id;
    const char *text;
    long value;
  };
  const Case cases[] = {
      {JobOptionId::PageEnd, "FormFeed", 1},
      {JobOptionId::PageEnd, "form-feed", 1},
      {JobOptionId::PageEnd, "second", 1},
      {JobOptionId::PageEnd, "2", 1},
      {JobOptionId::BandHeight, "rows-8", 8},
      {JobOptionId::BandHeight, "8", 8},
      {JobOptionId::Threads, "threads-4", 4},
      {JobOptionId::Threads, "4", 4},
      {JobOptionId::Threads, "Auto", 0},
      {JobOptionId::Threads, "auto", 0},
      {JobOptionId::Halftone, "BlueNoise", 0},
      {JobOptionId::Halftone, "blue-noise", 0},
      {JobOptionId::Intent, "Relative-No-BPC",
       static_cast<long>(engine::RenderingIntent::RelativeNoBpc)},
      {JobOptionId::Intent, "relative-colorimetric",
       static_cast<long>(engine::RenderingIntent::Relative)},
  };
  for (const Case &c : cases) {
    const JobOptionEntry &e = host::JobOption(c.id);
    SCOPED_TRACE(std::string(e.name) + "=" + c.text);
    long value = -1;
    ASSERT_TRUE(Cli(e, c.text, &value));
    EXPECT_EQ(value, c.value);
    ASSERT_TRUE(Cups(e, c.text, &value));
    EXPECT_EQ(value, c.value);
    if (e.ippAttribute) {
      ASSERT_TRUE(Ipp(e, c.text, &value));
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(JobOptionTable, OnlyTheFilterPassesUnlistedCodesOn) {
  // The filter has always handed a code over as it is (the module treats
  // codes it does not list as its "any other" class); the CLI refuses them
  // as typos, and IPP offers names only.
  const JobOptionEntry &media = host::JobOption(JobOptionId::Media);
  long value = 0;
  EXPECT_TRUE(Cups(media, "3", &value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(Cli(media, "3", &value));
  EXPECT_FALSE(Ipp(media, "3", &value));
  EXPECT_TRUE(Cli(media, "plain", &value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(Cups(media, "plain", &value));
  EXPECT_EQ(value, 0);
}

TEST(JobOptionTable, WebLabelsNameEveryVendorAttributeAndValue) {
  const papp::DriverModel &model = papp::DriverModels()[0];
  const std::string strings = papp::VendorLabels(papp::VendorOptionsOf(model));
  EXPECT_NE(strings.find("\"inkband-band-height\" = \"Band height\";"), std::string::npos);
  EXPECT_NE(strings.find("\"inkband-band-height.rows-8\" = \"8 rows\";"), std::string::npos);
  EXPECT_NE(strings.find("\"inkband-render-threads.threads-4\" = \"4 threads\";"),
            std::string::npos);
  EXPECT_NE(strings.find("\"inkband-halftone.blue-noise\" = \"Blue-noise mask (fastest)\";"),
            std::string::npos);
  for (const papp::VendorOption &option : papp::VendorOptionsOf(model)) {
    EXPECT_NE(strings.find("\"" + std::string(option.name) + "\" = "), std::string::npos)
        << option.name;
    for (const std::string &v : option.values)
      EXPECT_NE(strings.find("\"" + std::string(option.name) + "." + v + "\" = "),
                std::string::npos)
          << option.name << "." << v;
  }
}

} // namespace

namespace {

// CUPS 2.4.2's driverless PPD names a media-type choice by capitalising its
// first letter and each letter after a '-' (dropping the '-'), and maps the
// choice back to a keyword by the reverse (ppd-cache.c, pwg_ppdize_name and
// pwg_unppdize_name) unless the name starts like a standard type's.
std::string PpdNameOf(const std::string &keyword) {
  std::string name(1, static_cast<char>(std::toupper(static_cast<unsigned char>(keyword[0]))));
  for (size_t i = 1; i < keyword.size(); ++i)
    if (keyword[i] == '-' && i + 1 < keyword.size() &&
        std::isalnum(static_cast<unsigned char>(keyword[i + 1])))
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(keyword[++i])));
    else
      name += keyword[i];
  return name;
}

} // namespace

TEST(JobOptionTable, EveryMediaIsAMediaTypeThatRoundTrips) {
  std::vector<std::string> seen;
  for (int c = 0; c < INKBAND_MEDIA_CLASS_COUNT; ++c) {
    const long code = InkbandMediaCodeOf(c);
    const std::string type = host::MediaTypeOf(code);
    ASSERT_FALSE(type.empty()) << code;
    EXPECT_EQ(type.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-"), std::string::npos)
        << type;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), type), 0) << type;
    seen.push_back(type);
    long back = -1;
    ASSERT_TRUE(host::MediaCodeOfType(type, &back)) << type;
    EXPECT_EQ(back, code);
    const std::string label = host::MediaTypeLabel(code);
    EXPECT_FALSE(label.empty());
    EXPECT_EQ(label.find(type), std::string::npos) << label;
    // The PPD's choice name must not read as one of CUPS's standard types.
    const std::string ppd = PpdNameOf(type);
    for (const char *standard :
         {"Auto", "Any", "Default", "Card", "Env", "Gloss", "HighGloss", "Matte", "Plain", "Coated",
          "Inkjet", "Letterhead", "Preprint", "Recycled", "Transparen"}) {
      if (type != "stationery") {
        EXPECT_NE(ppd.rfind(standard, 0), 0u) << ppd;
      }
    }
  }
  EXPECT_EQ(host::MediaTypeOf(0), "stationery");
  EXPECT_EQ(host::MediaTypeLabel(28), "Media 28");
  long code = -1;
  for (const char *bad : {"", "plain", "media-28", "org.inkband.", "org.inkband.media-2",
                          "STATIONERY", "stationery "})
    EXPECT_FALSE(host::MediaCodeOfType(bad, &code)) << bad;
  EXPECT_EQ(host::MediaTypeOf(3), ""); // a code of the "any other" class
}

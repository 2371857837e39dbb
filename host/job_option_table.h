// The job options of the three front ends (the inkband command, the CUPS
// filter with its PPD, the printer application over IPP) in one table: what
// each option is called in each, which values it takes in each front end's
// spelling, what a person reads for it, its default, and one parser from
// any of those spellings to the one typed value the job is made from. The
// CLI's help and parsing, the PPD's option groups and the printer's vendor
// attributes and web labels are all made from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render_settings.h"
#include "host/job_options.h"

namespace inkband::host {

enum class JobOptionId {
  Quality,      // qualityCode (kAutoQuality: the job's print-quality decides)
  Media,        // mediaCode
  Halftone,     // engine::HalftoneMethod
  Intent,       // engine::RenderingIntent
  IccProfile,   // kProfileNone, kProfileAuto, kProfileNamed (with the name)
  InputProfile, // kProfileNone, kProfileNamed: the profile of CMYK input
  ColourMode,   // ColourMode
  Threads,      // 0: every processor; else a count
  BandHeight,   // rows per band: 16 or 8
  PageEnd,      // host::Protocol
  PlaneSet,     // 0 full, 1 reduced (altPlanes)
  FourPlane,    // 0 or 1 (fourPlane)
  Mode,         // the mode argument of job setup
  FeedMode,     // feedMode
};

// The front end whose spelling is read.
enum class FrontEnd { Cli, Cups, Ipp };

// A user setting, or one for developers of the printer (band height, page
// end and other module parameters, threads).
enum class Audience { User, Advanced };

enum class ColourMode { Auto, Colour, Monochrome };

inline constexpr long kAutoQuality = 1 << 20; // outside every quality code
inline constexpr long kProfileNone = 0;
inline constexpr long kProfileAuto = 1;  // the queue's own profile (the PPD's)
inline constexpr long kProfileNamed = 2; // a profile by file name

// One value and how each front end spells it; null: that front end does not
// offer it. Matching ignores case; `also` are further spellings every front
// end that offers the value takes (older ones users' scripts rely on).
struct OptionChoice {
  long value;
  const char *cli;
  const char *ppd;
  const char *ipp;
  const char *label; // what a person reads
  const char *also[3] = {nullptr, nullptr, nullptr};
};

// Where the values beyond the named choices come from.
enum class ValueSource {
  Choices,    // the choices alone
  Numbers,    // the choices, and whole numbers from min to max
  Media,      // the configuration contract's media names and codes
  Quality,    // the contract's quality names and codes
  ProfileName // the choices, and any other text as a profile's name
};

struct JobOptionEntry {
  JobOptionId id;
  const char *name;  // "band-height"
  const char *label; // "Band height"
  Audience audience;
  // The command line: the flag (null: none), the values as its help shows
  // them, and the help's description. A flag without a value sets flagValue.
  const char *cliFlag;
  const char *cliValues;
  const char *cliHelp;
  bool cliTakesValue;
  long flagValue;
  // The PPD's keyword (null: none) and the IPP attribute (null: none).
  // ippStandard: an attribute of IPP itself, which PAPPL handles.
  const char *ppdKeyword;
  const char *ippAttribute;
  bool ippStandard;
  ValueSource source;
  std::span<const OptionChoice> choices;
  long min = 0, max = -1;             // Numbers
  const char *ippPrefix = nullptr;    // Numbers in IPP: prefix + decimal ("threads-4")
  std::span<const long> offered = {}; // Numbers the PPD and IPP list as choices
  const char *unit = nullptr;         // Numbers' labels: "4 threads", "1 thread"
  // Defaults: the same for every front end unless the entry says otherwise.
  long cliDefault = 0, cupsDefault = 0, ippDefault = 0;
};

[[nodiscard]] std::span<const JobOptionEntry> JobOptionTable();
[[nodiscard]] const JobOptionEntry &JobOption(JobOptionId id);
// Null for a name, flag, keyword or attribute the table does not have.
[[nodiscard]] const JobOptionEntry *JobOptionByIpp(std::string_view attribute);

struct OptionValue {
  long value = 0;
  std::string name; // IccProfile kProfileNamed: the profile's name
};

// One option's text as the front end spells it, to its typed value; false
// with *error naming the option (in that front end's spelling) and what it
// takes. The CUPS filter alone takes media and quality codes the contract
// does not list (the module treats them as its "any other" class); the CLI
// refuses them as typos.
[[nodiscard]] bool ParseJobOption(const JobOptionEntry &entry, FrontEnd frontEnd,
                                  std::string_view text, OptionValue *value, std::string *error);

// The option's default in that front end.
[[nodiscard]] long DefaultOf(const JobOptionEntry &entry, FrontEnd frontEnd);

// A value as the front end spells it ("rows-8", "FormFeed", "8"); empty when
// it has no spelling there.
[[nodiscard]] std::string SpellingOf(const JobOptionEntry &entry, FrontEnd frontEnd, long value);
// What a person reads for a value ("8 rows", "4 threads").
[[nodiscard]] std::string LabelOf(const JobOptionEntry &entry, long value);

struct SpelledChoice {
  long value;
  std::string spelling; // in the front end's spelling
  std::string label;
};
// The values the front end offers as choices (the PPD's choices, the IPP
// -supported list before the printer's model narrows it), in table order:
// named choices, then offered numbers, or the contract's media or qualities.
[[nodiscard]] std::vector<SpelledChoice> OfferedChoices(const JobOptionEntry &entry,
                                                        FrontEnd frontEnd);

// The option's name in the front end: "--band-height", "InkbandBandHeight",
// "inkband-band-height".
[[nodiscard]] std::string OptionNameIn(const JobOptionEntry &entry, FrontEnd frontEnd);

// The media as IPP's media-type, the media-col member that clients and
// CUPS's driverless PPD (its MediaType choices) offer: plain paper is
// "stationery"; the module's other media have no standard meaning and take
// keywords of this application's own, "org.inkband.<contract name>". Empty
// for a code whose class the contract does not name.
[[nodiscard]] std::string MediaTypeOf(long mediaCode);
// A client's media-type to the media code; false for any other text.
[[nodiscard]] bool MediaCodeOfType(std::string_view keyword, long *mediaCode);
// What a person reads for the media type ("Plain paper", "Media 28").
[[nodiscard]] std::string MediaTypeLabel(long mediaCode);

// Sets the field of *job or *render (either may be null) that the option
// stands for. Colour options, and a quality of kAutoQuality, are the front
// ends' to apply.
void ApplyJobOption(JobOptionId id, long value, JobOptions *job, engine::RenderSettings *render);

} // namespace inkband::host

// The job-option table and its one parser.
#include "host/job_option_table.h"

#include <strings.h>

#include <charconv>

#include "engine/colour_management.h"
#include "engine/render_settings.h"
#include "host/job_options.h"
#include "inkband/inkband.h"
#include "inkband/inkband_config.h"

namespace inkband::host {
namespace {

using engine::HalftoneMethod;
using engine::RenderingIntent;

// Describes the job options in one table and converts their values between text and a long for
// three front ends: the command line, CUPS and IPP. ParseJobOption reads a value, SpellingOf
// writes one back, and OfferedChoices lists what a front end can present. All three rely on one
// convention: a null spelling means that the front end does not offer that choice. Media and
// quality take their names from the configuration contract instead of the table. ApplyJobOption
// finally stores a parsed value in the job's options or the render settings.
constexpr long V(HalftoneMethod m) { return static_cast<long>(m); }
constexpr long V(RenderingIntent i) { return static_cast<long>(i); }
constexpr long V(Protocol p) { return static_cast<long>(p); }
constexpr long V(ColourMode c) { return static_cast<long>(c); }

// Only IPP has a spelling for "auto"; the command line and CUPS do not accept it. The real
// qualities are added from the contract by OfferedChoices.
constexpr OptionChoice kQualityChoices[] = {
    {kAutoQuality, nullptr, nullptr, "auto", "Automatic (follows the print quality)"},
};

// The columns are the value, the command line, PPD and IPP spellings, and the label. A list in
// braces after the label holds further spellings that are accepted as input but not written out.
constexpr OptionChoice kHalftoneChoices[] = {
    {V(HalftoneMethod::RasterDiffusion), "raster-diffusion", "RasterDiffusion", "raster-diffusion",
     "Error diffusion down the whole page"},
    {V(HalftoneMethod::BandedDiffusion), "banded-diffusion", "BandedDiffusion", "banded-diffusion",
     "Error diffusion in bands (seams show in flat tints)"},
    {V(HalftoneMethod::BlueNoise), "blue-noise", "BlueNoise", "blue-noise",
     "Blue-noise mask (fastest)"},
    {V(HalftoneMethod::ErrorDiffusion), "error-diffusion", "ErrorDiffusion", "error-diffusion",
     "Plain error diffusion (Floyd-Steinberg)"},
};

constexpr OptionChoice kIntentChoices[] = {
    {V(RenderingIntent::Perceptual), "perceptual", "Perceptual", "perceptual", "Perceptual"},
    {V(RenderingIntent::Relative),
     "relative",
     "Relative",
     "relative",
     "Relative colorimetric with black point compensation",
     {"relative-colorimetric"}},
    {V(RenderingIntent::RelativeNoBpc), "relative-no-bpc", "Relative-No-BPC", "relative-no-bpc",
     "Relative colorimetric without black point compensation"},
    {V(RenderingIntent::Saturation), "saturation", "Saturation", "saturation", "Saturation"},
    {V(RenderingIntent::Absolute),
     "absolute",
     "Absolute",
     "absolute",
     "Absolute colorimetric",
     {"absolute-colorimetric"}},
};

// The command line names a profile file; "none" there would be a file.
constexpr OptionChoice kIccProfileChoices[] = {
    {kProfileAuto, nullptr, "Auto", nullptr, "The queue's ICC profile, if any"},
    {kProfileNone, nullptr, "None", "none", "Built-in separation"},
};

// Only CUPS can spell this choice, so on the command line "None" is taken as a profile's name.
constexpr OptionChoice kInputProfileChoices[] = {
    {kProfileNone, nullptr, "None", nullptr, "CMYK as the printer's inks"},
};

// The PPD's colour models are the rasters CUPS renders (ppd_generator.cpp);
// IPP's print-color-mode is PAPPL's.
constexpr OptionChoice kColourModeChoices[] = {
    {V(ColourMode::Colour), nullptr, "CMYK", "color", "Color (CMYK)"},
    {V(ColourMode::Colour), nullptr, "RGB", nullptr, "Color (RGB)"},
    {V(ColourMode::Colour), nullptr, "sRGB", nullptr, "Color (sRGB)"},
    {V(ColourMode::Monochrome), nullptr, "Gray", "monochrome", "Grayscale"},
    {V(ColourMode::Monochrome), nullptr, "Black", nullptr, "Black ink"},
    {V(ColourMode::Monochrome), nullptr, "Mono", nullptr, "Black ink, 1 bit"},
    {V(ColourMode::Auto), nullptr, nullptr, "auto", "Automatic"},
};

// The value 0 lies outside the entry's range of 1 to 256, so it cannot clash with a real count,
// and a typed "0" is refused.
constexpr OptionChoice kThreadChoices[] = {
    {0, "auto", "Auto", "auto", "All processors"},
};
// Counts to present in a menu; parsing still takes any count from 1 to 256.
constexpr long kOfferedThreads[] = {1, 2, 4, 8, 16};

// IPP writes "rows-8" but also reads a plain "8", since Matches looks at every column.
constexpr OptionChoice kBandHeightChoices[] = {
    {8, "8", "8", "rows-8", "8 rows"},
    {16, "16", "16", "rows-16", "16 rows"},
};

constexpr OptionChoice kPageEndChoices[] = {
    {V(Protocol::First), "first", "Flush", "flush", "Flush per page", {"1"}},
    {V(Protocol::Second),
     "second",
     "FormFeed",
     "form-feed",
     "Form feed per page (8-row bands)",
     {"2"}},
};

// The command line column is null because --alt-planes takes no value; the entry's flagValue of 1
// stands for its presence.
constexpr OptionChoice kPlaneSetChoices[] = {
    {0, nullptr, "Full", "full", "Full plane set", {"0"}},
    {1, nullptr, "Reduced", "reduced", "Reduced plane set", {"1"}},
};

// The extra spellings are the usual ways to write a boolean, so "yes", "on" and "1" all give 1.
constexpr OptionChoice kFourPlaneChoices[] = {
    {0, nullptr, "False", nullptr, "Off", {"no", "off", "0"}},
    {1, nullptr, "True", nullptr, "On", {"yes", "on", "1"}},
};

constexpr OptionChoice kModeChoices[] = {
    {INKBAND_MODE_FIRST, "239", "239", nullptr, "Mode 239"},
    {INKBAND_MODE_SECOND, "240", "240", nullptr, "Mode 240"},
};

// These are the values to present. The entry's source is Numbers, so other values from 0 to 65535
// parse as well.
constexpr OptionChoice kFeedChoices[] = {
    {0, "0", "0", nullptr, "Feed byte 0"},
    {1, "1", "1", nullptr, "Feed byte 1"},
    {2, "2", "2", nullptr, "Feed byte 3"},
    {10, "10", "10", nullptr, "No feed command"},
};

constexpr long kNormalQuality = 10; // the filter's default, its PPD's too
// Stops the build if the contract's number of quality classes changes.
static_assert(INKBAND_QUALITY_CLASS_COUNT == 5);

// clang-format off
constexpr JobOptionEntry kTable[] = {
    {.id = JobOptionId::Quality, .name = "quality", .label = "Quality code",
     .audience = Audience::User,
     .cliFlag = "--quality", .cliValues = "NAME|CODE",
     .cliHelp = "quality by name or code, e.g. photo (0), draft (20)",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandQuality", .ippAttribute = "inkband-quality", .ippStandard = false,
     .source = ValueSource::Quality, .choices = kQualityChoices,
     .cliDefault = 0, .cupsDefault = kNormalQuality, .ippDefault = kAutoQuality},
    {.id = JobOptionId::Media, .name = "media", .label = "Media code",
     .audience = Audience::User,
     .cliFlag = "--media", .cliValues = "NAME|CODE",
     .cliHelp = "media by name or code, e.g. plain (0) or media-28",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandMedia", .ippAttribute = "inkband-media", .ippStandard = false,
     .source = ValueSource::Media, .choices = {}},
    {.id = JobOptionId::Halftone, .name = "halftone", .label = "Halftoning",
     .audience = Audience::User,
     .cliFlag = "--halftone",
     .cliValues = "raster-diffusion|banded-diffusion|blue-noise|error-diffusion",
     .cliHelp = "error diffusion down the whole page, the same in bands and strips (seams "
                "show in flat tints), the blue-noise mask (fastest, weaker on photographs), "
                "or plain Floyd-Steinberg",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandHalftone", .ippAttribute = "inkband-halftone", .ippStandard = false,
     .source = ValueSource::Choices, .choices = kHalftoneChoices,
     .cliDefault = V(HalftoneMethod::RasterDiffusion),
     .cupsDefault = V(HalftoneMethod::RasterDiffusion),
     .ippDefault = V(HalftoneMethod::RasterDiffusion)},
    {.id = JobOptionId::Intent, .name = "rendering-intent", .label = "Rendering intent",
     .audience = Audience::User,
     .cliFlag = "--intent", .cliValues = "NAME",
     .cliHelp = "perceptual, relative (with black point compensation), relative-no-bpc, "
                "saturation, absolute",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandRenderingIntent", .ippAttribute = "inkband-rendering-intent",
     .ippStandard = false, .source = ValueSource::Choices, .choices = kIntentChoices},
    {.id = JobOptionId::IccProfile, .name = "icc-profile", .label = "Colour profile",
     .audience = Audience::User,
     .cliFlag = "--icc", .cliValues = "PROFILE",
     .cliHelp = "colour-manage through the printer's ICC profile",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandColorProfile", .ippAttribute = "inkband-icc-profile",
     .ippStandard = false, .source = ValueSource::ProfileName, .choices = kIccProfileChoices,
     .cliDefault = kProfileNone, .cupsDefault = kProfileAuto, .ippDefault = kProfileNone},
    {.id = JobOptionId::InputProfile, .name = "input-profile", .label = "CMYK input profile",
     .audience = Audience::User,
     .cliFlag = "--input-icc", .cliValues = "PROFILE",
     .cliHelp = "the profile of images that embed none",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandInputProfile", .ippAttribute = nullptr, .ippStandard = false,
     .source = ValueSource::ProfileName, .choices = kInputProfileChoices},
    {.id = JobOptionId::ColourMode, .name = "colour-mode", .label = "Color mode",
     .audience = Audience::User,
     .cliFlag = nullptr, .cliValues = nullptr, .cliHelp = nullptr,
     .cliTakesValue = false, .flagValue = 0,
     .ppdKeyword = "ColorModel", .ippAttribute = "print-color-mode", .ippStandard = true,
     .source = ValueSource::Choices, .choices = kColourModeChoices,
     .cliDefault = V(ColourMode::Colour), .cupsDefault = V(ColourMode::Colour),
     .ippDefault = V(ColourMode::Colour)},
    {.id = JobOptionId::Threads, .name = "render-threads", .label = "Rendering threads",
     .audience = Audience::Advanced,
     .cliFlag = "--threads", .cliValues = "N|auto",
     .cliHelp = "threads rendering each page, 1 to 256 (auto: every processor this process "
                "may use)",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandThreads", .ippAttribute = "inkband-render-threads",
     .ippStandard = false, .source = ValueSource::Numbers, .choices = kThreadChoices,
     .min = 1, .max = 256, .ippPrefix = "threads-", .offered = kOfferedThreads,
     .unit = "thread"},
    {.id = JobOptionId::BandHeight, .name = "band-height", .label = "Band height",
     .audience = Audience::Advanced,
     .cliFlag = "--band-height", .cliValues = "8|16", .cliHelp = "rows per band",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandBandHeight", .ippAttribute = "inkband-band-height",
     .ippStandard = false, .source = ValueSource::Choices, .choices = kBandHeightChoices,
     .cliDefault = 16, .cupsDefault = 16, .ippDefault = 16},
    {.id = JobOptionId::PageEnd, .name = "page-end", .label = "Page end",
     .audience = Audience::Advanced,
     .cliFlag = "--protocol", .cliValues = "first|second",
     .cliHelp = "call order; second ends pages by form feed and always uses bands of 8 rows; "
                "its pages carry the same bytes as the first protocol's with bands of 8 rows",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandPageEnd", .ippAttribute = "inkband-page-end", .ippStandard = false,
     .source = ValueSource::Choices, .choices = kPageEndChoices},
    {.id = JobOptionId::PlaneSet, .name = "plane-set", .label = "Plane set",
     .audience = Audience::Advanced,
     .cliFlag = "--alt-planes", .cliValues = nullptr,
     .cliHelp = "use the configuration's alternative (reduced) plane set",
     .cliTakesValue = false, .flagValue = 1,
     .ppdKeyword = "InkbandPlaneSet", .ippAttribute = "inkband-plane-set", .ippStandard = false,
     .source = ValueSource::Choices, .choices = kPlaneSetChoices},
    {.id = JobOptionId::FourPlane, .name = "four-plane", .label = "Four six-level planes",
     .audience = Audience::Advanced,
     .cliFlag = "--four-plane", .cliValues = nullptr,
     .cliHelp = "four six-level planes (media plain, quality photo)",
     .cliTakesValue = false, .flagValue = 1,
     .ppdKeyword = "InkbandFourPlane", .ippAttribute = nullptr, .ippStandard = false,
     .source = ValueSource::Choices, .choices = kFourPlaneChoices},
    {.id = JobOptionId::Mode, .name = "mode", .label = "Plane table",
     .audience = Audience::Advanced,
     .cliFlag = "--mode", .cliValues = "239|240",
     .cliHelp = "job mode; for the job configurations the printer has, 240 gives the same "
                "bytes as 239",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandMode", .ippAttribute = nullptr, .ippStandard = false,
     .source = ValueSource::Choices, .choices = kModeChoices,
     .cliDefault = INKBAND_MODE_FIRST, .cupsDefault = INKBAND_MODE_FIRST,
     .ippDefault = INKBAND_MODE_FIRST},
    {.id = JobOptionId::FeedMode, .name = "feed-mode", .label = "Feed command",
     .audience = Audience::Advanced,
     .cliFlag = "--feed-mode", .cliValues = "N",
     .cliHelp = "feed mode of each page: 1, 2, 10 (none) or other",
     .cliTakesValue = true, .flagValue = 0,
     .ppdKeyword = "InkbandFeed", .ippAttribute = nullptr, .ippStandard = false,
     .source = ValueSource::Numbers, .choices = kFeedChoices, .min = 0, .max = 65535},
};
// clang-format on

bool Same(std::string_view a, const char *b) {
  // The lengths are compared first, as the view need not end in a null byte and a mere prefix must
  // not match: "rel" is not "relative". A null spelling matches nothing. Case is ignored.
  return b && a.size() == std::char_traits<char>::length(b) &&
         strncasecmp(a.data(), b, a.size()) == 0;
}

// Null means that this front end does not offer the choice; callers test for it before using the
// text.
const char *Column(const OptionChoice &c, FrontEnd frontEnd) {
  switch (frontEnd) {
  case FrontEnd::Cli:
    return c.cli;
  case FrontEnd::Cups:
    return c.ppd;
  case FrontEnd::Ipp:
    return c.ipp;
  }
  return nullptr;
}

// Looks at all spellings whichever front end is asking, so the command line also takes the PPD's
// "BlueNoise". Whether that front end offers the choice at all is for the caller to check through
// Column.
bool Matches(const OptionChoice &c, std::string_view text) {
  if (Same(text, c.cli) || Same(text, c.ppd) || Same(text, c.ipp))
    return true;
  for (const char *also : c.also)
    if (Same(text, also))
      return true;
  return false;
}

// The number must fill the whole text: from_chars skips no spaces and takes no plus sign, and "8x"
// fails because ptr stops before end. Overflow is reported in ec. The limits are inclusive, and
// *value is left alone on failure.
bool WholeNumber(std::string_view text, long min, long max, long *value) {
  if (text.empty())
    return false;
  long v = 0;
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc{} || ptr != end || v < min || v > max)
    return false;
  *value = v;
  return true;
}

// A value may be any bytes, of any length: shown printable and cut short.
std::string Printable(std::string_view text) {
  // Counted in bytes: 65 bytes show as 64 and "...". A character outside ASCII becomes one
  // question mark for each of its bytes.
  constexpr size_t kShown = 64;
  std::string shown;
  for (const char c : text.substr(0, kShown))
    shown +=
        static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f ? c : '?';
  return shown + (text.size() > kShown ? "..." : "");
}

// "plain (0), media-28 (28), ..." or "photo (0), fine (5), ...".
std::string ContractNames(const char *(*name)(int), int16_t (*code)(int), int count) {
  std::string list;
  for (int c = 0; c < count; ++c)
    list += std::string(c ? ", " : "") + name(c) + " (" + std::to_string(code(c)) + ")";
  return list;
}

// Two words give "8 or 16", three give "a, b or c"; a single word stands alone.
std::string Joined(const std::vector<std::string> &words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

// What the option takes in that front end, for its error message.
std::string Expected(const JobOptionEntry &e, FrontEnd frontEnd) {
  // Media and quality are listed from the contract, so they return before the table's choices are
  // read. CUPS is also told of the code range, which ParseJobOption accepts from CUPS alone.
  if (e.source == ValueSource::Media)
    return "one of " +
           ContractNames(InkbandMediaName, InkbandMediaCodeOf, INKBAND_MEDIA_CLASS_COUNT) +
           (frontEnd == FrontEnd::Cups ? ", or a code from -32768 to 32767" : "");
  if (e.source == ValueSource::Quality)
    return "one of " + std::string(frontEnd == FrontEnd::Ipp ? "auto, " : "") +
           ContractNames(InkbandQualityName, InkbandQualityCodeOf, INKBAND_QUALITY_CLASS_COUNT) +
           (frontEnd == FrontEnd::Cups ? ", or a code from -32768 to 32767" : "");
  std::vector<std::string> words;
  for (const OptionChoice &c : e.choices) {
    const char *spelling = Column(c, frontEnd);
    long ignored = 0;
    // Leaves out spellings that the range below already covers. All the feed modes go, leaving "a
    // number from 0 to 65535", while threads keep their word: "auto or a count from 1 to 256".
    if (spelling &&
        !(e.source == ValueSource::Numbers && WholeNumber(spelling, e.min, e.max, &ignored)))
      words.emplace_back(spelling);
  }
  if (e.source == ValueSource::Numbers)
    words.push_back(std::string(e.min >= 1 ? "a count from " : "a number from ") +
                    (frontEnd == FrontEnd::Ipp && e.ippPrefix ? e.ippPrefix : "") +
                    std::to_string(e.min) + " to " + std::to_string(e.max));
  if (e.source == ValueSource::ProfileName)
    words.emplace_back("a profile's name");
  return Joined(words);
}

} // namespace

// The span covers a constant with static storage, so it and pointers into it stay valid for the
// whole process.
std::span<const JobOptionEntry> JobOptionTable() { return kTable; }

const JobOptionEntry &JobOption(JobOptionId id) {
  for (const JobOptionEntry &e : kTable)
    if (e.id == id)
      return e;
  return kTable[0]; // every id has an entry (job_option_table_test)
}

// An exact, case-sensitive comparison, unlike that of option values. Entries without an IPP
// attribute are skipped.
const JobOptionEntry *JobOptionByIpp(std::string_view attribute) {
  for (const JobOptionEntry &e : kTable)
    if (e.ippAttribute && attribute == e.ippAttribute)
      return &e;
  return nullptr;
}

// Falls back on the table's own name where the front end has none: the colour mode has no command
// line flag and is called "colour-mode" there.
std::string OptionNameIn(const JobOptionEntry &e, FrontEnd frontEnd) {
  const char *name = frontEnd == FrontEnd::Cli    ? e.cliFlag
                     : frontEnd == FrontEnd::Cups ? e.ppdKeyword
                                                  : e.ippAttribute;
  return name ? name : e.name;
}

// Tries the listed choices first, whatever the entry's source, and then the rule of that source.
// Success writes only *value and failure only *error, so a caller's earlier value survives bad
// input.
bool ParseJobOption(const JobOptionEntry &e, FrontEnd frontEnd, std::string_view text,
                    OptionValue *value, std::string *error) {
  OptionValue v;
  // A choice is taken in any front end's spelling, by a front end that offers it.
  for (const OptionChoice &c : e.choices)
    if (Column(c, frontEnd) && Matches(c, text)) {
      v.value = c.value;
      *value = v;
      return true;
    }
  bool ok = false;
  switch (e.source) {
  case ValueSource::Choices:
    // The choices were the only valid values and none matched, so ok stays false.
    break;
  case ValueSource::Numbers: {
    std::string_view digits = text;
    // The prefix is optional and accepted from every front end: "threads-4" and "4" both give 4. A
    // bare "threads-" is not longer than the prefix, so it is left whole and fails as a number.
    if (e.ippPrefix) {
      const std::string_view prefix = e.ippPrefix;
      if (digits.size() > prefix.size() && Same(digits.substr(0, prefix.size()), e.ippPrefix))
        digits.remove_prefix(prefix.size());
    }
    ok = WholeNumber(digits, e.min, e.max, &v.value);
    break;
  }
  case ValueSource::Media:
  case ValueSource::Quality: {
    const bool media = e.source == ValueSource::Media;
    const std::string s(text);
    // The filter hands a code over as it is; elsewhere a code stands for
    // its class, as a name does.
    if (frontEnd == FrontEnd::Cups && WholeNumber(text, -32768, 32767, &v.value)) {
      ok = true;
      break;
    }
    const int c = media ? InkbandMediaClassByName(s.c_str()) : InkbandQualityClassByName(s.c_str());
    // The lookup sees the text only up to its first null byte. Without the find, a valid name
    // followed by a null byte and more text would pass as that name.
    if (c >= 0 && s.find('\0') == std::string::npos) {
      v.value = media ? InkbandMediaCodeOf(c) : InkbandQualityCodeOf(c);
      ok = true;
    }
    break;
  }
  case ValueSource::ProfileName:
    // Text that matched no offered choice is taken as a profile's name, with kProfileNamed as the
    // value and the text in name. Only emptiness is checked here; whether such a profile exists is
    // not.
    if (!text.empty()) {
      v.value = kProfileNamed;
      v.name = std::string(text);
      ok = true;
    }
    break;
  }
  // CUPS users see "option InkbandBandHeight=9 is not valid (8 or 16)"; the other front ends get
  // the form "--band-height must be 8 or 16, not '9'".
  if (!ok) {
    const std::string name = OptionNameIn(e, frontEnd);
    *error = frontEnd == FrontEnd::Cups
                 ? "option " + name + "=" + Printable(text) + " is not valid (" +
                       Expected(e, frontEnd) + ")"
                 : name + " must be " + Expected(e, frontEnd) + ", not '" + Printable(text) + "'";
    return false;
  }
  *value = v;
  return true;
}

// The front ends may differ: quality starts at 0 on the command line, at 10 in CUPS and at auto in
// IPP.
long DefaultOf(const JobOptionEntry &e, FrontEnd frontEnd) {
  switch (frontEnd) {
  case FrontEnd::Cli:
    return e.cliDefault;
  case FrontEnd::Cups:
    return e.cupsDefault;
  case FrontEnd::Ipp:
    return e.ippDefault;
  }
  return e.cliDefault;
}

// The reverse of ParseJobOption for values without a free name. When several choices share a
// value, the first one offered wins, so colour is "CMYK" in CUPS and not "RGB". An empty string
// means that the front end has no way to write the value.
std::string SpellingOf(const JobOptionEntry &e, FrontEnd frontEnd, long value) {
  for (const OptionChoice &c : e.choices)
    if (c.value == value && Column(c, frontEnd))
      return Column(c, frontEnd);
  // Four threads are "threads-4" in IPP and "4" elsewhere.
  if (e.source == ValueSource::Numbers && value >= e.min && value <= e.max)
    return (frontEnd == FrontEnd::Ipp && e.ippPrefix ? e.ippPrefix : "") + std::to_string(value);
  if (e.source == ValueSource::Media || e.source == ValueSource::Quality) {
    const bool media = e.source == ValueSource::Media;
    // Checked before the cast, which would otherwise fold a larger value onto some other code.
    if (value < -32768 || value > 32767)
      return "";
    const auto code = static_cast<int16_t>(value);
    const int c = media ? InkbandMediaClassOf(code) : InkbandQualityClassOf(code);
    // True only for the code that the contract gives for the class. Another code of the same class
    // gets no name, because parsing that name would return a different code.
    const bool listed = c >= 0 && (media ? InkbandMediaCodeOf(c) : InkbandQualityCodeOf(c)) == code;
    // CUPS gets the number even for a listed code, matching the parser, which passes its codes
    // through unchanged.
    if (frontEnd == FrontEnd::Cups)
      return std::to_string(value);
    if (listed)
      return media ? InkbandMediaName(c) : InkbandQualityName(c);
  }
  return "";
}

// Takes the first choice with this value, whether or not some front end offers it. Numbers with a
// unit read "1 thread" or "4 threads", and media and quality show name and code, as in "Photo
// (code 0)".
std::string LabelOf(const JobOptionEntry &e, long value) {
  for (const OptionChoice &c : e.choices)
    if (c.value == value)
      return c.label;
  if (e.source == ValueSource::Numbers && e.unit)
    return std::to_string(value) + " " + e.unit + (value == 1 ? "" : "s");
  if ((e.source == ValueSource::Media || e.source == ValueSource::Quality) && value >= -32768 &&
      value <= 32767) {
    const auto code = static_cast<int16_t>(value);
    const bool media = e.source == ValueSource::Media;
    const int c = media ? InkbandMediaClassOf(code) : InkbandQualityClassOf(code);
    std::string name = c >= 0 ? (media ? InkbandMediaName(c) : InkbandQualityName(c)) : "";
    // Capitalises ASCII letters only and does not depend on the locale; the test for an empty name
    // guards the access to its first character.
    if (!name.empty())
      name[0] = static_cast<char>(name[0] - ('a' <= name[0] && name[0] <= 'z' ? 'a' - 'A' : 0));
    return name + " (code " + std::to_string(value) + ")";
  }
  return std::to_string(value);
}

// The order is the table's choices, then the offered numbers, then the contract's classes. For
// quality in IPP that puts "auto" ahead of the named qualities.
std::vector<SpelledChoice> OfferedChoices(const JobOptionEntry &e, FrontEnd frontEnd) {
  std::vector<SpelledChoice> out;
  // Drops values that this front end cannot spell and spellings already in the list.
  auto add = [&](long value) {
    std::string spelling = SpellingOf(e, frontEnd, value);
    for (const SpelledChoice &c : out)
      if (c.spelling == spelling)
        return;
    if (!spelling.empty())
      out.push_back({value, std::move(spelling), LabelOf(e, value)});
  };
  // Pushed directly and not through add, which would spell RGB by its value, get "CMYK" again and
  // drop it as a duplicate.
  for (const OptionChoice &c : e.choices)
    if (const char *spelling = Column(c, frontEnd))
      out.push_back({c.value, spelling, c.label});
  for (const long n : e.offered)
    add(n);
  if (e.source == ValueSource::Media)
    for (int c = 0; c < INKBAND_MEDIA_CLASS_COUNT; ++c)
      add(InkbandMediaCodeOf(c));
  if (e.source == ValueSource::Quality)
    for (int c = 0; c < INKBAND_QUALITY_CLASS_COUNT; ++c)
      add(InkbandQualityCodeOf(c));
  return out;
}

namespace {

// This is the standard IPP media type for plain paper; the other classes have no such keyword here
// and get the vendor prefix.
constexpr std::string_view kPlainType = "stationery";
constexpr std::string_view kVendorTypePrefix = "org.inkband.";

// The class the contract names for a code, or -1.
int NamedMediaClass(long code) {
  // Must come before the cast: 65536 would wrap to 0 and be taken for the code 0.
  if (code < -32768 || code > 32767)
    return -1;
  // A class may answer for more codes than its own, so the code has to survive the way to the
  // class and back.
  const int c = InkbandMediaClassOf(static_cast<int16_t>(code));
  return c >= 0 && InkbandMediaCodeOf(c) == code ? c : -1;
}

} // namespace

// Class 0 becomes "stationery" and the others the prefix plus the contract's name, such as
// "org.inkband.media-28". A code that is not a class's own gives an empty string.
std::string MediaTypeOf(long mediaCode) {
  const int c = NamedMediaClass(mediaCode);
  if (c < 0)
    return "";
  if (c == 0)
    return std::string(kPlainType);
  return std::string(kVendorTypePrefix) + InkbandMediaName(c);
}

// Inverts MediaTypeOf by building the keyword of every class and comparing, so the two cannot
// drift apart. The match is case-sensitive, and *mediaCode is unchanged when nothing fits.
bool MediaCodeOfType(std::string_view keyword, long *mediaCode) {
  for (int c = 0; c < INKBAND_MEDIA_CLASS_COUNT; ++c)
    if (keyword == MediaTypeOf(InkbandMediaCodeOf(c))) {
      *mediaCode = InkbandMediaCodeOf(c);
      return true;
    }
  return false;
}

std::string MediaTypeLabel(long mediaCode) {
  const int c = NamedMediaClass(mediaCode);
  if (c < 0)
    return "";
  if (c == 0)
    return "Plain paper";
  // "media-28" reads "Media 28".
  std::string label = InkbandMediaName(c);
  for (char &ch : label)
    if (ch == '-')
      ch = ' ';
  // Raises an ASCII lower-case first letter and leaves any other character as it is.
  label[0] = static_cast<char>(label[0] - ('a' <= label[0] && label[0] <= 'z' ? 'a' - 'A' : 0));
  return label;
}

// Either target may be null, and an id that belongs to neither is ignored: the intent, the
// profiles and the colour mode are not stored here. Values are cast without a check, so they
// should come from ParseJobOption or the table's defaults.
void ApplyJobOption(JobOptionId id, long value, JobOptions *job, engine::RenderSettings *render) {
  if (job)
    switch (id) {
    case JobOptionId::Quality:
      // Auto keeps the quality code that the job already has, so a caller can set one from the
      // print quality.
      if (value != kAutoQuality)
        job->qualityCode = static_cast<int16_t>(value);
      break;
    case JobOptionId::Media:
      job->mediaCode = static_cast<int16_t>(value);
      break;
    case JobOptionId::BandHeight:
      job->bandHeight = static_cast<int>(value);
      break;
    case JobOptionId::PageEnd:
      // The table made this number from the same enum with V, so the cast restores the original
      // enumerator.
      job->protocol = static_cast<Protocol>(value);
      break;
    case JobOptionId::PlaneSet:
      job->altPlanes = value != 0;
      break;
    case JobOptionId::FourPlane:
      job->fourPlane = value != 0;
      break;
    case JobOptionId::Mode:
      job->mode = static_cast<uint16_t>(value);
      break;
    case JobOptionId::FeedMode:
      job->feedMode = static_cast<uint16_t>(value);
      break;
    default:
      break;
    }
  if (render) {
    // The 0 of "auto" is stored as it is, not replaced by a processor count here.
    if (id == JobOptionId::Threads)
      render->threads = static_cast<int>(value);
    if (id == JobOptionId::Halftone)
      render->method = static_cast<engine::HalftoneMethod>(value);
  }
}

} // namespace inkband::host

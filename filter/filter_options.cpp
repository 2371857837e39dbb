// CUPS job options and PPD choices to JobOptions.
#include "filter_options.h"

#include "inkband/inkband_config.h"

#include <strings.h>

#include <charconv>
#include <string>
#include <string_view>

// The PPD interface is deprecated in libcups, yet it is how a PPD-driven
// filter learns its queue's defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "marked_ppd.h"

namespace inkband::filter {

namespace {

// Reads the whole text as a decimal number from lo to hi. from_chars takes a leading minus but no
// plus sign or space, and the ptr == end test refuses trailing characters, as in "16x". An
// out-of-range number is already stored in *value when false is returned, so callers use it only
// after true.
bool ParseLong(std::string_view text, long lo, long hi, long *value) {
  if (text.empty())
    return false;
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && *value >= lo && *value <= hi;
}

// Built from the same constants that bound the parse of InkbandMode, so the message follows them.
const std::string kModes =
    std::to_string(INKBAND_MODE_FIRST) + " or " + std::to_string(INKBAND_MODE_SECOND);

bool Is(const char *text, const char *word) { return strcasecmp(text, word) == 0; }

// Returns false every time, so that a caller can set the message and leave in one return
// statement.
bool Refuse(const char *option, const char *value, const char *expected, std::string *error) {
  *error = std::string("option ") + option + "=" + value + " is not valid (" + expected + ")";
  return false;
}

} // namespace

// Fills a local copy and assigns *settings only at the end, so a refused value leaves the caller's
// settings as they were.
bool RenderSettingsOf(const JobOptionSource &source, engine::RenderSettings *settings,
                      std::string *error) {
  // Must outlive the results of valueOf, which may point into the open PPD.
  const MarkedPpd ppd(source);
  // Having no path at all is accepted: Choice then gives null, and options the job omits keep
  // their defaults.
  if (source.ppdPath && !ppd.Opened()) {
    *error = std::string("cannot open the PPD file ") + source.ppdPath;
    return false;
  }
  auto valueOf = [&](const char *option) -> const char * {
    // Asking the job first also catches a value the PPD does not list as a choice: it is checked
    // below instead of giving way to the queue's default.
    if (const char *v = cupsGetOption(option, source.numOptions, source.options))
      return v;
    return ppd.Choice(option);
  };
  engine::RenderSettings s;
  long n = 0;
  if (const char *v = valueOf("InkbandThreads")) {
    // Auto is stored as 0, but a literal "0" is below the range and is refused.
    if (Is(v, "Auto"))
      s.threads = 0;
    else if (ParseLong(v, 1, 256, &n))
      s.threads = static_cast<int>(n);
    else
      return Refuse("InkbandThreads", v, "Auto or a count from 1 to 256", error);
  }
  if (const char *v = valueOf("InkbandHalftone")) {
    if (Is(v, "RasterDiffusion"))
      s.method = engine::HalftoneMethod::RasterDiffusion;
    else if (Is(v, "BandedDiffusion"))
      s.method = engine::HalftoneMethod::BandedDiffusion;
    else if (Is(v, "BlueNoise"))
      s.method = engine::HalftoneMethod::BlueNoise;
    else if (Is(v, "ErrorDiffusion"))
      s.method = engine::HalftoneMethod::ErrorDiffusion;
    else
      return Refuse("InkbandHalftone", v,
                    "RasterDiffusion, BlueNoise, BandedDiffusion or ErrorDiffusion", error);
  }
  *settings = s;
  return true;
}

// The options are checked in the order below and the first bad one is reported; *job is written
// only once all have passed.
bool JobOptionsOf(const JobOptionSource &source, host::JobOptions *job, std::string *error) {
  const MarkedPpd ppd(source);
  if (source.ppdPath && !ppd.Opened()) {
    *error = std::string("cannot open the PPD file ") + source.ppdPath;
    return false;
  }
  // The job's own value first, then the PPD's marked choice.
  auto valueOf = [&](const char *option) -> const char * {
    if (const char *v = cupsGetOption(option, source.numOptions, source.options))
      return v;
    return ppd.Choice(option);
  };

  host::JobOptions o;
  // Set before the options are read, so that it holds unless InkbandQuality gives a code.
  o.qualityCode = InkbandQualityCodeOf(InkbandQualityClassByName(kDefaultQualityName));
  long n = 0;

  if (const char *v = valueOf("InkbandMode")) {
    if (!ParseLong(v, INKBAND_MODE_FIRST, INKBAND_MODE_SECOND, &n))
      return Refuse("InkbandMode", v, kModes.c_str(), error);
    o.mode = static_cast<uint16_t>(n);
  }
  if (const char *v = valueOf("InkbandMedia")) {
    // These bounds are those of int16_t, so the cast below keeps the value.
    if (!ParseLong(v, -32768, 32767, &n))
      return Refuse("InkbandMedia", v, "a code from -32768 to 32767", error);
    o.mediaCode = static_cast<int16_t>(n);
  }
  if (const char *v = valueOf("InkbandQuality")) {
    if (!ParseLong(v, -32768, 32767, &n))
      return Refuse("InkbandQuality", v, "a code from -32768 to 32767", error);
    o.qualityCode = static_cast<int16_t>(n);
  }
  if (const char *v = valueOf("InkbandPlaneSet")) {
    if (Is(v, "Full") || Is(v, "0"))
      o.altPlanes = false;
    else if (Is(v, "Reduced") || Is(v, "1"))
      o.altPlanes = true;
    else
      return Refuse("InkbandPlaneSet", v, "Full or Reduced", error);
  }
  if (const char *v = valueOf("InkbandFourPlane")) {
    if (Is(v, "True") || Is(v, "yes") || Is(v, "on") || Is(v, "1"))
      o.fourPlane = true;
    else if (Is(v, "False") || Is(v, "no") || Is(v, "off") || Is(v, "0"))
      o.fourPlane = false;
    else
      return Refuse("InkbandFourPlane", v, "True or False", error);
  }
  if (const char *v = valueOf("InkbandBandHeight")) {
    // The range alone would let 9 to 15 through: 12 parses, then differs from both 8 and 16 and is
    // refused.
    if (!ParseLong(v, 8, 16, &n) || (n != 8 && n != 16))
      return Refuse("InkbandBandHeight", v, "16 or 8", error);
    o.bandHeight = static_cast<int>(n);
  }
  // Sets only the protocol; bandHeight keeps what it got above.
  if (const char *v = valueOf("InkbandPageEnd")) {
    if (Is(v, "Flush"))
      o.protocol = host::Protocol::First;
    else if (Is(v, "FormFeed"))
      o.protocol = host::Protocol::Second;
    else
      return Refuse("InkbandPageEnd", v, "Flush or FormFeed", error);
  }
  if (const char *v = valueOf("InkbandFeed")) {
    if (!ParseLong(v, 0, 65535, &n))
      return Refuse("InkbandFeed", v, "a code from 0 to 65535", error);
    o.feedMode = static_cast<uint16_t>(n);
  }
  *job = o;
  return true;
}

} // namespace inkband::filter

#pragma GCC diagnostic pop

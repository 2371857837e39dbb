// Job options to JobParams, and the parsing of option values.
#include "host/job_options.h"

#include <charconv>
#include <cstring>

namespace inkband::host {

// Copies each option into its word of the block. The two-way options become a flag or a code, and
// any band height other than 8 gives band code 0.
JobParams ParamsOf(const JobOptions &options) {
  JobParams p;
  // Clears padding along with the fields, so no stray stack bytes reach the block.
  std::memset(&p, 0, sizeof p);
  p.mode = options.mode;
  p.mediaCode = options.mediaCode;
  p.altPlaneSet = options.altPlanes ? 1 : 0;
  // Looks at bandHeight alone: the second protocol with bandHeight 16 leaves this 0, though
  // BandHeightOf gives 8 for the same options.
  p.bandCode = options.bandHeight == 8 ? INKBAND_BAND_CODE_EIGHT_ROWS : 0;
  p.protocol = options.protocol == Protocol::Second ? INKBAND_PROTOCOL_SECOND : 0;
  p.qualityCode = options.qualityCode;
  p.fourPlaneOverride = options.fourPlane ? 1 : 0;
  p.feedMode = options.feedMode;
  return p;
}

int BandHeightOf(const JobOptions &options) {
  return options.protocol == Protocol::Second || options.bandHeight == 8 ? 8 : 16;
}

namespace {

// Takes plain decimal with an optional minus; a leading plus or space fails. *value may be written
// even on failure, as 8 for "8x", so callers parse into a local and leave their own output
// untouched.
bool ParseInt(std::string_view text, long *value) {
  if (text.empty())
    return false;
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  // Stopping short of the end means trailing text; a number too big for long sets ec.
  return ec == std::errc() && ptr == end;
}

} // namespace

bool ParseMode(std::string_view text, uint16_t *mode, std::string *error) {
  long v = 0;
  if (!ParseInt(text, &v) || (v != INKBAND_MODE_FIRST && v != INKBAND_MODE_SECOND)) {
    *error = "--mode must be " + std::to_string(INKBAND_MODE_FIRST) + " or " +
             std::to_string(INKBAND_MODE_SECOND) + ", not '" + std::string(text) + "'";
    return false;
  }
  *mode = static_cast<uint16_t>(v);
  return true;
}

bool ParseCode(std::string_view name, std::string_view text, int16_t *code, std::string *error) {
  long v = 0;
  // The range is checked before the cast below, which would turn 32768 into -32768.
  if (!ParseInt(text, &v) || v < -32768 || v > 32767) {
    *error = std::string(name) + " must be a number from -32768 to 32767, not '" +
             std::string(text) + "'";
    return false;
  }
  *code = static_cast<int16_t>(v);
  return true;
}

bool ParseBandHeight(std::string_view text, int *bandHeight, std::string *error) {
  long v = 0;
  if (!ParseInt(text, &v) || (v != 8 && v != 16)) {
    *error = "--band-height must be 8 or 16, not '" + std::string(text) + "'";
    return false;
  }
  *bandHeight = static_cast<int>(v);
  return true;
}

bool ParseProtocol(std::string_view text, Protocol *protocol, std::string *error) {
  // Matching is exact, case included: "First" is refused.
  if (text == "first" || text == "1") {
    *protocol = Protocol::First;
    return true;
  }
  if (text == "second" || text == "2") {
    *protocol = Protocol::Second;
    return true;
  }
  *error = "--protocol must be first or second, not '" + std::string(text) + "'";
  return false;
}

bool ParseFeedMode(std::string_view text, uint16_t *feedMode, std::string *error) {
  long v = 0;
  // Without the upper bound, 65536 would be stored as 0.
  if (!ParseInt(text, &v) || v < 0 || v > 65535) {
    *error = "--feed-mode must be a number from 0 to 65535, not '" + std::string(text) + "'";
    return false;
  }
  *feedMode = static_cast<uint16_t>(v);
  return true;
}

// Shows the band height from BandHeightOf, not the raw field, so the second protocol reads as 8
// rows even when bandHeight is 16.
std::string Describe(const JobOptions &o) {
  return "mode " + std::to_string(o.mode) + ", media " + std::to_string(o.mediaCode) +
         ", quality " + std::to_string(o.qualityCode) + ", plane set " + (o.altPlanes ? "1" : "0") +
         ", bands of " + std::to_string(BandHeightOf(o)) + " rows, " +
         (o.protocol == Protocol::Second ? "second" : "first") + " protocol, feed mode " +
         std::to_string(o.feedMode) + (o.fourPlane ? ", four-plane override" : "");
}

} // namespace inkband::host

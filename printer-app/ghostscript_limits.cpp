// Parsing of the Ghostscript limits among the server's options.
#include "ghostscript_limits.h"

#include <cerrno>
#include <cstdlib>

namespace inkband::papp {
namespace {

// Looks up each option by name, parses it strictly and gathers the results in a local copy that
// reaches the caller only when both pass. An absent option keeps the default the limits structure
// starts with. The first bad option ends the work, so *error describes one fault and *limits stays
// untouched.
constexpr long long kMostSecondsPerPage = 86400;
constexpr long long kMostMemoryMiB = 1LL << 20; // 1 TiB

// A whole decimal number in [least, most], nothing else (no sign, no
// spaces, no unit).
bool ParseCount(const char *text, long long least, long long most, long long *value) {
  // strtoll itself would skip leading spaces and take a sign; this test also turns away an empty
  // string.
  if (!text || *text < '0' || *text > '9')
    return false;
  char *end = nullptr;
  // strtoll reports overflow through errno but leaves it alone on success, so a stale value would
  // reject a good number.
  errno = 0;
  const long long n = std::strtoll(text, &end, 10);
  // "120s" fails here because end stops at the 's'.
  if (errno != 0 || *end != '\0' || n < least || n > most)
    return false;
  *value = n;
  return true;
}

// True also when the option is absent, with *value left as the caller set it.
bool Option(int numOptions, cups_option_t *options, const char *name, long long least,
            long long most, const char *unit, long long *value, std::string *error) {
  const char *text = cupsGetOption(name, numOptions, options);
  if (!text)
    return true;
  if (ParseCount(text, least, most, value))
    return true;
  *error = std::string("Bad '") + name + "' value '" + text + "': a whole number of " + unit +
           " from " + std::to_string(least) + " to " + std::to_string(most) + ".";
  return false;
}

} // namespace

bool GhostscriptLimitsFrom(int numOptions, cups_option_t *options, host::GhostscriptLimits *limits,
                           std::string *error) {
  host::GhostscriptLimits parsed;
  long long seconds = parsed.secondsPerPage;
  long long mib = static_cast<long long>(parsed.memoryMiB);
  if (!Option(numOptions, options, kGhostscriptSecondsOption, 1, kMostSecondsPerPage, "seconds",
              &seconds, error) ||
      !Option(numOptions, options, kGhostscriptMemoryOption,
              static_cast<long long>(host::kMinGhostscriptMemoryMiB), kMostMemoryMiB, "MiB", &mib,
              error))
    return false;
  // The range checks make both casts lossless.
  parsed.secondsPerPage = static_cast<int>(seconds);
  parsed.memoryMiB = static_cast<uint64_t>(mib);
  *limits = parsed;
  return true;
}

} // namespace inkband::papp

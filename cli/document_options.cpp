// Parsing of the document options of inkband print.
#include "cli/document_options.h"

#include <charconv>
#include <string_view>

namespace inkband::cli {
namespace {

// The largest side --page-size takes: a metre and a bit, as the printer's
// tallest page.
constexpr unsigned kMostPageMm = 1400;
constexpr unsigned kMostPage = 100000; // a page number above any document's

// A whole decimal number in [least, most] that is all of text.
bool ParseCount(std::string_view text, unsigned least, unsigned most, unsigned *value) {
  unsigned n = 0;
  const char *end = text.data() + text.size();
  // from_chars takes no leading blanks or plus sign, nor a minus for an unsigned, and reports a
  // number too large for it as an error instead of wrapping.
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  // The test against end refuses trailing text such as "12a". *value is written only on success,
  // so callers keep their default after a refusal.
  if (text.empty() || ec != std::errc{} || ptr != end || n < least || n > most)
    return false;
  *value = n;
  return true;
}

bool ParsePageSize(std::string_view text, DocumentOptions *options) {
  if (text == "a4" || text == "A4") {
    options->widthHmm = 21000, options->heightHmm = 29700, options->sizeName = "A4";
    return true;
  }
  if (text == "letter" || text == "Letter") {
    options->widthHmm = 21590, options->heightHmm = 27940, options->sizeName = "Letter";
    return true;
  }
  // The length is tested first because the subtraction would wrap on a shorter text and substr
  // would throw.
  if (text.size() < 2 || text.substr(text.size() - 2) != "mm")
    return false;
  text.remove_suffix(2);
  // A second x, as in "100x150x2mm", stays in the height part, where ParseCount refuses it.
  const size_t x = text.find('x');
  unsigned w = 0, h = 0;
  if (x == std::string_view::npos || !ParseCount(text.substr(0, x), 10, kMostPageMm, &w) ||
      !ParseCount(text.substr(x + 1), 10, kMostPageMm, &h))
    return false;
  // Millimetres become hundredths: "100x150mm" gives 10000 by 15000 and the name "100x150 mm".
  options->widthHmm = w * 100, options->heightHmm = h * 100;
  options->sizeName = std::string(text) + " mm";
  return true;
}

bool ParsePages(std::string_view text, DocumentOptions *options) {
  const size_t dash = text.find('-');
  unsigned first = 0, last = 0;
  // Without a dash, substr up to npos is the whole text. A leading dash leaves an empty first
  // number, which is refused.
  if (!ParseCount(text.substr(0, dash), 1, kMostPage, &first))
    return false;
  // "4" gives 4 to 4, "4-9" gives 4 to 9, and "4-" leaves last at 0, which means to the end. As
  // first is the lower bound for last, "9-4" is refused.
  if (dash == std::string_view::npos)
    last = first;
  else if (dash + 1 < text.size() && !ParseCount(text.substr(dash + 1), first, kMostPage, &last))
    return false;
  options->firstPage = first, options->lastPage = last;
  return true;
}

} // namespace

// An inch is 2540 hundredths of a millimetre, and the division rounds down: A4 at 600 dpi is 21000
// * 600 / 2540 = 4960 pixels wide. The largest product, 140000 * 1200, still fits in 32 bits.
unsigned DocumentOptions::WidthPixels() const { return widthHmm * dpi / 2540; }
unsigned DocumentOptions::HeightPixels() const { return heightHmm * dpi / 2540; }

// These names must match those DocumentOptionsFrom looks up; the true marks an option that takes a
// value.
std::vector<OptionSpec> DocumentOptionSpecs() {
  return {{"--resolution", true, ""},
          {"--page-size", true, ""},
          {"--pages", true, ""},
          {"--ghostscript-seconds-per-page", true, ""},
          {"--ghostscript-memory-mib", true, ""}};
}

// Values collect in a local copy, so *options is untouched on failure. On success it is replaced
// whole, with defaults for the options not given.
bool DocumentOptionsFrom(const ParsedArgs &args, DocumentOptions *options, std::string *error) {
  DocumentOptions parsed;
  if (auto v = args.Get("--resolution")) {
    if (*v != "600" && *v != "1200") {
      *error = "--resolution: '" + *v + "' is not 600 or 1200";
      return false;
    }
    parsed.dpi = *v == "600" ? 600 : 1200;
  }
  if (auto v = args.Get("--page-size"); v && !ParsePageSize(*v, &parsed)) {
    *error = "--page-size: '" + *v + "' is not a4, letter or WxHmm (10 to 1400 mm a side)";
    return false;
  }
  if (auto v = args.Get("--pages"); v && !ParsePages(*v, &parsed)) {
    *error = "--pages: '" + *v + "' is not N, N-M or N- (pages from 1, M not below N)";
    return false;
  }
  // Starting from the default means that an absent option writes the same value back. ParseCount
  // needs an unsigned, hence the copy out and back.
  unsigned seconds = static_cast<unsigned>(parsed.limits.secondsPerPage);
  if (auto v = args.Get("--ghostscript-seconds-per-page");
      v && !ParseCount(*v, 1, 86400, &seconds)) {
    *error = "--ghostscript-seconds-per-page: '" + *v + "' is not a whole number from 1 to 86400";
    return false;
  }
  parsed.limits.secondsPerPage = static_cast<int>(seconds);
  unsigned mib = static_cast<unsigned>(parsed.limits.memoryMiB);
  // The upper bound, 1u << 20, is the 1048576 written out in the message; the two must change
  // together.
  if (auto v = args.Get("--ghostscript-memory-mib");
      v && !ParseCount(*v, static_cast<unsigned>(host::kMinGhostscriptMemoryMiB), 1u << 20, &mib)) {
    *error = "--ghostscript-memory-mib: '" + *v + "' is not a whole number from " +
             std::to_string(host::kMinGhostscriptMemoryMiB) + " to 1048576";
    return false;
  }
  parsed.limits.memoryMiB = mib;
  *options = parsed;
  return true;
}

} // namespace inkband::cli

// The job configurations as hosts see them, answered from the plane table
// and the colour-set commands the module itself is built from.
#include "inkband/inkband_config.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "core/instance.h"
#include "tables/command_strings.h"
#include "tables/job_configuration.h"
#include "tables/plane_table.h"

namespace inkband {
namespace {

static_assert(kMediaClassCount == INKBAND_MEDIA_CLASS_COUNT);
static_assert(kQualityClassCount == INKBAND_QUALITY_CLASS_COUNT);
// The limits and codings the contract states are the module's own.
static_assert(kMaxCodedRow == INKBAND_MAX_CODED_ROW);
static_assert(kMaxPlanes == INKBAND_CONFIG_MAX_PLANES);
static_assert(static_cast<int>(PlaneCoding::Plain) == INKBAND_CODING_PLAIN);
static_assert(static_cast<int>(PlaneCoding::FiveLevel) == INKBAND_CODING_FIVE_LEVEL);
static_assert(static_cast<int>(PlaneCoding::SixLevel) == INKBAND_CODING_SIX_LEVEL);

// Media codes have no names of their own in the printer; "plain" is the
// class every unknown code falls into, the others are named by their code.
constexpr std::array<const char *, kMediaClassCount> kMediaNames{
    "plain",    "media-28", "media-16",  "media-26", "media-29", "media-22",
    "media-7",  "media-27", "media-18",  "media-1",  "media-8",  "media-31",
    "media-32", "media-33", "media-103", "media-36", "media-37", "media-40"};

constexpr std::array<const char *, kQualityClassCount> kQualityNames{"photo", "fine", "normal",
                                                                     "fast", "draft"};

// The code a user gives for quality class 4: 20 reads better than 3, and
// any code the table does not list lands there.
constexpr std::array<int16_t, kQualityClassCount> kQualityCodeByName{0, 5, 10, 15, 20};
static_assert(QualityClassOf(20) == 4);

consteval bool MediaNamesFollowTheirCodes() {
  for (int c = 1; c < kMediaClassCount; ++c) {
    char digits[8] = {};
    int n = 0;
    for (int v = kMediaCodeOfClass[c]; v > 0; v /= 10)
      digits[n++] = static_cast<char>('0' + v % 10);
    const char *name = kMediaNames[c];
    if (std::string_view(name).substr(0, 6) != "media-")
      return false;
    for (int i = 0; i < n; ++i)
      if (name[6 + i] != digits[n - 1 - i])
        return false;
    if (name[6 + n] != '\0')
      return false;
  }
  return true;
}
static_assert(MediaNamesFollowTheirCodes());

// A row is coded as a zero run, the first byte, the middle bytes and the
// last byte, each alone: PackBits adds one count byte per 128 bytes to the
// middle and at most two bytes to each other part. Packed planes turn three
// bytes into two first, so the widest plain plane decides.
constexpr int32_t WidestLineOf(int bitsPerPixel, bool allPacked) {
  int32_t best = 0;
  for (int32_t lo = 1, hi = 32767; lo <= hi;) {
    const int32_t w = lo + (hi - lo) / 2;
    int64_t bytes = (static_cast<int64_t>(w) * bitsPerPixel + 7) / 8;
    if (allPacked)
      bytes = 2 * ((bytes + 2) / 3);
    const int64_t coded = bytes + (bytes + 127) / 128 + 8;
    if (coded <= INKBAND_MAX_CODED_ROW) {
      best = w;
      lo = w + 1;
    } else {
      hi = w - 1;
    }
  }
  return best;
}
static_assert(WidestLineOf(1, false) > WidestLineOf(4, false));

bool ParseCode(const char *text, int *value) {
  const char *end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, *value);
  return text != end && ec == std::errc() && ptr == end;
}

} // namespace
} // namespace inkband

using namespace inkband;

extern "C" {

int InkbandConfigOf(const InkbandJobSelection *selection, InkbandJobConfig *config) {
  if (selection == nullptr || config == nullptr)
    return -1;
  // Job setup reads the same words from JobParams, planeSet as altPlaneSet.
  const JobChoice choice{selection->mode, selection->mediaCode, selection->planeSet,
                         selection->qualityCode, selection->fourPlaneOverride != 0};
  JobConfiguration job;
  if (IsFailure(JobConfigurationOf(choice, PlaneTable, &job)))
    return -1;

  InkbandJobConfig out{};
  out.mediaClass = static_cast<uint8_t>(job.mediaClass);
  out.qualityClass = static_cast<uint8_t>(job.qualityClass);
  out.bitsPerPixel = static_cast<uint8_t>(job.bitsPerPixel);
  const int count = job.planeCount;
  for (int p = 0; p < count; ++p) {
    const auto at = static_cast<size_t>(p);
    out.planes[p].levelCount = static_cast<uint8_t>(job.levelCount[at]);
    out.planes[p].bitsPerPixel = out.bitsPerPixel;
    out.planes[p].coding = static_cast<uint8_t>(job.coding[at]);
  }
  out.planeCount = static_cast<uint8_t>(count);

  // The colour set the module writes for this plane count names the inks;
  // planes beyond its letters carry none.
  const ColorSetCommand &set = ColorSetFor(static_cast<int16_t>(count));
  const int letters = set.bytes[3];
  bool allPacked = true;
  for (int p = 0; p < count; ++p) {
    out.planes[p].ink = p < letters ? static_cast<char>(set.bytes[5 + p]) : '-';
    allPacked &= out.planes[p].coding != INKBAND_CODING_PLAIN;
  }
  for (int i = 0; i < letters; ++i)
    out.colorSet[i] = static_cast<char>(set.bytes[5 + i]);
  out.widestLine = WidestLineOf(out.bitsPerPixel, allPacked);
  *config = out;
  return 0;
}

int InkbandMediaClassOf(int16_t mediaCode) { return MediaClassOf(mediaCode); }

int InkbandQualityClassOf(int16_t qualityCode) { return QualityClassOf(qualityCode); }

int16_t InkbandMediaCodeOf(int mediaClass) {
  return mediaClass >= 0 && mediaClass < kMediaClassCount ? kMediaCodeOfClass[mediaClass] : 0;
}

const char *InkbandMediaName(int mediaClass) {
  return mediaClass >= 0 && mediaClass < kMediaClassCount ? kMediaNames[mediaClass] : nullptr;
}

int16_t InkbandQualityCodeOf(int qualityClass) {
  return qualityClass >= 0 && qualityClass < kQualityClassCount ? kQualityCodeByName[qualityClass]
                                                                : 0;
}

const char *InkbandQualityName(int qualityClass) {
  return qualityClass >= 0 && qualityClass < kQualityClassCount ? kQualityNames[qualityClass]
                                                                : nullptr;
}

int InkbandMediaClassByName(const char *text) {
  if (text == nullptr)
    return -1;
  int code = 0;
  for (int c = 0; c < kMediaClassCount; ++c)
    if (std::strcmp(text, kMediaNames[c]) == 0 ||
        (ParseCode(text, &code) && code == kMediaCodeOfClass[c]))
      return c;
  return -1;
}

int InkbandQualityClassByName(const char *text) {
  if (text == nullptr)
    return -1;
  int code = 0;
  const bool isCode = ParseCode(text, &code);
  for (int c = 0; c < kQualityClassCount; ++c)
    if (std::strcmp(text, kQualityNames[c]) == 0 ||
        (isCode && (code == kQualityCodeByName[c] || code == kQualityCodeOfClass[c])))
      return c;
  return -1;
}

} // extern "C"

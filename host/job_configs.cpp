// One table of every configuration, filled from the contract on first use.
#include "host/job_configs.h"

#include <array>
#include <cstddef>

namespace inkband::host {
namespace {

// The contract answers by class, so one entry per mode, media class, plane
// set, quality class and override covers every code a host may send.
constexpr std::array<uint16_t, 2> kModes{INKBAND_MODE_FIRST, INKBAND_MODE_SECOND};
// One factor per loop in AskEveryConfiguration; the bare 2s are the plane set and the four-plane
// override. A new dimension has to be added here, in IndexOf and in the loops together.
constexpr size_t kEntries =
    kModes.size() * INKBAND_MEDIA_CLASS_COUNT * 2 * INKBAND_QUALITY_CLASS_COUNT * 2;

struct Entry {
  bool known = false;
  InkbandJobConfig config{};
};

// Mixed-radix index with the mode as the highest digit. With five quality classes, mode 0, media
// 1, alternative planes, quality 2 and no override give 1, 3, 17 and then 34. Nothing is
// range-checked, so callers pass classes below their counts.
size_t IndexOf(size_t mode, int mediaClass, bool altPlanes, int qualityClass, bool fourPlane) {
  size_t i = mode;
  i = i * INKBAND_MEDIA_CLASS_COUNT + static_cast<size_t>(mediaClass);
  i = i * 2 + (altPlanes ? 1 : 0);
  i = i * INKBAND_QUALITY_CLASS_COUNT + static_cast<size_t>(qualityClass);
  return i * 2 + (fourPlane ? 1 : 0);
}

std::array<Entry, kEntries> AskEveryConfiguration() {
  std::array<Entry, kEntries> table{};
  for (size_t m = 0; m < kModes.size(); ++m)
    for (int media = 0; media < INKBAND_MEDIA_CLASS_COUNT; ++media)
      for (bool altPlanes : {false, true})
        for (int quality = 0; quality < INKBAND_QUALITY_CLASS_COUNT; ++quality)
          for (bool fourPlane : {false, true}) {
            InkbandJobSelection s{};
            s.mode = kModes[m];
            s.mediaCode = InkbandMediaCodeOf(media);
            s.qualityCode = InkbandQualityCodeOf(quality);
            s.planeSet = altPlanes ? 1 : 0;
            s.fourPlaneOverride = fourPlane ? 1 : 0;
            Entry &e = table[IndexOf(m, media, altPlanes, quality, fourPlane)];
            // A nonzero answer leaves the entry unknown, which ConfigOf turns into null whatever
            // was written to config.
            e.known = InkbandConfigOf(&s, &e.config) == 0;
          }
  return table;
}

} // namespace

const InkbandJobConfig *ConfigOf(const JobOptions &options) {
  size_t mode = 0;
  while (mode < kModes.size() && kModes[mode] != options.mode)
    ++mode;
  // Must precede the lookup: an index built from mode 2 would lie past the table's end.
  if (mode == kModes.size())
    return nullptr;
  static const std::array<Entry, kEntries> table = AskEveryConfiguration();
  // Codes are reduced to classes first, so two codes of one class get the same record.
  const Entry &e = table[IndexOf(mode, InkbandMediaClassOf(options.mediaCode), options.altPlanes,
                                 InkbandQualityClassOf(options.qualityCode), options.fourPlane)];
  return e.known ? &e.config : nullptr;
}

} // namespace inkband::host

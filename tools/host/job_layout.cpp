// The job's planes, read from the module's own plane table by the rules the
// module's job setup applies.
#include "host/job_options.h"
#include "tables/plane_table.h"

namespace inkband::host {

// Builds a job's plane layout by turning the options into table indexes and reading one descriptor
// per plane slot. Slots that hold a plane become specs with levels, bits and type, an override may
// then replace the set, and inks are assigned last. On failure *error is set and *layout is left
// untouched.
bool LayoutOf(const JobOptions &options, render::PlaneLayout *layout, std::string *error) {
  if (options.mode != 239 && options.mode != 240) {
    *error = "mode " + std::to_string(options.mode) + " is not 239 or 240";
    return false;
  }
  const int modeIndex = options.mode == 239 ? 0 : 1;
  const int mediaClass = MediaClassOf(options.mediaCode);
  const int planeSet = options.altPlanes ? 1 : 0;
  const int qualityClass = QualityClassOf(options.qualityCode);

  render::PlaneLayout out;
  for (int p = 0; p < kPlanesPerConfiguration; ++p) {
    const uint32_t d = PlaneDescriptorAt(modeIndex, mediaClass, planeSet, qualityClass, p);
    // Absent slots are skipped and later planes move up, so p is a table slot, not a place in
    // out.planes.
    if (d == kAbsentPlane)
      continue;
    render::PlaneSpec plane;
    plane.levelCount = static_cast<int>(LevelCountOf(d));
    plane.bitsPerPixel = static_cast<int>(BitsPerPixelOf(d));
    const bool packed = IsPacked(d) && plane.bitsPerPixel == 4;
    // Types 1 and 2 stand for packed 4-bit planes of five and six levels. Any other plane, such as
    // an unpacked one of five levels, gets 0.
    plane.planeType = packed && plane.levelCount == 5 ? 1 : packed && plane.levelCount == 6 ? 2 : 0;
    out.planes.push_back(plane);
  }
  if (out.planes.empty()) {
    *error = "no plane configuration for " + Describe(options) + " (media class " +
             std::to_string(mediaClass) + ", quality class " + std::to_string(qualityClass) +
             "); see 'inkband configs'";
    return false;
  }
  // The first plane speaks for the whole layout, which is why the empty case must have returned
  // above.
  out.bitsPerPixel = out.planes[0].bitsPerPixel;
  // The override keeps the bits per pixel and makes four six-level planes.
  if (options.fourPlane && mediaClass == 0 && qualityClass == 0) {
    out.planes.resize(4);
    for (render::PlaneSpec &plane : out.planes) {
      plane.levelCount = 6;
      plane.planeType = 2;
    }
  }
  // A plane's ink depends on how many planes there are, so this must follow the override.
  for (int p = 0; p < out.PlaneCount(); ++p)
    out.planes[static_cast<size_t>(p)].ink = render::InkOfPlane(out.PlaneCount(), p);
  *layout = std::move(out);
  return true;
}

} // namespace inkband::host

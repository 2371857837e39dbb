// The planes of a job, assembled once from the plane table: job setup
// installs them in the instance, and the configuration contract
// (src/config/) tells hosts the same record, so the two cannot drift apart.
#pragma once

#include <array>
#include <cstdint>

#include "core/instance.h"
#include "core/plane_coding.h"
#include "core/status.h"
#include "inkband/inkband.h"
#include "tables/plane_table.h"

namespace inkband {

using PlaneTableData = std::array<uint32_t, kPlaneTableSize>;
static_assert(kDescriptorsPerConfig == kPlanesPerConfiguration);

// The words of JobParams (and the mode argument) that choose the planes.
struct JobChoice {
  uint16_t mode = 0;
  int16_t mediaCode = 0;
  int16_t altPlaneSet = 0;
  int16_t qualityCode = 0;
  bool fourPlaneOverride = false;
};

// What the table gives a job. Entries beyond planeCount carry the coding
// the table (or the override) gives them, which job setup keeps.
struct JobConfiguration {
  int16_t mediaClass = 0;
  int16_t qualityClass = 0;
  int16_t planeCount = 0;    // 1..kMaxPlanes
  uint16_t bitsPerPixel = 0; // 1, 2 or 4, shared by every plane
  std::array<PlaneCoding, kPlanesPerConfiguration> coding{};
  std::array<uint16_t, kPlanesPerConfiguration> levelCount{};
};

// The plane table's first index: 0 for mode 239, 1 for 240, -1 otherwise.
constexpr int ModeIndexOf(uint16_t mode) {
  return mode == INKBAND_MODE_FIRST ? 0 : mode == INKBAND_MODE_SECOND ? 1 : -1;
}

// Only the value 1 selects the alternative plane set.
constexpr int PlaneSetOf(int16_t altPlaneSet) { return altPlaneSet == 1 ? 1 : 0; }

// Planes present in the configuration (0..9), or BadDescriptor's value
// (-148) when one of its descriptors is invalid.
constexpr int16_t CountPlanes(int modeIndex, int mediaClass, int planeSet, int qualityClass,
                              const PlaneTableData &table) {
  const int first = ConfigurationOffset(modeIndex, mediaClass, planeSet, qualityClass);
  int16_t count = 0;
  for (int p = 0; p < kPlanesPerConfiguration; ++p) {
    const uint32_t descriptor = table[static_cast<size_t>(first + p)];
    if (!IsValidDescriptor(descriptor))
      return ToCode(Status::BadDescriptor);
    if (descriptor != kAbsentPlane)
      ++count;
  }
  return count;
}

// The coding of a plane with this descriptor: five- or six-level packing for
// a packed 4-bit plane of five or six levels, plain otherwise. BadDescriptor
// (and *coding untouched) for an invalid descriptor.
constexpr Status PlaneCodingOf(uint32_t descriptor, PlaneCoding *coding) {
  if (!IsValidDescriptor(descriptor))
    return Status::BadDescriptor;
  *coding = CodingOf(descriptor);
  return Status::Ok;
}

// The job's planes for this choice: Ok with *config filled, or Failed (and
// *config untouched) for a mode other than 239 and 240, an empty
// configuration, an invalid descriptor, more planes than an instance has
// band slots, or a plane 0 whose bits per pixel are not 1, 2 or 4.
constexpr Status JobConfigurationOf(const JobChoice &choice, const PlaneTableData &table,
                                    JobConfiguration *config) {
  const int modeIndex = ModeIndexOf(choice.mode);
  if (modeIndex < 0)
    return Status::Failed;
  JobConfiguration out;
  out.mediaClass = MediaClassOf(choice.mediaCode);
  out.qualityClass = QualityClassOf(choice.qualityCode);
  const int planeSet = PlaneSetOf(choice.altPlaneSet);

  out.planeCount = CountPlanes(modeIndex, out.mediaClass, planeSet, out.qualityClass, table);
  if (out.planeCount <= 0 || out.planeCount > kMaxPlanes)
    return Status::Failed;
  const int first = ConfigurationOffset(modeIndex, out.mediaClass, planeSet, out.qualityClass);
  out.bitsPerPixel = static_cast<uint16_t>(BitsPerPixelOf(table[static_cast<size_t>(first)]));
  if (out.bitsPerPixel != 1 && out.bitsPerPixel != 2 && out.bitsPerPixel != 4)
    return Status::Failed;
  for (int p = 0; p < kPlanesPerConfiguration; ++p) {
    const uint32_t descriptor = table[static_cast<size_t>(first + p)];
    const auto at = static_cast<size_t>(p);
    out.levelCount[at] = static_cast<uint16_t>(LevelCountOf(descriptor));
    if (IsFailure(PlaneCodingOf(descriptor, &out.coding[at])))
      return Status::Failed;
  }

  if (OverrideApplies(out.mediaClass, out.qualityClass, choice.fourPlaneOverride)) {
    // The bit depth stays that of the configuration's plane 0.
    out.planeCount = kOverridePlaneCount;
    out.coding.fill(kOverrideCoding);
    out.levelCount.fill(kOverrideLevelCount);
  }
  *config = out;
  return Status::Ok;
}

} // namespace inkband

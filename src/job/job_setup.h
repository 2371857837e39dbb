// Job setup: choosing the job's planes from the plane table and allocating
// the job's buffers.
#pragma once

#include <array>
#include <cstdint>

#include "core/instance.h"
#include "core/status.h"
#include "tables/plane_table.h"

namespace inkband {

using PlaneTableData = std::array<uint32_t, kPlaneTableSize>;

// Planes present in the configuration (0..9), or BadDescriptor's value
// (-148) when one of its descriptors is invalid.
[[nodiscard]] int16_t CountPlanes(int modeIndex, int mediaClass, int planeSet, int qualityClass,
                                  const PlaneTableData &table);

// The coding of a plane with this descriptor: five- or six-level packing for
// a packed 4-bit plane of five or six levels, plain otherwise. BadDescriptor
// (and *coding untouched) for an invalid descriptor.
[[nodiscard]] Status PlaneCodingOf(uint32_t descriptor, PlaneCoding *coding);

// The work of OutputInitTwo once the call order admits it, against a given
// table: Ok, or Failed for a bad mode, an unusable configuration or memory
// exhausted.
[[nodiscard]] Status ConfigureJob(OutputInstance *instance, const JobParams *params, uint16_t mode,
                                  const PlaneTableData &table);

} // namespace inkband

// Job setup: choosing the job's planes from the plane table and allocating
// the job's buffers.
#pragma once

#include <array>
#include <cstdint>

#include "common/status.h"
#include "inkband/inkband.h"
#include "tables/plane_table.h"

namespace inkband {

using PlaneTableData = std::array<uint32_t, kPlaneTableSize>;

// Planes present in the configuration (0..9), or BadDescriptor's value
// (-148) when one of its descriptors is invalid.
[[nodiscard]] int16_t CountPlanes(int modeIndex, int mediaClass, int planeSet, int qualityClass,
                                  const PlaneTableData &table);

// Coding of one plane: 0 plain run-length coding, 1 five-level packing,
// 2 six-level packing; -148 when its descriptor is invalid.
[[nodiscard]] int16_t PlaneTypeOf(int modeIndex, int mediaClass, int planeSet, int qualityClass,
                                  int plane, const PlaneTableData &table);

// The work of OutputInitTwo against a given table; SetUpJob (operations.h)
// uses the built-in PlaneTable.
[[nodiscard]] Status SetUpJobFromTable(MemHandle *instanceSlot, const JobParams *params,
                                       uint16_t mode, const PlaneTableData &table);

} // namespace inkband

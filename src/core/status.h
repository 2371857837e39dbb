// Internal status values and the one idiom that forwards failure.
#pragma once

#include <cstdint>

namespace inkband {

// Internal results; the sign alone marks failure, as for the exports.
enum class Status : int16_t {
  Ok = 0,
  Failed = -128,   // an export failed
  OpenOk = 0x0106, // OutputOpen succeeded
  OpenFailed = static_cast<int16_t>(0x8106 - 0x10000),
  Refused = -256,       // the call order refused
  NoMemory = -108,      // band emission ran out of memory
  BadDescriptor = -148, // invalid plane descriptor
  StepFailed = -1,      // a call-order or span step failed
};

[[nodiscard]] constexpr bool IsFailure(Status s) { return static_cast<int16_t>(s) < 0; }

[[nodiscard]] constexpr int16_t ToCode(Status s) { return static_cast<int16_t>(s); }

} // namespace inkband

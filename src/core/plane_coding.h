// How a plane's pixels reach the row coder.
#pragma once

#include <cstdint>

namespace inkband {

// The values are the plane codings hosts see in the configuration contract.
enum class PlaneCoding : int16_t {
  Plain = 0,     // the host's bytes as they are
  FiveLevel = 1, // 4-bit pixels of five levels, three bytes packed into two
  SixLevel = 2,  // 4-bit pixels of six levels, three bytes packed into two
};

} // namespace inkband

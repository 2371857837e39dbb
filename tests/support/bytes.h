// Byte strings for hand-built expected streams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace inkband::test {

using Bytes = std::vector<uint8_t>;

// One byte at a time: gcc 12 reports a false array-bounds fault for a list
// inserted into a vector at -O2.
inline void Append(Bytes &out, std::initializer_list<uint8_t> bytes) {
  out.reserve(out.size() + bytes.size());
  for (const uint8_t b : bytes)
    out.push_back(b);
}

} // namespace inkband::test

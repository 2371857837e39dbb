// The row coder step by step: one byte at a time into the open literal.
#include "reference/packbits_reference.h"

namespace inkband::reference {

// A literal's count byte holds its length less one and is kept as an index, since the output
// vector may move as it grows.
std::vector<uint8_t> ReferencePackBits(std::span<const uint8_t> in) {
  std::vector<uint8_t> out;
  bool open = false;
  size_t countAt = 0;
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t d = in[i];
    size_t r = 1;
    while (i + r < in.size() && in[i + r] == d)
      ++r;
    i += r;
    if (open) {
      if (r == 1) {
        ++out[countAt];
        out.push_back(d);
        if (out[countAt] == 0x7F)
          open = false;
        continue;
      }
      if (r == 2) {
        // A pair joins a literal of up to 125 bytes, making 127 at most; otherwise it starts a new
        // literal, which stays open.
        if (out[countAt] + 3 < 128) {
          out[countAt] += 2;
        } else {
          countAt = out.size();
          out.push_back(0x01);
        }
        out.push_back(d);
        out.push_back(d);
        continue;
      }
      open = false;
    }
    // A run of 300 gives two units of 128, then 44 left, coded as 1 - 44 = 0xD5.
    while (r > 128) {
      out.push_back(0x81);
      out.push_back(d);
      r -= 128;
    }
    if (r >= 2) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(r)));
      out.push_back(d);
    } else {
      countAt = out.size();
      out.push_back(0x00);
      out.push_back(d);
      open = true;
    }
  }
  return out;
}

} // namespace inkband::reference

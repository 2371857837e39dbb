// A textbook PackBits decoder that stops at the 0x80 row terminator.
#include "stream/decode.h"

namespace inkband::stream {

std::optional<PackBitsResult> PackBitsDecode(std::span<const uint8_t> in) {
  PackBitsResult r;
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t n = in[i];
    if (n == 0x80)
      break;
    if (n < 0x80) {
      const size_t len = size_t{n} + 1;
      if (in.size() - i - 1 < len)
        return std::nullopt;
      r.bytes.insert(r.bytes.end(), in.begin() + i + 1, in.begin() + i + 1 + len);
      i += 1 + len;
    } else {
      if (i + 1 >= in.size())
        return std::nullopt;
      // The count byte is 0x81 to 0xFF here, so the next byte is repeated 2 to 128 times: 0xFE
      // (254) gives 257 - 254 = 3 copies.
      r.bytes.insert(r.bytes.end(), size_t{257} - n, in[i + 1]);
      i += 2;
    }
  }
  // Index of the 0x80, which is not itself counted; it equals in.size() when the input ran out
  // without a terminator.
  r.consumed = i;
  return r;
}

} // namespace inkband::stream

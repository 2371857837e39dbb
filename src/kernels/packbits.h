// The module's PackBits coder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband {

// Worst-case output of PackBitsEncode for n input bytes.
[[nodiscard]] constexpr size_t PackBitsBound(size_t n) { return n + (n + 125) / 126; }
// Output of EncodeZeroRun for n zero bytes.
[[nodiscard]] constexpr size_t ZeroRunBound(size_t n) { return 2 * ((n + 127) / 128); }

// Codes len bytes at in to out; returns the bytes written (0 for len 0).
// The result counts up to 65535 bytes of code, which every input of at most
// 65018 bytes stays within (PackBitsBound); rows are far shorter.
[[nodiscard]] uint16_t PackBitsEncode(uint8_t *out, const uint8_t *in, uint16_t len);

// Codes count zero bytes without reading input; count < 1 writes nothing.
[[nodiscard]] uint16_t EncodeZeroRun(uint8_t *out, int16_t count);

} // namespace inkband

// Fuzzes the stream library with arbitrary bytes: the first three choose the
// plane layout the decoder is told (plane count, then two bits of plane type
// per plane), the rest is the stream.
//
// Oracle:
// - ParseCommands and DecodeStream return, whatever the bytes;
// - the commands lie end to end from offset 0, each inside the stream, and
//   without a fault they cover it exactly;
// - a fault has a message that names its offset, and the offset lies within
//   the stream (or at its end);
// - both layers agree: DecodeStream faults whenever ParseCommands does, and
//   never later than it;
// - decoded rows lie in the bands the page passed, every band block belongs
//   to a plane of its page, and the decoded bytes stay within a fixed
//   multiple of the input (PackBits expands at most 64 times, the level
//   unpackers 3 / 2).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "stream/stream_parser.h"

using inkband::fuzz::FuzzInput;
namespace stream = inkband::stream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  stream::PlaneLayout layout;
  const uint8_t count = in.U8();
  layout.planeCount = (count & 0x0F) <= 8 ? count & 0x0F : 0;
  const uint16_t types = in.U16();
  for (int p = 0; p < 8; ++p)
    layout.planeTypes.push_back((types >> (2 * p)) & 3);
  const std::span<const uint8_t> bytes = in.Rest();

  const stream::CommandList parsed = stream::ParseCommands(bytes);
  size_t at = 0;
  for (const stream::Command &c : parsed.commands) {
    INKBAND_FUZZ_CHECK(c.offset == at);
    INKBAND_FUZZ_CHECK(c.size() <= bytes.size() - c.offset);
    at += c.size();
  }
  if (parsed.fault) {
    INKBAND_FUZZ_CHECK(parsed.fault->offset <= bytes.size());
    INKBAND_FUZZ_CHECK(parsed.fault->message.find("offset") != std::string::npos);
  } else {
    INKBAND_FUZZ_CHECK(at == bytes.size());
  }

  const stream::DecodedStream decoded = stream::DecodeStream(bytes, layout);
  if (parsed.fault) {
    INKBAND_FUZZ_CHECK(decoded.fault.has_value());
    INKBAND_FUZZ_CHECK(decoded.fault->offset <= parsed.fault->offset);
  }
  if (decoded.fault) {
    INKBAND_FUZZ_CHECK(decoded.fault->offset <= bytes.size());
    INKBAND_FUZZ_CHECK(!decoded.fault->message.empty());
    INKBAND_FUZZ_CHECK(decoded.fault->message.find("offset") != std::string::npos);
    INKBAND_FUZZ_CHECK(stream::Describe(decoded.fault) == decoded.fault->message);
  }

  size_t decodedBytes = 0;
  for (const stream::DecodedPage &page : decoded.pages) {
    INKBAND_FUZZ_CHECK(page.offset < bytes.size());
    INKBAND_FUZZ_CHECK(page.planes.size() == static_cast<size_t>(page.planeCount));
    INKBAND_FUZZ_CHECK(page.planeCount <= 8);
    for (const stream::BandBlockInfo &b : page.blocks) {
      INKBAND_FUZZ_CHECK(b.plane >= 0 && b.plane < page.planeCount);
      INKBAND_FUZZ_CHECK(b.rowsUsed >= 0 && b.rowsUsed <= page.bandHeight);
      INKBAND_FUZZ_CHECK(b.offset < bytes.size() && b.length <= bytes.size() - b.offset);
    }
    const int64_t lines = (page.bandCount + 1) * static_cast<int64_t>(page.bandHeight);
    for (const stream::DecodedPlane &plane : page.planes)
      for (const auto &[line, row] : plane.rows) {
        INKBAND_FUZZ_CHECK(line >= 0 && line < lines);
        decodedBytes += row.size();
      }
  }
  INKBAND_FUZZ_CHECK(decodedBytes <= 96 * bytes.size() + 16);
  return 0;
}

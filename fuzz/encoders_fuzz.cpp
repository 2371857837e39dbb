// Fuzzes the row coders, each against its decoder: the span search against a
// pixel-by-pixel scan (the span's bytes rebuilt from the results must equal
// the masked line), PackBits and the zero run against the PackBits decoder,
// and the five- and six-level packers against the level unpackers. The first
// input byte chooses the coder, the next bytes its parameters. Every input
// runs on each kernel path this CPU has (portable, AVX2), and the paths must
// give the same bytes: the printer gets one stream whatever the CPU. Every buffer is
// a heap block of exactly the size the coder may touch, and the bytes before a
// segment are poisoned under AddressSanitizer, so a read or write outside
// shows at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/kernel_path.h"
#include "fuzz_input.h"
#include "kernels/ink_span.h"
#include "kernels/level_pack.h"
#include "kernels/packbits.h"
#include "stream/decode.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKBAND_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define INKBAND_FUZZ_ASAN 1
#endif
#if defined(INKBAND_FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using inkband::fuzz::FuzzInput;

// What the coders produced for one input, to compare the kernel paths.
std::vector<uint8_t> g_transcript;

void Record(const uint8_t *bytes, size_t n) {
  g_transcript.insert(g_transcript.end(), bytes, bytes + n);
}
void Record(int64_t value) {
  for (int i = 0; i < 8; ++i)
    g_transcript.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A heap block of exactly size bytes whose first `hidden` bytes may not be
// touched (poisoned under AddressSanitizer).
class ExactBlock {
public:
  explicit ExactBlock(size_t size, size_t hidden = 0)
      : data_(new uint8_t[size == 0 ? 1 : size]()), size_(size), hidden_(hidden) {
#if defined(INKBAND_FUZZ_ASAN)
    if (size == 0)
      ASAN_POISON_MEMORY_REGION(data_.get(), 1);
    ASAN_POISON_MEMORY_REGION(data_.get(), hidden_);
#endif
  }
  ~ExactBlock() {
#if defined(INKBAND_FUZZ_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(data_.get(), size_ == 0 ? 1 : size_);
#endif
  }
  ExactBlock(const ExactBlock &) = delete;
  ExactBlock &operator=(const ExactBlock &) = delete;

  uint8_t *data() { return data_.get(); }
  size_t size() const { return size_; }
  // Writes by the harness itself, also into the hidden part.
  void Fill(const std::vector<uint8_t> &bytes) {
#if defined(INKBAND_FUZZ_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(data_.get(), hidden_);
#endif
    std::copy_n(bytes.begin(), std::min(bytes.size(), size_), data_.get());
#if defined(INKBAND_FUZZ_ASAN)
    ASAN_POISON_MEMORY_REGION(data_.get(), hidden_);
#endif
  }

private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
  [[maybe_unused]] size_t hidden_; // read only under AddressSanitizer
};

// n bytes from the input, cycled; with `sparse` mostly zero, so that long
// blank stretches and long runs come up.
std::vector<uint8_t> Bytes(FuzzInput &in, size_t n, bool sparse) {
  const auto src = in.Rest();
  std::vector<uint8_t> out(n, 0);
  if (src.empty())
    return out;
  if (!sparse) {
    for (size_t i = 0; i < n; ++i)
      out[i] = src[i % src.size()];
    return out;
  }
  // Pairs (position step, value): ink lands here and there.
  size_t pos = 0;
  for (size_t i = 0; i + 1 < src.size() && pos < n; i += 2) {
    pos += src[i];
    if (pos < n)
      out[pos] = src[i + 1];
  }
  return out;
}

// Pixel i of a line at bpp bits per pixel, packed from the top bit down.
unsigned PixelAt(const std::vector<uint8_t> &line, int bpp, int32_t i) {
  const int perByte = 8 / bpp;
  const int shift = 8 - bpp * (i % perByte + 1);
  return (line[static_cast<size_t>(i / perByte)] >> shift) & ((1u << bpp) - 1);
}

void FuzzSpan(FuzzInput &in) {
  static constexpr int16_t kDepths[8] = {1, 2, 4, 8, 1, 2, 4, 8};
  const uint8_t shape = in.U8();
  const bool badDepth = (shape & 0xF0) == 0xF0;
  const int16_t bpp = badDepth ? static_cast<int16_t>(in.U8() % 17) : kDepths[shape & 7];
  const bool raw = (shape & 0x08) != 0;
  int16_t start = in.I16();
  int16_t count = in.I16();
  if (!raw) {
    start = static_cast<int16_t>(static_cast<uint16_t>(start) % 2048);
    count = static_cast<int16_t>(static_cast<uint16_t>(count) % 2048);
  }
  const bool depthOk = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
  const bool segmentOk = start >= 0 && count >= 0 && int32_t{start} + count <= 0x7FFF;
  const int32_t end = int32_t{start} + count;

  // The line reaches exactly to the byte holding the segment's last pixel;
  // the bytes before the one holding its first pixel are off limits.
  const int usedBpp = depthOk ? bpp : 8;
  const size_t lineBytes = segmentOk ? static_cast<size_t>((end * usedBpp + 7) / 8) : size_t{16};
  const size_t hidden =
      segmentOk && count > 0 ? static_cast<size_t>(start * usedBpp / 8) : size_t{0};
  const std::vector<uint8_t> content = Bytes(in, lineBytes, (shape & 0x40) != 0);
  ExactBlock line(lineBytes, hidden);
  line.Fill(content);

  int16_t s = start, n = count;
  const inkband::Status found = inkband::FindInkSpan(line.data(), bpp, &s, &n);
  int16_t bs = start, bn = count;
  inkband::EdgeBytes edges{0xAA, 0xAA};
  const inkband::Status spanned = inkband::ByteSpanOf(line.data(), bpp, &bs, &bn, &edges);
  Record(inkband::ToCode(found));
  Record(inkband::ToCode(spanned));
  for (const int64_t v : {int64_t{s}, int64_t{n}, int64_t{bs}, int64_t{bn}, int64_t{edges.first},
                          int64_t{edges.last}})
    Record(v);

  if (!depthOk || !segmentOk) {
    INKBAND_FUZZ_CHECK(found == inkband::Status::StepFailed);
    INKBAND_FUZZ_CHECK(spanned == inkband::Status::StepFailed);
    INKBAND_FUZZ_CHECK(s == start && n == count && bs == start && bn == count);
    INKBAND_FUZZ_CHECK(edges.first == 0 && edges.last == 0);
    return;
  }
  INKBAND_FUZZ_CHECK(found == inkband::Status::Ok);
  INKBAND_FUZZ_CHECK(spanned == inkband::Status::Ok);

  // Pixel by pixel: the first and last inked pixel of the segment.
  int32_t first = -1, last = -1;
  for (int32_t i = start; i < end; ++i) {
    if (PixelAt(content, bpp, i) != 0) {
      if (first < 0)
        first = i;
      last = i;
    }
  }
  if (first < 0) {
    INKBAND_FUZZ_CHECK(s == start && n == 0);
    INKBAND_FUZZ_CHECK(bs == 0 && bn == 0 && edges.first == 0 && edges.last == 0);
    return;
  }
  INKBAND_FUZZ_CHECK(s == first && n == last - first + 1);
  INKBAND_FUZZ_CHECK(edges.first != 0 && bs >= 0 && bn >= 0);

  // The masked line (pixels outside the span cleared) up to the byte of the
  // last inked pixel, and the same bytes rebuilt from the byte span.
  const int perByte = 8 / bpp;
  std::vector<uint8_t> masked(static_cast<size_t>(last / perByte + 1), 0);
  for (int32_t i = first; i <= last; ++i)
    masked[static_cast<size_t>(i / perByte)] |=
        static_cast<uint8_t>(PixelAt(content, bpp, i) << (8 - bpp * (i % perByte + 1)));
  std::vector<uint8_t> rebuilt(static_cast<size_t>(bs), 0);
  rebuilt.push_back(edges.first);
  INKBAND_FUZZ_CHECK(static_cast<size_t>(bs) + 1 + static_cast<size_t>(bn) <= content.size());
  rebuilt.insert(rebuilt.end(), content.begin() + bs + 1, content.begin() + bs + 1 + bn);
  if (edges.last != 0)
    rebuilt.push_back(edges.last);
  INKBAND_FUZZ_CHECK(rebuilt == masked);
}

void CheckDecodes(const uint8_t *coded, size_t len, const std::vector<uint8_t> &expect) {
  const auto decoded = inkband::stream::PackBitsDecode({coded, len});
  INKBAND_FUZZ_CHECK(decoded.has_value());
  // A 0x80 count byte would stop the decoder early: the printer would take it
  // for the row terminator.
  INKBAND_FUZZ_CHECK(decoded->consumed == len);
  INKBAND_FUZZ_CHECK(decoded->bytes == expect);
}

void FuzzPackBits(FuzzInput &in) {
  const uint8_t shape = in.U8();
  std::vector<uint8_t> input;
  if (shape & 1) {
    // (value, run length) pairs: long runs cost the fuzzer two bytes.
    while (!in.empty() && input.size() < 0xFFFF) {
      const uint8_t value = in.U8();
      const size_t run = 1 + in.U8() * ((shape & 2) ? 8u : 1u);
      input.insert(input.end(), std::min(run, 0xFFFF - input.size()), value);
    }
  } else {
    const auto rest = in.Rest();
    input.assign(rest.begin(), rest.begin() + std::min<size_t>(rest.size(), 0xFFFF));
  }
  const size_t bound = inkband::PackBitsBound(input.size());
  ExactBlock out(bound);
  const uint16_t written =
      inkband::PackBitsEncode(out.data(), input.data(), static_cast<uint16_t>(input.size()));
  Record(out.data(), written);
  INKBAND_FUZZ_CHECK(written <= bound);
  INKBAND_FUZZ_CHECK(input.empty() == (written == 0));
  CheckDecodes(out.data(), written, input);
}

void FuzzZeroRun(FuzzInput &in) {
  const int16_t count = static_cast<int16_t>(1 + in.U16() % 0x7FFF);
  const size_t bound = inkband::ZeroRunBound(static_cast<size_t>(count));
  ExactBlock out(bound);
  const uint16_t written = inkband::EncodeZeroRun(out.data(), count);
  Record(out.data(), written);
  INKBAND_FUZZ_CHECK(written == bound);
  const std::vector<uint8_t> zeros(static_cast<size_t>(count), 0);
  CheckDecodes(out.data(), written, zeros);
  // The same bytes as PackBits of the zeros themselves.
  ExactBlock viaPackBits(inkband::PackBitsBound(zeros.size()));
  const uint16_t packed =
      inkband::PackBitsEncode(viaPackBits.data(), zeros.data(), static_cast<uint16_t>(count));
  INKBAND_FUZZ_CHECK(packed == written);
  INKBAND_FUZZ_CHECK(std::memcmp(out.data(), viaPackBits.data(), written) == 0);
}

void FuzzLevelPacker(FuzzInput &in, int16_t planeType) {
  const uint8_t shape = in.U8();
  const int16_t lineOffset = static_cast<int16_t>(in.U16() % 3000);
  const int16_t byteCount = static_cast<int16_t>(1 + in.U16() % 3000);
  // Valid pixels only (values 0..4 or 0..5) make the packing reversible;
  // other values must still be coded without harm.
  const bool valid = (shape & 1) == 0;
  const unsigned levels = planeType == 1 ? 5 : 6;
  std::vector<uint8_t> span = Bytes(in, static_cast<size_t>(byteCount), (shape & 2) != 0);
  if (valid)
    for (auto &b : span)
      b = static_cast<uint8_t>((b >> 4) % levels << 4 | (b & 15) % levels);

  // The span starts and ends with an inked pixel, as the span search leaves
  // it: its first byte may start at the low pixel and its last end at the
  // high one. The edge bytes carry the masked ends; the line keeps its bytes,
  // which the packer must not use in their place.
  const bool lowStart = (shape & 4) != 0;
  const bool highEnd = (shape & 8) != 0 && !(byteCount == 1 && lowStart);
  std::vector<uint8_t> working = span;
  if (lowStart)
    working.front() &= 0x0F;
  if (highEnd)
    working.back() &= 0xF0;
  if (working.front() == 0)
    working.front() = span.front() = lowStart ? 0x01 : 0x10;
  if (working.back() == 0)
    working.back() = span.back() = highEnd ? 0x10 : 0x01;
  inkband::EdgeBytes edges{working.front(), 0};
  if (byteCount > 1 && highEnd)
    edges.last = working.back();

  ExactBlock source(span.size());
  source.Fill(span);
  const size_t bound = inkband::LevelPackBound(static_cast<size_t>(byteCount));
  ExactBlock out(bound);
  const inkband::LevelPacker pack =
      inkband::LevelPackerFor(static_cast<inkband::PlaneCoding>(planeType));
  INKBAND_FUZZ_CHECK(pack != nullptr);
  const uint16_t written = pack(out.data(), source.data(), byteCount, &edges, lineOffset);
  Record(out.data(), written);
  INKBAND_FUZZ_CHECK(written >= 1 && written <= bound);
  if (!valid)
    return;

  // The packed row from the line's start: groups before the span are zero.
  std::vector<uint8_t> row(static_cast<size_t>(lineOffset / 3 * 2), 0);
  row.insert(row.end(), out.data(), out.data() + written);
  std::vector<uint8_t> unpacked = inkband::stream::UnpackLevels(row, planeType);
  std::vector<uint8_t> expect(static_cast<size_t>(lineOffset), 0);
  expect.insert(expect.end(), working.begin(), working.end());
  auto trim = [](std::vector<uint8_t> &v) {
    while (!v.empty() && v.back() == 0)
      v.pop_back();
  };
  trim(unpacked);
  trim(expect);
  INKBAND_FUZZ_CHECK(unpacked == expect);
}

void RunCoders(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  switch (in.U8() % 5) {
  case 0:
    FuzzSpan(in);
    break;
  case 1:
    FuzzPackBits(in);
    break;
  case 2:
    FuzzZeroRun(in);
    break;
  case 3:
    FuzzLevelPacker(in, 1);
    break;
  default:
    FuzzLevelPacker(in, 2);
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  namespace kernels = inkband::kernel_hooks;
  std::vector<uint8_t> portable;
  kernels::ForceKernelPath(inkband::KernelPath::Portable);
  g_transcript.clear();
  RunCoders(data, size);
  portable.swap(g_transcript);
  if (kernels::ForceKernelPath(inkband::KernelPath::Avx2)) {
    RunCoders(data, size);
    INKBAND_FUZZ_CHECK(g_transcript == portable);
  }
  kernels::UseDetectedKernelPath();
  return 0;
}

// Benchmarks of the coding kernels against references measured in the same
// process: span search against a vector zero scan, PackBits against
// libtiff's coder and memcpy, the level packers and row copies against memcpy.
#include <immintrin.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "core/kernel_path.h"
#include "kernels/copy_bytes.h"
#include "kernels/ink_span.h"
#include "kernels/level_pack.h"
#include "kernels/packbits.h"
#include "line_generators.h"
#include "tiff_packbits.h"

namespace inkband::bench {
namespace {

// ---------------------------------------------------------------------------
// Span search: ByteSpanOf against a 32-byte-vector OR-reduce scan that finds
// the first and the last non-zero byte of the same line.

__attribute__((target("avx2"))) size_t FirstNonZero(const uint8_t *p, size_t n) {
  // Works in two stages: 128-byte blocks are only tested for any ink, then 32-byte vectors locate
  // it. The break leaves i at the start of the block that failed the test, so the second loop
  // scans that block again. With the first ink at byte 200, block 0..127 passes, block 128..255
  // stops the first loop with i = 128, and the vector at 192 gives bit 8, hence 200.
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 96));
    const __m256i o = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(o, o))
      break;
  }
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    const unsigned zero =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    // Each mask bit is 1 for a zero byte, so the lowest set bit of ~zero is the first byte with
    // ink. The test also keeps ~zero from being 0, for which __builtin_ctz is undefined.
    if (zero != 0xFFFFFFFFu)
      return i + static_cast<size_t>(__builtin_ctz(~zero));
  }
  // Up to 31 bytes remain. A blank 620-byte line gets here with i = 608, after four blocks and
  // three vectors.
  for (; i < n; ++i)
    if (p[i] != 0)
      return i;
  // n is no valid index, so it marks a blank line; the vector_scan benchmark compares against it.
  return n;
}

// Mirror of FirstNonZero: i is the exclusive end of the part still to scan, and all bytes from i
// upwards are known to be zero. Blocks are counted back from the end of the line, so an odd
// remainder lies at its front.
__attribute__((target("avx2"))) size_t LastNonZero(const uint8_t *p, size_t n) {
  size_t i = n;
  for (; i >= 128; i -= 128) {
    const uint8_t *q = p + i - 128;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 96));
    const __m256i o = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(o, o))
      break;
  }
  for (; i >= 32; i -= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i - 32));
    const unsigned zero =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    // The highest set bit of ~zero is the last byte with ink. With n = 620 and the last ink at
    // byte 500, the vector 492..523 is reached with i = 524; bit 8 is the highest, clz is 23, and
    // 524 - 1 - 23 = 500.
    if (zero != 0xFFFFFFFFu)
      return i - 1 - static_cast<size_t>(__builtin_clz(~zero));
  }
  for (; i > 0; --i)
    if (p[i - 1] != 0)
      return i - 1;
  // A blank line gives n here too, because 0 would mean ink in the first byte.
  return n;
}

// Registers a subject twice: on the path this CPU selects ("inkband") and
// forced onto the portable path ("portable").
void RegisterSubject(const std::string &group, const std::string &kase,
                     std::function<void(benchmark::State &)> fn) {
  Register(group, kase, "inkband", fn);
  Register(group, kase, "portable", [fn](benchmark::State &state) {
    (void)kernel_hooks::ForceKernelPath(KernelPath::Portable);
    fn(state);
    // The benchmarks share one process, so the forced path must be undone after the run; otherwise
    // later "inkband" runs would be measured on the portable path.
    kernel_hooks::UseDetectedKernelPath();
  });
}

constexpr size_t kSpanRows = 64;

void RegisterSpan(RowKind kind, size_t lineBytes) {
  RowKnobs knobs;
  knobs.kind = kind;
  // The seed depends on the length alone, so a case gets the same seed in every run and its
  // figures stay comparable.
  knobs.seed = 1234 + static_cast<uint32_t>(lineBytes);
  knobs.bitsPerPixel = 4;
  const std::string kase = KindName(knobs) + "/" + std::to_string(lineBytes);
  // 4 bits per pixel, so that even 9920-byte lines stay within 16-bit pixel counts.
  const auto rows = std::make_shared<RowBlock>(MakeRows(knobs, lineBytes, kSpanRows));
  // The benchmark bodies run long after this function has returned, so each holds the rows through
  // the shared pointer. Both subjects and the reference read the very same block.
  RegisterSubject("Span", kase, [rows](benchmark::State &state) {
    // Two pixels per byte: the longest line, 9920 bytes, gives 19840, below the int16_t limit of
    // 32767. At 1 bit per pixel it would be 79360.
    const int16_t pixels = static_cast<int16_t>(rows->rowBytes * 2);
    size_t r = 0;
    for (auto _ : state) {
      // Both values are passed by address as input and result, so they start afresh for each row
      // instead of carrying over the span of the row before.
      int16_t start = 0, count = pixels;
      EdgeBytes edges{};
      const Status s = ByteSpanOf(rows->Row(r), 4, &start, &count, &edges);
      benchmark::DoNotOptimize(s);
      benchmark::DoNotOptimize(start);
      benchmark::DoNotOptimize(count);
      benchmark::DoNotOptimize(edges);
      r = (r + 1) % kSpanRows;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows->rowBytes));
  });
  Register("Span", kase, "vector_scan", [rows](benchmark::State &state) {
    size_t r = 0;
    for (auto _ : state) {
      const uint8_t *line = rows->Row(r);
      size_t first = FirstNonZero(line, rows->rowBytes);
      // A blank line needs no backward scan: first already equals the row length, and last takes
      // the same value.
      size_t last = first == rows->rowBytes ? first : LastNonZero(line, rows->rowBytes);
      benchmark::DoNotOptimize(first);
      benchmark::DoNotOptimize(last);
      r = (r + 1) % kSpanRows;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows->rowBytes));
  });
}

// ---------------------------------------------------------------------------
// PackBits on a block of 256 rows of one kind: ours row by row into a staging
// buffer, libtiff's as one in-memory file of 16-row strips, and memcpy of the
// same rows into a block aligned like the source.

constexpr size_t kCodedRows = 256;

void RegisterPackBits(const RowKnobs &knobs, size_t rowBytes) {
  const std::string kase = KindName(knobs) + "/" + std::to_string(rowBytes);
  const auto rows = std::make_shared<RowBlock>(MakeRows(knobs, rowBytes, kCodedRows));
  // Copied out because knobs is a reference that may be gone by the time the benchmark runs.
  const int bpp = knobs.bitsPerPixel;
  RegisterSubject("PackBits", kase, [rows](benchmark::State &state) {
    // Room for one coded row: every row is written over the one before, so the output stays small
    // however many rows are coded.
    std::vector<uint8_t> out(PackBitsBound(rows->rowBytes));
    size_t coded = 0;
    for (auto _ : state) {
      // Reset on each pass, so coded_share describes one pass over the block and does not grow
      // with the iteration count. For 256 rows of 620 bytes, 158720 in all, 39680 coded bytes
      // would give 0.25.
      coded = 0;
      for (size_t r = 0; r < rows->rowCount; ++r)
        coded += PackBitsEncode(out.data(), rows->Row(r), static_cast<uint16_t>(rows->rowBytes));
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows->TotalBytes()));
    state.counters["coded_share"] =
        static_cast<double>(coded) / static_cast<double>(rows->TotalBytes());
  });
  Register("PackBits", kase, "libtiff", [rows, bpp](benchmark::State &state) {
    std::vector<uint8_t> file;
    for (auto _ : state) {
      const size_t size =
          WriteTiffPackBits(rows->bytes.data(), rows->rowBytes, rows->rowCount, bpp, 16, file);
      if (size == 0) {
        // SkipWithError does not leave the loop by itself, hence the break.
        state.SkipWithError("libtiff failed");
        break;
      }
      benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows->TotalBytes()));
  });
  Register("PackBits", kase, "memcpy", [rows](benchmark::State &state) {
    // Same offset within a page as the source rows: memcpy's fast case.
    const size_t srcOffset = reinterpret_cast<uintptr_t>(rows->bytes.data()) % 4096;
    AlignedBytes dst(rows->TotalBytes(), srcOffset);
    for (auto _ : state) {
      for (size_t r = 0; r < rows->rowCount; ++r)
        std::memcpy(dst.data + r * rows->rowBytes, rows->Row(r), rows->rowBytes);
      benchmark::DoNotOptimize(dst.data);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows->TotalBytes()));
  });
}

// ---------------------------------------------------------------------------
// Level packers on dense rows against memcpy of the same bytes.

void RegisterLevelPack(int levels, size_t rowBytes) {
  RowKnobs knobs;
  knobs.kind = levels == 6 ? RowKind::SixLevelNoise : RowKind::FiveLevelNoise;
  knobs.seed = 1234 + static_cast<uint32_t>(rowBytes) + static_cast<uint32_t>(levels);
  knobs.bitsPerPixel = 4;
  const std::string kase = KindName(knobs) + "/" + std::to_string(rowBytes);
  auto rows = std::make_shared<RowBlock>(MakeRows(knobs, rowBytes, kCodedRows));
  // A span starts and ends with ink.
  for (size_t r = 0; r < rows->rowCount; ++r) {
    rows->Row(r)[0] |= 0x10;
    rows->Row(r)[rowBytes - 1] |= 0x01;
  }
  // Must follow the same test as the row kind above: any value other than 6 selects five levels in
  // both places.
  const LevelPacker pack = levels == 6 ? PackSixLevel : PackFiveLevel;
  RegisterSubject("LevelPack", kase, [rows, pack](benchmark::State &state) {
    std::vector<uint8_t> out(LevelPackBound(rows->rowBytes));
    for (auto _ : state) {
      for (size_t r = 0; r < rows->rowCount; ++r) {
        const uint8_t *row = rows->Row(r);
        // The span here is the whole row, so its edge bytes are simply the row's first and last
        // byte.
        const EdgeBytes edges{row[0], row[rows->rowBytes - 1]};
        const uint16_t n = pack(out.data(), row, static_cast<int16_t>(rows->rowBytes), &edges, 0);
        benchmark::DoNotOptimize(n);
      }
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows->TotalBytes()));
  });
  Register("LevelPack", kase, "memcpy", [rows](benchmark::State &state) {
    const size_t srcOffset = reinterpret_cast<uintptr_t>(rows->bytes.data()) % 4096;
    AlignedBytes dst(rows->TotalBytes(), srcOffset);
    for (auto _ : state) {
      for (size_t r = 0; r < rows->rowCount; ++r)
        std::memcpy(dst.data + r * rows->rowBytes, rows->Row(r), rows->rowBytes);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows->TotalBytes()));
  });
}

// ---------------------------------------------------------------------------
// Row copies at varied destination offsets (relative to the source, modulo
// 4096): the copy from a row slot into an output buffer lands at any offset.
// The reference is memcpy at offset 0.

void RegisterCopy(size_t bytes, size_t offset) {
  const std::string kase = std::to_string(bytes) + "/off" + std::to_string(offset);
  // copy is a template parameter rather than a std::function, so the timed loop adds no indirect
  // call around a short copy. src starts on a page boundary, which makes dstOffset the relative
  // offset as well.
  auto body = [bytes](benchmark::State &state, size_t dstOffset, auto copy) {
    AlignedBytes src(bytes, 0), dst(bytes, dstOffset);
    std::memset(src.data, 0x5A, bytes);
    for (auto _ : state) {
      copy(dst.data, src.data, bytes);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  };
  auto libc = [](uint8_t *d, const uint8_t *s, size_t n) { std::memcpy(d, s, n); };
  Register("Copy", kase, "inkband", [body, offset](benchmark::State &s) {
    body(s, offset, [](uint8_t *d, const uint8_t *src, size_t n) { CopyBytes(d, src, n); });
  });
  Register("Copy", kase, "memcpy_at_offset",
           [body, offset, libc](benchmark::State &s) { body(s, offset, libc); });
  // The offset-0 reference is registered again for every offset, because roles are paired within
  // one case name.
  Register("Copy", kase, "memcpy", [body, libc](benchmark::State &s) { body(s, 0, libc); });
}

// ---------------------------------------------------------------------------
// The memory bus: memcpy of 100 MB, the yardstick for whole pages.

void RegisterBus() {
  Register("Limit", "memcpy_100MB", "memcpy", [](benchmark::State &state) {
    const size_t n = 100u << 20;
    AlignedBytes src(n, 0), dst(n, 0);
    std::memset(src.data, 1, n);
    // Writing both blocks first brings their pages into memory, so page faults stay out of the
    // timed loop.
    std::memset(dst.data, 2, n);
    for (auto _ : state) {
      std::memcpy(dst.data, src.data, n);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  });
}

// Fields not named here, such as seed and meanStroke, keep the defaults of RowKnobs.
RowKnobs Knobs(RowKind kind, int bpp, double coverage, uint8_t fill = 0xFF) {
  RowKnobs k;
  k.kind = kind;
  k.bitsPerPixel = bpp;
  k.coverage = coverage;
  k.fillByte = fill;
  return k;
}

int RegisterAll() {
  for (size_t bytes : {620u, 2480u, 4960u, 9920u}) {
    RegisterSpan(RowKind::Blank, bytes);
    RegisterSpan(RowKind::Sparse, bytes);
  }
  // A4 at 600 dpi: 4960 pixels, 620 bytes at 1 bit and 2480 at 4 bits.
  const RowKnobs text = [] {
    RowKnobs k = Knobs(RowKind::TextLike, 1, 0.45);
    k.meanStroke = 5.0;
    return k;
  }();
  for (const RowKnobs &k :
       {Knobs(RowKind::Blank, 1, 0), text, Knobs(RowKind::ErrorDiffusion, 1, 0.2),
        Knobs(RowKind::ErrorDiffusion, 1, 0.5), Knobs(RowKind::OrderedDither, 1, 0.4),
        Knobs(RowKind::FlatFill, 1, 0, 0xFF)})
    RegisterPackBits(k, 620);
  RegisterPackBits(Knobs(RowKind::SixLevelNoise, 4, 0), 2480);
  RegisterPackBits(Knobs(RowKind::FlatFill, 4, 0, 0x33), 2480);
  for (size_t bytes : {2480u, 4960u}) {
    RegisterLevelPack(6, bytes);
    RegisterLevelPack(5, bytes);
  }
  // 31, 32 and 33 lie on either side of a 32-byte vector boundary. Two sizes and seven offsets
  // make 14 cases of three roles each.
  for (size_t bytes : {2480u, 4000u})
    for (size_t offset : {0u, 1u, 16u, 31u, 32u, 33u, 64u})
      RegisterCopy(bytes, offset);
  RegisterBus();
  return 0;
}

// Initialising this constant registers everything before main starts. The rows are generated at
// that point as well, even for benchmarks that a command-line filter then leaves out.
const int registered = RegisterAll();

} // namespace
} // namespace inkband::bench

BENCHMARK_MAIN();

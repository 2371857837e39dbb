// The module's PackBits coder. The printer receives these exact bytes, so the
// choices below are fixed, not merely decodable:
//
//   for each maximal run of r equal bytes d, in one pass:
//     r == 1:                 append d to the open literal (open one if none);
//                             a literal closes when it holds 128 bytes
//     r == 2, literal open:   join it while it holds at most 125 bytes, else
//                             open a new literal d d
//     otherwise:              close any literal; write 81 d per 128 bytes while
//                             more than 128 remain, then 1 - r, d for r >= 2 or
//                             open a literal with d for r == 1
//
// Only where two neighbouring bytes are equal is there anything to decide.
// So the coder searches for the next such pair many bytes at a time (each
// byte compared with its neighbour, a word or a 32-byte vector at once),
// copies the single bytes before it into literals in bulk, measures the run
// at the pair the same way, and applies the rule above to that run alone.
// In noisy rows it goes further: a pair that joins a literal adds the same
// bytes as two single bytes would, so up to a whole literal of 128 bytes is
// copied at once when the 128 pair flags show nothing in it to decide. The
// AVX2 coder goes further still while 128 flags lie ahead: it takes every
// decision from them, so that dithered rows with one every few bytes cost a
// window and a copy per decision. After that, and on the portable path
// throughout, both share one walk and differ only in how they search,
// measure and copy.
#include "kernels/packbits.h"

#include <algorithm>

#include "core/kernel_path.h"
#include "kernels/word_access.h"

#if INKBAND_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace inkband {

namespace {

constexpr size_t kMaxUnit = 128;     // bytes in one literal or repeat unit
constexpr size_t kMaxPairJoin = 125; // literal bytes up to which a pair joins

// The longest input whose code the 16-bit result can always count.
static_assert(PackBitsBound(65018) <= 0xFFFF && PackBitsBound(65019) > 0xFFFF);

// Which of 128 neighbouring byte pairs are equal: bit k of lo, or k - 64 of hi.
struct PairBits {
  uint64_t lo, hi;
};

// Word-at-a-time search, measure and copy.
struct PortableOps {
  // Its 128 pair flags cost too much to take afresh at every decision.
  static constexpr bool kWindowed = false;

  // First i >= from with in[i] == in[i + 1], or len when there is none.
  static size_t FindPair(const uint8_t *in, size_t from, size_t len) {
    size_t i = from;
    for (; len - i >= 9; i += 8) {
      if (const uint64_t marks = ZeroByteMarks(LoadWord(in + i) ^ LoadWord(in + i + 1)); marks != 0)
        return i + static_cast<size_t>(FirstSetByte(marks));
    }
    for (; i + 1 < len; ++i)
      if (in[i] == in[i + 1])
        return i;
    return len;
  }

  // Bit k of the pair (k < 64 in lo, else in hi) set when p[k] == p[k + 1],
  // for k = 0..127 (reads p[0..129)).
  static PairBits PairBits128(const uint8_t *p) {
    PairBits bits{0, 0};
    for (int k = 0; k < 16; ++k) {
      uint64_t eight = 0;
      if constexpr (std::endian::native == std::endian::little) {
        const uint64_t marks = ZeroByteMarks(LoadWord(p + 8 * k) ^ LoadWord(p + 8 * k + 1));
        eight = ((marks >> 7) * 0x0102040810204080ull) >> 56; // byte j's mark to bit j
      } else {
        for (int j = 0; j < 8; ++j)
          eight |= static_cast<uint64_t>(p[8 * k + j] == p[8 * k + j + 1]) << j;
      }
      (k < 8 ? bits.lo : bits.hi) |= eight << (8 * (k % 8));
    }
    return bits;
  }

  // End of the run of bytes d that goes on at from (from <= len).
  static size_t RunEnd(const uint8_t *in, size_t from, size_t len, uint8_t d) {
    const uint64_t pattern = 0x0101010101010101ull * d;
    size_t j = from;
    for (; len - j >= 8; j += 8) {
      if (const uint64_t diff = LoadWord(in + j) ^ pattern; diff != 0)
        return j + static_cast<size_t>(FirstSetByte(diff));
    }
    while (j < len && in[j] == d)
      ++j;
    return j;
  }

  // Copies exactly n bytes, 1 <= n <= 128.
  static void Copy(uint8_t *dst, const uint8_t *src, size_t n) {
    if (n >= 8) {
      for (size_t k = 0; k + 8 < n; k += 8)
        StoreWord(dst + k, LoadWord(src + k));
      StoreWord(dst + n - 8, LoadWord(src + n - 8));
      return;
    }
    if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, src, 4);
      std::memcpy(&b, src + n - 4, 4);
      std::memcpy(dst, &a, 4);
      std::memcpy(dst + n - 4, &b, 4);
      return;
    }
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
};

#if INKBAND_HAVE_AVX2_KERNELS

// 32 bytes at a time.
struct Avx2Ops {
  static constexpr bool kWindowed = true;

  INKBAND_TARGET_AVX2 static __m256i Load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }
  // Bit k set when p[k] == p[k + 1], for k = 0..31 (reads p[0..33)).
  INKBAND_TARGET_AVX2 static uint32_t PairMask32(const uint8_t *p) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load(p), Load(p + 1))));
  }

  INKBAND_TARGET_AVX2 static PairBits PairBits128(const uint8_t *p) {
    const uint64_t b0 = PairMask32(p), b1 = PairMask32(p + 32), b2 = PairMask32(p + 64),
                   b3 = PairMask32(p + 96);
    return {b0 | b1 << 32, b2 | b3 << 32};
  }

  // Pairs and run ends are mostly near: one word is tried before vectors.
  INKBAND_TARGET_AVX2 static size_t FindPair(const uint8_t *in, size_t from, size_t len) {
    size_t i = from;
    for (int k = 0; k < 2 && len - i >= 9; ++k, i += 8) {
      if (const uint64_t marks = ZeroByteMarks(LoadWord(in + i) ^ LoadWord(in + i + 1)); marks != 0)
        return i + static_cast<size_t>(FirstSetByte(marks));
    }
    for (; len - i >= 33; i += 32) {
      if (const uint32_t bits = PairMask32(in + i); bits != 0)
        return i + static_cast<size_t>(__builtin_ctz(bits));
    }
    if (i + 1 >= len)
      return len;
    if (len < 33)
      return PortableOps::FindPair(in, i, len);
    // The last 33 bytes, without the pairs before i already searched.
    const size_t base = len - 33;
    const uint32_t bits = PairMask32(in + base) & (~0u << (i - base));
    return bits != 0 ? base + static_cast<size_t>(__builtin_ctz(bits)) : len;
  }

  INKBAND_TARGET_AVX2 static size_t RunEnd(const uint8_t *in, size_t from, size_t len, uint8_t d) {
    size_t j = from;
    const uint64_t word = 0x0101010101010101ull * d;
    for (int k = 0; k < 4 && len - j >= 8; ++k, j += 8) {
      if (const uint64_t diff = LoadWord(in + j) ^ word; diff != 0)
        return j + static_cast<size_t>(FirstSetByte(diff));
    }
    const __m256i pattern = _mm256_set1_epi8(static_cast<char>(d));
    for (; len - j >= 32; j += 32) {
      const uint32_t same =
          static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load(in + j), pattern)));
      if (same != ~0u)
        return j + static_cast<size_t>(__builtin_ctz(~same));
    }
    if (j == len)
      return len;
    if (len < 32)
      return PortableOps::RunEnd(in, j, len, d);
    // The last 32 bytes; those before j are known to be d.
    const size_t base = len - 32;
    const uint32_t same =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load(in + base), pattern))) |
        ((1u << (j - base)) - 1);
    return same != ~0u ? base + static_cast<size_t>(__builtin_ctz(~same)) : len;
  }

  // Up to 32 bytes without a branch on the length, which in dithered rows
  // changes at every literal: the whole dwords by masked moves (which touch
  // nothing outside their mask), the last 1 to 3 bytes by a masked dword
  // ending at byte n, or for n < 4 by stores of bytes 0, n / 2 and n - 1.
  INKBAND_TARGET_AVX2 static void CopyShort(uint8_t *dst, const uint8_t *src, size_t n) {
    alignas(32) static constexpr int32_t kMasks[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                       0,  0,  0,  0,  0,  0,  0,  0};
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kMasks + 8 - n / 4));
    _mm256_maskstore_epi32(reinterpret_cast<int *>(dst), words,
                           _mm256_maskload_epi32(reinterpret_cast<const int *>(src), words));
    const size_t back = n >= 4 ? n - 4 : 0;
    const __m128i last = _mm_cvtsi32_si128(n >= 4 ? -1 : 0);
    _mm_maskstore_epi32(reinterpret_cast<int *>(dst + back), last,
                        _mm_maskload_epi32(reinterpret_cast<const int *>(src + back), last));
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }

  INKBAND_TARGET_AVX2 static void Copy(uint8_t *dst, const uint8_t *src, size_t n) {
    if (n <= 32) {
      CopyShort(dst, src, n);
      return;
    }
    if (n >= 32) {
      for (size_t k = 0; k + 32 < n; k += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + k), Load(src + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + n - 32), Load(src + n - 32));
      return;
    }
    if (n >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), a);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - 16), b);
      return;
    }
    PortableOps::Copy(dst, src, n);
  }
};

#endif

// The coder's walk over the input, shared by every path.
template <class Ops> struct Coder {
  uint8_t *cursor;
  uint8_t *countByte = nullptr; // of the open literal; null when none is open
  size_t literalLen = 0;

  // Appends n >= 1 single bytes, closing literals at 128 bytes.
  [[gnu::always_inline]] void AppendSingles(const uint8_t *src, size_t n) {
    do {
      if (countByte == nullptr) {
        countByte = cursor++;
        literalLen = 0;
      }
      const size_t take = std::min(n, kMaxUnit - literalLen);
      Ops::Copy(cursor, src, take);
      cursor += take;
      src += take;
      n -= take;
      literalLen += take;
      *countByte = static_cast<uint8_t>(literalLen - 1);
      if (literalLen == kMaxUnit)
        countByte = nullptr;
    } while (n > 0);
  }

  // A run of r >= 2 bytes d.
  [[gnu::always_inline]] void Run(uint8_t d, size_t r) {
    if (r == 2 && countByte != nullptr) {
      if (literalLen <= kMaxPairJoin) {
        literalLen += 2;
        *countByte = static_cast<uint8_t>(literalLen - 1);
      } else {
        countByte = cursor++;
        literalLen = 2;
        *countByte = 1;
      }
      cursor[0] = d;
      cursor[1] = d;
      cursor += 2;
      return;
    }
    countByte = nullptr;
    for (; r > kMaxUnit; r -= kMaxUnit) {
      cursor[0] = 0x81;
      cursor[1] = d;
      cursor += 2;
    }
    if (r >= 2) {
      cursor[0] = static_cast<uint8_t>(1 - static_cast<int>(r));
      cursor[1] = d;
      cursor += 2;
    } else {
      // One byte left over from a long run starts a literal.
      countByte = cursor;
      literalLen = 1;
      cursor[0] = 0;
      cursor[1] = d;
      cursor += 2;
    }
  }

  // Appends to the open literal (or a new one) in one go every byte up to
  // the first that needs a decision, at most until the literal holds 128
  // bytes: a pair in between joins the literal just as two single bytes
  // would, so only a run of three or more, a pair that would start at
  // literal byte 126 or 127, or a pair with no literal open stops it. Needs
  // in[i..i + 129). Returns whether the literal was filled.
  [[gnu::always_inline]] bool FillLiteral(const uint8_t *in, size_t &i) {
    const PairBits pairs = Ops::PairBits128(in + i);
    const bool open = countByte != nullptr;
    const size_t room = kMaxUnit - (open ? literalLen : 0);
    // Bytes [0, room) of the window, and the last two of them.
    const uint64_t roomLo = room >= 64 ? ~0ull : (1ull << room) - 1;
    const uint64_t roomHi = room >= 128 ? ~0ull : room > 64 ? (1ull << (room - 64)) - 1 : 0;
    const uint64_t tailLo = roomLo & ~(roomLo >> 2 | roomHi << 62);
    const uint64_t tailHi = roomHi & ~(roomHi >> 2);
    // Decisions: runs of three or more, pairs in the tail, a pair at once.
    uint64_t stopLo = (pairs.lo & (pairs.lo >> 1 | pairs.hi << 63) & roomLo) | (pairs.lo & tailLo);
    const uint64_t stopHi = (pairs.hi & (pairs.hi >> 1) & roomHi) | (pairs.hi & tailHi);
    if (!open)
      stopLo |= pairs.lo & 1;
    const size_t take = stopLo != 0   ? static_cast<size_t>(std::countr_zero(stopLo))
                        : stopHi != 0 ? 64 + static_cast<size_t>(std::countr_zero(stopHi))
                                      : room;
    if (take == 0)
      return false;
    if (!open) {
      countByte = cursor++;
      literalLen = 0;
    }
    Ops::Copy(cursor, in + i, take);
    cursor += take;
    i += take;
    literalLen += take;
    *countByte = static_cast<uint8_t>(literalLen - 1);
    if (literalLen < kMaxUnit)
      return false;
    countByte = nullptr;
    return true;
  }

  // The walk while a whole window of 128 pair flags lies ahead: each step
  // finds the next decision in the flags, copies the bytes before it into
  // the literal and applies the rule there, so that rows with a decision
  // every few bytes cost one window and one branch per decision rather than a
  // search and a measure. Returns where the window no longer fits.
  [[gnu::always_inline]] size_t EncodeWindows(const uint8_t *in, size_t len) {
    size_t i = 0;
    while (len - i >= kMaxUnit + 2) {
      const PairBits pairs = Ops::PairBits128(in + i);
      if (countByte == nullptr && (pairs.lo & 1) != 0) {
        i = RunAt(in, len, i, pairs, 0);
        continue;
      }
      const size_t open = countByte != nullptr ? literalLen : 0;
      const size_t room = kMaxUnit - open;
      // Pairs that would start at literal byte 126 or later stop the copy.
      const size_t tail = open > kMaxPairJoin ? 0 : kMaxPairJoin + 1 - open;
      const uint64_t tailLo = tail >= 64 ? 0 : ~0ull << tail;
      const uint64_t tailHi = tail >= 64 ? ~0ull << (tail - 64) : ~0ull;
      // And runs of three or more.
      const uint64_t stopLo = pairs.lo & ((pairs.lo >> 1 | pairs.hi << 63) | tailLo);
      const uint64_t stopHi = pairs.hi & ((pairs.hi >> 1) | tailHi);
      const size_t stop = stopLo != 0   ? static_cast<size_t>(std::countr_zero(stopLo))
                          : stopHi != 0 ? 64 + static_cast<size_t>(std::countr_zero(stopHi))
                                        : kMaxUnit;
      if (stop >= room) {
        AppendSingles(in + i, room);
        i += room;
        continue;
      }
      if (stop > 0)
        AppendSingles(in + i, stop);
      i = RunAt(in, len, i + stop, pairs, stop);
    }
    return i;
  }

  // Codes the run of two or more at i, flag `at` of the window's pairs, and
  // returns its end. The flags measure runs that end inside the window.
  [[gnu::always_inline]] size_t RunAt(const uint8_t *in, size_t len, size_t i,
                                      const PairBits &pairs, size_t at) {
    const uint64_t ahead =
        at < 64 ? (pairs.lo >> at) | (at == 0 ? 0 : pairs.hi << (64 - at)) : pairs.hi >> (at - 64);
    const auto equal = static_cast<size_t>(std::countr_one(ahead));
    const size_t end =
        equal < (at < 64 ? 64 : kMaxUnit - at) ? i + equal + 1 : Ops::RunEnd(in, i + 2, len, in[i]);
    Run(in[i], end - i);
    return end;
  }

  [[gnu::always_inline]] void Encode(const uint8_t *in, size_t len) {
    // Whole literals are tried while the row looks like noise, where pairs
    // join literals; after a repeat unit, the row is more likely made of runs
    // and the stretch up to the next pair is taken instead.
    bool noisy = true;
    size_t i = 0;
    if constexpr (Ops::kWindowed)
      i = EncodeWindows(in, len);
    while (i < len) {
      if (noisy && len - i > kMaxUnit && FillLiteral(in, i))
        continue;
      const size_t pair = Ops::FindPair(in, i, len);
      if (pair > i)
        AppendSingles(in + i, pair - i);
      if (pair == len)
        break;
      const uint8_t d = in[pair];
      const size_t end = Ops::RunEnd(in, pair + 2, len, d);
      noisy = (end - pair == 2) & (countByte != nullptr);
      Run(d, end - pair);
      i = end;
    }
  }
};

uint16_t PackBitsPortable(uint8_t *out, const uint8_t *in, uint16_t len) {
  Coder<PortableOps> coder{out};
  coder.Encode(in, len);
  return static_cast<uint16_t>(coder.cursor - out);
}

#if INKBAND_HAVE_AVX2_KERNELS
INKBAND_TARGET_AVX2 uint16_t PackBitsAvx2(uint8_t *out, const uint8_t *in, uint16_t len) {
  Coder<Avx2Ops> coder{out};
  coder.Encode(in, len);
  return static_cast<uint16_t>(coder.cursor - out);
}
#endif

} // namespace

uint16_t PackBitsEncode(uint8_t *out, const uint8_t *in, uint16_t len) {
#if INKBAND_HAVE_AVX2_KERNELS
  if (ActiveKernelPath() == KernelPath::Avx2)
    return PackBitsAvx2(out, in, len);
#endif
  return PackBitsPortable(out, in, len);
}

uint16_t EncodeZeroRun(uint8_t *out, int16_t count) {
  if (count < 1)
    return 0;
  uint8_t *cursor = out;
  int n = count;
  for (; n > static_cast<int>(kMaxUnit); n -= static_cast<int>(kMaxUnit)) {
    *cursor++ = 0x81;
    *cursor++ = 0x00;
  }
  *cursor++ = static_cast<uint8_t>(1 - n);
  *cursor++ = 0x00;
  return static_cast<uint16_t>(cursor - out);
}

} // namespace inkband

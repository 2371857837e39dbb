// Fuzzes whole jobs through the ten exports: the input bytes become the call
// sequence, the JobParams words, line numbers, plane ranges, trims and pixel
// bytes (each plane's buffer exactly as long as its pixelEnd asks for), null
// pointers, instances closed in any state, and allocation failures armed at
// any point. The first input byte also chooses the kernel path (portable or
// AVX2 where the CPU has it).
//
// Oracle, after every call:
// - the status is one the export may return, and exactly the refusal when a
//   model of the call order says the call is refused; -108 and an OutputOpen
//   failure only when an armed allocation failure went off in that call (a
//   line that succeeds all the same must give the page it would have given);
// - the model's state stays in step with the module's (a refused call changes
//   nothing);
// - each chunk list names 1 to 32767 bytes per chunk;
// - every page that ends successfully decodes with the stream parser, and the
//   examined pixels of each inked line come back at their page position and
//   plane (pages touched by an allocation failure must only decode);
// - after OutputClose no block of the instance is alive.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/instance.h"
#include "core/kernel_path.h"
#include "core/mem_handle.h"
#include "fuzz_input.h"
#include "inkband/inkband.h"
#include "stream/stream_parser.h"

namespace {

using inkband::fuzz::FuzzInput;
namespace hooks = inkband::alloc_hooks;

constexpr StatusCode kOk = INKBAND_STATUS_OK;
constexpr StatusCode kFailed = INKBAND_STATUS_FAILED;
constexpr StatusCode kRefused = INKBAND_STATUS_REFUSED;
constexpr StatusCode kNoMemory = INKBAND_STATUS_NO_MEMORY;

// With INKBAND_FUZZ_TRACE set, every call and its status go to stderr, for
// reading a finding.
const bool kTrace = std::getenv("INKBAND_FUZZ_TRACE") != nullptr;

void Trace(const char *call, int status, int state, long long detail = 0) {
  if (kTrace)
    std::fprintf(stderr, "%-16s status %6d  model state %2d  %lld\n", call, status, state, detail);
}

// ---------------------------------------------------------------------------
// The call order, as the host sees it: operation -> (from state -> to state),
// for each of the two protocols.
enum Op { kInitJob = 1, kInitPage = 3, kProduce = 4, kComplete = 5, kFlush = 6, kFormFeed = 8 };

struct Transition {
  int op, from, to;
};
constexpr std::array<Transition, 7 + 12> kTransitions = {{
    // first protocol
    {kInitJob, 1, 2},
    {kInitPage, 2, 3},
    {kProduce, 3, 4},
    {kComplete, 4, 3},
    {kComplete, 7, 2},
    {kFlush, 3, 7},
    {kFlush, 6, 7},
    // second protocol
    {kInitJob, 9, 10},
    {kInitPage, 10, 11},
    {kProduce, 11, 12},
    {kComplete, 12, 11},
    {kComplete, 15, 10},
    {kComplete, 16, 19},
    {kComplete, 17, 18},
    {kComplete, 13, 14},
    {kFlush, 10, 16},
    {kFlush, 18, 16},
    {kFormFeed, 11, 15},
    {kFormFeed, 14, 15},
}};

int NextState(int state, int op) {
  for (const Transition &t : kTransitions)
    if (t.op == op && t.from == state)
      return t.to;
  return -1;
}

// ---------------------------------------------------------------------------
// Input decoding.

// A value from a list of meaningful ones, or now and then any 16-bit value.
template <size_t N> uint16_t Pick(FuzzInput &in, const std::array<int, N> &choices) {
  const uint8_t sel = in.U8();
  if (sel >= 0xF0)
    return in.U16();
  return static_cast<uint16_t>(choices[sel % N]);
}

constexpr std::array<int, 19> kMediaCodes = {0, 28, 16, 26, 29,  22, 7,  27, 18, 1,
                                             8, 31, 32, 33, 103, 36, 37, 40, 5};
constexpr std::array<int, 6> kQualityCodes = {0, 5, 10, 15, 3, 0};
constexpr std::array<int, 3> kPlaneSets = {0, 1, 2};
constexpr std::array<int, 3> kBandCodes = {0, 300, 299};
constexpr std::array<int, 3> kProtocols = {0, 1, 2};
constexpr std::array<int, 3> kOverrides = {0, 0, 1};
constexpr std::array<int, 5> kFeedModes = {0, 1, 2, 10, 3};
constexpr std::array<int, 4> kModes = {239, 240, 239, 240};

JobParams ReadParams(FuzzInput &in) {
  JobParams p;
  std::memset(&p, 0, sizeof p);
  const uint8_t shape = in.U8();
  if (shape & 1) {
    // Uninterpreted bytes too: they must travel without effect.
    const auto junk = in.Take(sizeof p);
    std::memcpy(&p, junk.data(), junk.size());
  }
  p.mediaCode = static_cast<int16_t>(Pick(in, kMediaCodes));
  p.qualityCode = static_cast<int16_t>(Pick(in, kQualityCodes));
  p.altPlaneSet = static_cast<int16_t>(Pick(in, kPlaneSets));
  p.bandCode = Pick(in, kBandCodes);
  p.protocol = Pick(in, kProtocols);
  p.fourPlaneOverride = Pick(in, kOverrides);
  p.feedMode = Pick(in, kFeedModes);
  return p;
}

// ---------------------------------------------------------------------------
// The job as the module configured it, read from the instance after setup.
struct Job {
  int planeCount = 0;
  int bitsPerPixel = 0;
  int bandHeight = 0;
  std::array<int, 9> planeType{};
};

// One plane of a line: the pixels the module may read, and what it must code.
struct PlaneInput {
  std::unique_ptr<uint8_t[]> pixels; // exactly bufferBytes long, or null
  size_t bufferBytes = 0;
  PlaneLine record{};
  std::vector<uint8_t> expect; // examined pixels, the rest cleared; trailing zeros cut
  bool mayBeTooWide = false;   // a coded row could pass the 4094-byte limit
  bool exact = true;           // the round trip can restore these pixels
};

struct LineInput {
  RasterLine record{};
  std::array<PlaneInput, INKBAND_MAX_PLANES> planes;
  bool inked = false;
  bool mayBeTooWide = false;
};

void TrimZeros(std::vector<uint8_t> &v) {
  while (!v.empty() && v.back() == 0)
    v.pop_back();
}

void ReadPlane(FuzzInput &in, const Job &job, int plane, bool validLevels, PlaneInput &out) {
  const uint8_t shape = in.U8();
  int16_t pixelEnd, pixelStart = 0, rightTrim = 0;
  switch (shape & 3) {
  case 0:
    pixelEnd = static_cast<int16_t>(in.U16() % 512);
    break;
  case 1:
    pixelEnd = static_cast<int16_t>(in.U16() % 8192);
    break;
  case 2:
    pixelEnd = 0x7FFF - static_cast<int16_t>(in.U8());
    break;
  default:
    pixelEnd = in.I16();
    break;
  }
  switch ((shape >> 2) & 3) {
  case 0:
    break;
  case 1:
    pixelStart = static_cast<int16_t>(in.U8());
    break;
  case 2:
    pixelStart = static_cast<int16_t>(in.U16() % 8192);
    break;
  default:
    pixelStart = in.I16();
    break;
  }
  switch ((shape >> 4) & 3) {
  case 0:
    break;
  case 1:
    rightTrim = static_cast<int16_t>(in.U8());
    break;
  default:
    rightTrim = in.I16();
    break;
  }
  const bool nullData = (shape >> 6) == 3;

  const int bpp = job.bitsPerPixel;
  out.bufferBytes = pixelEnd > 0 ? static_cast<size_t>((int32_t{pixelEnd} * bpp + 7) / 8) : 0;
  if (!nullData) {
    // new[] of exactly the line's bytes: one byte more read is a finding.
    out.pixels.reset(new uint8_t[out.bufferBytes == 0 ? 1 : out.bufferBytes]());
    uint8_t *px = out.pixels.get();
    const uint8_t fill = in.U8();
    if (fill < 0x40) {
      // Dense noise from a seed: incompressible rows cost two input bytes.
      uint32_t x = 0x9E3779B9u ^ in.U16();
      for (size_t i = 0; i < out.bufferBytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        px[i] = static_cast<uint8_t>(x);
      }
    } else if (fill < 0x80) {
      std::memset(px, in.U8(), out.bufferBytes);
    } else {
      // Sparse: (step, value) pairs.
      const size_t pairs = in.U8() % 32;
      size_t pos = 0;
      for (size_t k = 0; k < pairs && out.bufferBytes > 0; ++k) {
        pos = (pos + in.U16()) % out.bufferBytes;
        px[pos] = in.U8();
      }
    }
    const int type = job.planeType[static_cast<size_t>(plane)];
    if (type != 0) {
      const unsigned levels = type == 1 ? 5 : 6;
      if (validLevels)
        for (size_t i = 0; i < out.bufferBytes; ++i)
          px[i] = static_cast<uint8_t>((px[i] >> 4) % levels << 4 | (px[i] & 15) % levels);
      else
        out.exact = false;
    }
  }
  out.record.pixelData = out.pixels.get();
  out.record.pixelEnd = pixelEnd;
  out.record.pixelStart = pixelStart;
  out.record.rightTrim = rightTrim;

  if (kTrace)
    std::fprintf(stderr, "  plane %d: type %d, %s, pixelEnd %d pixelStart %d rightTrim %d\n", plane,
                 job.planeType[static_cast<size_t>(plane)], nullData ? "no data" : "data", pixelEnd,
                 pixelStart, rightTrim);

  // The examined range, in wide arithmetic; a negative trim counts as 0.
  const int32_t from = pixelStart;
  const int32_t to = int32_t{pixelEnd} - std::max<int32_t>(rightTrim, 0);
  if (out.pixels == nullptr || pixelStart == pixelEnd || from < 0 || to <= from)
    return;
  // Whole bytes between the edges as they stand, the edge bytes masked.
  const size_t firstByte = static_cast<size_t>(from * bpp / 8);
  const size_t lastByte = static_cast<size_t>((to - 1) * bpp / 8);
  out.expect.assign(out.pixels.get(), out.pixels.get() + lastByte + 1);
  std::fill(out.expect.begin(), out.expect.begin() + static_cast<std::ptrdiff_t>(firstByte), 0);
  out.expect[firstByte] &= static_cast<uint8_t>(0xFF >> (from * bpp % 8));
  if (to * bpp % 8 != 0)
    out.expect[lastByte] &= static_cast<uint8_t>(0xFF << (8 - to * bpp % 8));
  TrimZeros(out.expect);
  // The worst case of the coders over the line's bytes.
  const size_t n = out.expect.size();
  out.mayBeTooWide = 2 * ((n + 127) / 128) + n + (n + 125) / 126 + 8 > 4094;
}

void ReadLine(FuzzInput &in, const Job &job, int32_t &lastNumber, bool validLevels,
              LineInput &line) {
  const uint8_t how = in.U8();
  int32_t number;
  switch (how & 7) {
  case 0:
  case 1:
  case 2:
    number = static_cast<int32_t>(static_cast<int64_t>(lastNumber) + (how >> 3) % 4);
    break;
  case 3:
    number = static_cast<int32_t>(static_cast<int64_t>(lastNumber) + in.U16());
    break;
  case 4:
    number = static_cast<int32_t>(static_cast<int64_t>(lastNumber) - in.U8());
    break;
  case 5:
    number = (how & 8) ? INT32_MAX - in.U8() : INT32_MIN + in.U8();
    break;
  default:
    number = in.I32();
    break;
  }
  lastNumber = number;
  line.record.lineNumber = number;
  std::memset(line.record.reserved4, in.U8(), sizeof line.record.reserved4);
  for (int p = 0; p < job.planeCount; ++p) {
    PlaneInput &plane = line.planes[static_cast<size_t>(p)];
    ReadPlane(in, job, p, validLevels, plane);
    line.record.planes[p] = plane.record;
    line.inked = line.inked || !plane.expect.empty();
    line.mayBeTooWide = line.mayBeTooWide || plane.mayBeTooWide;
  }
}

// ---------------------------------------------------------------------------
// The page as the host expects it back.
struct PageModel {
  bool open = false;
  bool damaged = false; // an allocation failure touched it: decode only
  bool produced = false;
  int feedMode = 0;
  std::vector<uint8_t> stream;
  // The band position of the next inked line, as the module counts it.
  int64_t nextRow = 0;
  int64_t lastInk = 0;
  bool firstLine = true;
  // Per plane: page row -> the examined pixels, and whether the round trip
  // can restore them (out-of-range levels cannot be).
  struct Row {
    std::vector<uint8_t> bytes;
    bool exact = true;
  };
  std::vector<std::map<int64_t, Row>> rows;

  void Start(const Job &job, int mode) {
    *this = PageModel{};
    open = true;
    feedMode = mode;
    rows.resize(static_cast<size_t>(job.planeCount));
  }
  void Store(const Job &job, const LineInput &line) {
    produced = true;
    if (!line.inked)
      return;
    int64_t gap = int64_t{line.record.lineNumber} - lastInk;
    if (firstLine)
      gap += 1;
    firstLine = false;
    if (gap >= 2)
      nextRow += gap - 1;
    for (int p = 0; p < job.planeCount; ++p) {
      const PlaneInput &plane = line.planes[static_cast<size_t>(p)];
      if (!plane.expect.empty())
        rows[static_cast<size_t>(p)][nextRow] = {plane.expect, plane.exact};
    }
    ++nextRow;
    lastInk = line.record.lineNumber;
  }
};

int FeedModeByte(int feedMode) {
  switch (feedMode) {
  case 1:
    return 1;
  case 2:
    return 3;
  case 10:
    return -1;
  default:
    return 0;
  }
}

void CheckPage(const Job &job, const PageModel &page, bool validLevels) {
  if (!page.produced) {
    // No raster line: no header, no bytes.
    INKBAND_FUZZ_CHECK(page.stream.empty() || page.damaged);
    return;
  }
  // Out-of-range levels pack into bytes that no level group makes, which
  // the decoder rightly refuses. When the input may send them (to any line,
  // kept in the model or not), the level planes are decoded as plain bytes
  // and only their framing and rows are checked.
  std::vector<bool> inexact(static_cast<size_t>(job.planeCount), false);
  for (int p = 0; p < job.planeCount; ++p)
    inexact[static_cast<size_t>(p)] = !validLevels && job.planeType[static_cast<size_t>(p)] != 0;
  inkband::stream::PlaneLayout layout;
  layout.planeCount = job.planeCount;
  for (int p = 0; p < job.planeCount; ++p)
    layout.planeTypes.push_back(
        inexact[static_cast<size_t>(p)] ? 0 : job.planeType[static_cast<size_t>(p)]);
  // A page that an allocation failure touched may lack rows, but what it
  // has must still be a well-formed stream.
  const auto decoded = inkband::stream::DecodeStream(page.stream, layout);
  if (!decoded.ok())
    inkband::fuzz::Fail(inkband::stream::Describe(decoded.fault).c_str());
  if (page.damaged)
    return;
  INKBAND_FUZZ_CHECK(decoded.pages.size() == 1);
  const auto &got = decoded.pages.front();
  INKBAND_FUZZ_CHECK(got.bandHeight == job.bandHeight);
  INKBAND_FUZZ_CHECK(got.feedMode == FeedModeByte(page.feedMode));
  for (int p = 0; p < job.planeCount; ++p) {
    const auto &want = page.rows[static_cast<size_t>(p)];
    const auto &have = static_cast<size_t>(p) < got.planes.size()
                           ? got.planes[static_cast<size_t>(p)].rows
                           : std::map<int64_t, std::vector<uint8_t>>{};
    INKBAND_FUZZ_CHECK(have.size() == want.size());
    for (const auto &[row, sent] : want) {
      auto it = have.find(row);
      INKBAND_FUZZ_CHECK(it != have.end());
      if (inexact[static_cast<size_t>(p)])
        continue;
      const std::vector<uint8_t> &bytes = sent.bytes;
      std::vector<uint8_t> back = it->second;
      TrimZeros(back);
      if (back != bytes && kTrace) {
        std::fprintf(stderr, "plane %d row %lld\n  sent:", p, static_cast<long long>(row));
        for (uint8_t b : bytes)
          std::fprintf(stderr, " %02X", b);
        std::fprintf(stderr, "\n  back:");
        for (uint8_t b : back)
          std::fprintf(stderr, " %02X", b);
        std::fprintf(stderr, "\n");
      }
      INKBAND_FUZZ_CHECK(back == bytes);
    }
  }
}

// ---------------------------------------------------------------------------
// The host: one instance at a time, the model beside it.
class Host {
public:
  explicit Host(FuzzInput &in) : in_(in) {
    const uint8_t flags = in.U8();
    validLevels_ = (flags & 1) == 0;
    inkband::kernel_hooks::ForceKernelPath((flags & 2) != 0 ? inkband::KernelPath::Portable
                                                            : inkband::KernelPath::Avx2);
  }

  ~Host() {
    inkband::kernel_hooks::UseDetectedKernelPath();
    hooks::FailAllocation(0);
    if (slot_ != nullptr)
      Close();
  }

  void Step() {
    const uint8_t op = in_.U8();
    const bool thenComplete = (op & 0x10) != 0;
    switch (op & 0x0F) {
    case 0:
    case 1:
      InitJob();
      break;
    case 2:
      InitPage();
      break;
    case 3:
    case 4:
    case 5:
      ProduceLine(thenComplete);
      break;
    case 6:
      ProduceWithoutLine(thenComplete);
      break;
    case 7:
      Complete();
      break;
    case 8:
      EndPage(false, thenComplete);
      break;
    case 9:
      EndPage(true, thenComplete);
      break;
    case 10:
      INKBAND_FUZZ_CHECK(OutputInit() == kFailed);
      break;
    case 11:
      ArmFailure();
      break;
    case 12:
      Close();
      Open();
      break;
    case 13:
      EmptySlot();
      break;
    default:
      ProduceLine(true);
      break;
    }
  }

  void Open() {
    liveBefore_ = hooks::LiveBlocks();
    const int64_t before = hooks::Allocations();
    const StatusCode s = OutputOpen(&slot_);
    Trace("OutputOpen", s, 1);
    if (s == INKBAND_STATUS_OPEN_FAILED) {
      INKBAND_FUZZ_CHECK(FailureWentOff(before));
      INKBAND_FUZZ_CHECK(slot_ == nullptr);
      INKBAND_FUZZ_CHECK(hooks::LiveBlocks() == liveBefore_);
      return;
    }
    INKBAND_FUZZ_CHECK(s == INKBAND_STATUS_OPEN_OK && slot_ != nullptr);
    state_ = 1;
    job_ = Job{};
    page_ = PageModel{};
  }

  void Close() {
    if (slot_ == nullptr) {
      OutputClose(&slot_);
      INKBAND_FUZZ_CHECK(hooks::LiveBlocks() == liveBefore_);
      return;
    }
    OutputClose(&slot_);
    INKBAND_FUZZ_CHECK(slot_ == nullptr);
    INKBAND_FUZZ_CHECK(hooks::LiveBlocks() == liveBefore_);
    OutputClose(&slot_);
    INKBAND_FUZZ_CHECK(hooks::LiveBlocks() == liveBefore_);
  }

private:
  bool FailureWentOff(int64_t allocationsBefore) const {
    return armedAt_ > allocationsBefore && armedAt_ <= hooks::Allocations();
  }

  // The model's verdict for a call that consults the call order.
  bool Allowed(int op) const { return slot_ != nullptr && NextState(state_, op) >= 0; }

  void ArmFailure() {
    const int64_t n = 1 + in_.U8() % 48;
    Trace("arm failure", 0, state_, n);
    armedAt_ = hooks::Allocations() + n;
    hooks::FailAllocation(n);
  }

  void InitJob() {
    const bool nullParams = in_.U8() == 0xFF;
    const JobParams params = ReadParams(in_);
    const uint16_t mode = Pick(in_, kModes);
    const StatusCode s = OutputInitTwo(&slot_, nullParams ? nullptr : &params, mode);
    Trace("OutputInitTwo", s, state_, mode);
    if (slot_ == nullptr || nullParams || state_ != 1) {
      INKBAND_FUZZ_CHECK(s == kFailed);
      return;
    }
    // The protocol switch happens before the setup and stays.
    if (params.protocol == 1)
      state_ = 9;
    if (s == kFailed)
      return;
    INKBAND_FUZZ_CHECK(s == kOk);
    INKBAND_FUZZ_CHECK(mode == 239 || mode == 240);
    state_ = NextState(state_, kInitJob);
    const auto *instance = static_cast<const inkband::OutputInstance *>(slot_);
    job_.planeCount = instance->planeCount;
    job_.bitsPerPixel = instance->bitsPerPixel;
    job_.bandHeight = instance->bandHeight;
    for (size_t p = 0; p < job_.planeType.size(); ++p)
      job_.planeType[p] = static_cast<int>(instance->planeType[p]);
    INKBAND_FUZZ_CHECK(job_.planeCount >= 1 && job_.planeCount <= INKBAND_MAX_PLANES);
    INKBAND_FUZZ_CHECK(job_.bitsPerPixel == 1 || job_.bitsPerPixel == 2 || job_.bitsPerPixel == 4);
    INKBAND_FUZZ_CHECK(job_.bandHeight ==
                       (params.protocol == 1 || params.bandCode == 300 ? 8 : 16));
  }

  void InitPage() {
    const bool nullParams = in_.U8() == 0xFF;
    const JobParams params = ReadParams(in_);
    const StatusCode s = OutputInitPart(&slot_, nullParams ? nullptr : &params);
    Trace("OutputInitPart", s, state_);
    if (!Allowed(kInitPage) || nullParams) {
      INKBAND_FUZZ_CHECK(s == kFailed);
      return;
    }
    INKBAND_FUZZ_CHECK(s == kOk);
    state_ = NextState(state_, kInitPage);
    page_.Start(job_, params.feedMode);
  }

  // Takes the chunks a successful producing call handed over.
  void Take(MemHandle result, bool viaResultBlock) {
    INKBAND_FUZZ_CHECK(result != nullptr);
    const ChunkList *list = viaResultBlock ? static_cast<const ResultBlock *>(result)->list
                                           : static_cast<const ChunkList *>(result);
    INKBAND_FUZZ_CHECK(list != nullptr && list->count >= 0);
    const auto *entries = static_cast<const ChunkEntry *>(list->entries);
    INKBAND_FUZZ_CHECK(list->count == 0 || entries != nullptr);
    for (int i = 0; i < list->count; ++i) {
      const ChunkEntry &e = entries[i];
      INKBAND_FUZZ_CHECK(e.data != nullptr && e.length >= 1 && e.length <= 32767);
      const auto *bytes = static_cast<const uint8_t *>(e.data);
      page_.stream.insert(page_.stream.end(), bytes, bytes + e.length);
    }
  }

  void ProduceLine(bool thenComplete) {
    const uint8_t variant = in_.U8();
    LineInput line;
    ReadLine(in_, job_, lastNumber_, validLevels_, line);
    MemHandle result = nullptr;
    const bool nullLine = variant == 0xFE;
    const bool nullResult = variant == 0xFF;
    const int64_t before = hooks::Allocations();
    const StatusCode s =
        OutputProduceTwo(&slot_, nullLine ? nullptr : &line.record, nullResult ? nullptr : &result);
    Trace("OutputProduceTwo", s, state_, line.record.lineNumber);
    if (!Allowed(kProduce) || nullLine || nullResult) {
      INKBAND_FUZZ_CHECK(s == kFailed);
      return;
    }
    if (s == kNoMemory) {
      // The page stays open; nothing is expected back.
      INKBAND_FUZZ_CHECK(FailureWentOff(before));
      page_.damaged = true;
      return;
    }
    if (s == kFailed) {
      // Only a row too wide for its slot is refused; it changes nothing.
      INKBAND_FUZZ_CHECK(line.mayBeTooWide);
      return;
    }
    INKBAND_FUZZ_CHECK(s == kOk);
    state_ = NextState(state_, kProduce);
    Take(result, false);
    page_.Store(job_, line);
    if (thenComplete)
      Complete();
  }

  void ProduceWithoutLine(bool thenComplete) {
    const StatusCode s = OutputProduce(&slot_);
    Trace("OutputProduce", s, state_);
    if (slot_ == nullptr) {
      INKBAND_FUZZ_CHECK(s == kFailed);
      return;
    }
    if (!Allowed(kProduce)) {
      INKBAND_FUZZ_CHECK(s == kRefused);
      return;
    }
    INKBAND_FUZZ_CHECK(s == kOk);
    state_ = NextState(state_, kProduce);
    if (thenComplete)
      Complete();
  }

  void Complete() {
    const StatusCode s = OutputComplete(&slot_);
    Trace("OutputComplete", s, state_);
    if (!Allowed(kComplete)) {
      INKBAND_FUZZ_CHECK(s == kFailed);
      return;
    }
    INKBAND_FUZZ_CHECK(s == kOk);
    state_ = NextState(state_, kComplete);
  }

  void EndPage(bool formFeed, bool thenComplete) {
    const bool nullResult = in_.U8() == 0xFF;
    MemHandle result = nullptr;
    const int op = formFeed ? kFormFeed : kFlush;
    const int64_t before = hooks::Allocations();
    const StatusCode s = formFeed ? OutputFormFeed(&slot_, nullResult ? nullptr : &result)
                                  : OutputFlush(&slot_, nullResult ? nullptr : &result);
    Trace(formFeed ? "OutputFormFeed" : "OutputFlush", s, state_);
    if (!Allowed(op) || nullResult) {
      INKBAND_FUZZ_CHECK(s == kFailed);
      return;
    }
    // The page end advances the call order whatever it returns.
    const bool endsPage = page_.open;
    state_ = NextState(state_, op);
    INKBAND_FUZZ_CHECK(result != nullptr);
    if (s == kNoMemory) {
      INKBAND_FUZZ_CHECK(FailureWentOff(before));
      page_.damaged = true;
    } else {
      INKBAND_FUZZ_CHECK(s == kOk);
      Take(result, formFeed);
      Trace("page bytes", 0, state_, static_cast<long long>(page_.stream.size()));
      if (endsPage)
        CheckPage(job_, page_, validLevels_);
      else
        INKBAND_FUZZ_CHECK(page_.stream.empty()); // a job end hands over nothing
    }
    page_ = PageModel{};
    if (thenComplete)
      Complete();
  }

  // Every export given a slot that holds null fails without effect.
  void EmptySlot() {
    MemHandle empty = nullptr;
    MemHandle result = nullptr;
    const JobParams params{};
    RasterLine line{};
    INKBAND_FUZZ_CHECK(OutputInitTwo(&empty, &params, 239) == kFailed);
    INKBAND_FUZZ_CHECK(OutputInitPart(&empty, &params) == kFailed);
    INKBAND_FUZZ_CHECK(OutputProduceTwo(&empty, &line, &result) == kFailed);
    INKBAND_FUZZ_CHECK(OutputProduce(&empty) == kFailed);
    INKBAND_FUZZ_CHECK(OutputFlush(&empty, &result) == kFailed);
    INKBAND_FUZZ_CHECK(OutputFormFeed(&empty, &result) == kFailed);
    INKBAND_FUZZ_CHECK(OutputComplete(&empty) == kFailed);
    OutputClose(&empty);
    INKBAND_FUZZ_CHECK(result == nullptr && empty == nullptr);
  }

  FuzzInput &in_;
  MemHandle slot_ = nullptr;
  int state_ = 0;
  Job job_;
  PageModel page_;
  int32_t lastNumber_ = 0;
  bool validLevels_ = true;
  int64_t armedAt_ = 0;
  int64_t liveBefore_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  hooks::Reset();
  FuzzInput in(data, size);
  {
    Host host(in);
    host.Open();
    for (int calls = 0; !in.empty() && calls < 256; ++calls)
      host.Step();
  }
  hooks::Reset();
  return 0;
}

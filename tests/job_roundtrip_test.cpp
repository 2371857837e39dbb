// Whole jobs through the public header, decoded again: every plane
// configuration of the table, both protocols, both band heights, every feed
// mode, sparse, dense and blank pages, gaps and repeated line numbers. Every
// examined pixel of every line must come back at its page row and plane.
// Then the same jobs with an allocation failure at every overflow node.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "core/instance.h"
#include "core/mem_handle.h"
#include "stream/stream_parser.h"
#include "support/instance_access.h"
#include "support/test_host.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;
using test::HostLine;
using test::InstanceOf;
using test::JobSettings;
using test::StateOf;
using test::TestHost;
namespace hooks = alloc_hooks;

// One media code per media class 0..17, and one quality code per class 0..4.
constexpr std::array<int16_t, 18> kMediaCodes = {0, 28, 16, 26, 29, 22,  7,  27, 18,
                                                 1, 8,  31, 32, 33, 103, 36, 37, 40};
constexpr std::array<int16_t, 5> kQualityCodes = {0, 5, 10, 15, 3};
constexpr std::array<uint16_t, 5> kFeedModes = {0, 1, 2, 10, 7};

// What the setup chose for the job, copied out of the instance so that CheckDecoded can still use
// it after RunJob's host is gone. The types array covers the full kMaxPlanes slots, but just the
// first planeCount of them belong to planes in use.
struct Layout {
  int planeCount = 0;
  int bitsPerPixel = 0;
  int bandHeight = 0;
  std::array<int, kMaxPlanes> types{};
};

// The examined pixels of each inked line, by page row (what the decoder
// numbers as band * bandHeight + row).
struct ExpectedPage {
  int bandHeight = 0;
  int feedMode = -1;
  // A row missing from a plane's map means that the plane has no ink there. CheckDecoded also
  // compares the map sizes, so an extra decoded row fails as well.
  std::vector<std::map<int64_t, Bytes>> rows; // per plane
};

// Trailing zero bytes carry no ink, so expected and decoded rows both pass through here before
// they are compared. A row without ink becomes empty, which is how RunPage recognises a blank
// plane.
Bytes TrimZeros(Bytes b) {
  while (!b.empty() && b.back() == 0)
    b.pop_back();
  return b;
}

// Clears every pixel outside the examined range [start, end - max(trim, 0)).
Bytes Examined(const HostLine::Plane &plane, int bitsPerPixel) {
  // The copy keeps the plane's length and moves no pixel. With 4 bits, start 1, end 3 and the
  // bytes AB CD, pixel 1 gives 0B and pixel 2 gives C0, so the result is 0B C0.
  Bytes out(plane.pixels.size(), 0);
  if (plane.pixels.empty())
    return out;
  // A negative trim counts as none; it must not push the end past pixelEnd.
  const int32_t trim = plane.rightTrim > 0 ? plane.rightTrim : 0;
  const int32_t end = int32_t{plane.pixelEnd} - trim;
  const int32_t start = plane.pixelStart;
  if (start < 0 || end <= start)
    return out;
  const int perByte = 8 / bitsPerPixel;
  const int mask = (1 << bitsPerPixel) - 1;
  for (int32_t i = start; i < end; ++i) {
    // The range may reach beyond the bytes present, and the check on the byte index ends the loop
    // there.
    const size_t byte = static_cast<size_t>(i / perByte);
    if (byte >= out.size())
      break;
    // The first pixel sits in the high bits: with 1 bit per pixel, pixel 0 has shift 7 and pixel 7
    // has shift 0.
    const int shift = 8 - bitsPerPixel * (i % perByte + 1);
    out[byte] = static_cast<uint8_t>(out[byte] | (plane.pixels[byte] & (mask << shift)));
  }
  return out;
}

// Chosen once for a page by RunPage. With Mixed, PlaneOf decides again for each plane of each line
// whether it is blank, sparse or dense.
enum class Content { Blank, Sparse, Dense, Mixed };

// All content comes from one seeded engine, so a failing job can be repeated from the seed in its
// message. Adding, removing or reordering a draw changes everything drawn after it for the same
// seed.
class JobGenerator {
public:
  JobGenerator(uint32_t seed, const Layout &layout) : rng_(seed), layout_(layout) {}

  // Yields 0 to n - 1. For n of 0 it returns 0 without a draw.
  uint32_t Next(uint32_t n) { return n == 0 ? 0 : rng_() % n; }

  // A pixel byte whose 4-bit pixels stay within a packed plane's levels.
  uint8_t PixelByte(int type) {
    // The type numbers are PlaneCoding values: 1 has five levels and 2 has six, so each half of
    // the byte stays in 0..4 or 0..5. Other types take any byte value.
    if (type == 1 || type == 2) {
      const uint32_t levels = type == 1 ? 5 : 6;
      return static_cast<uint8_t>(Next(levels) << 4 | Next(levels));
    }
    return static_cast<uint8_t>(rng_());
  }

  HostLine::Plane PlaneOf(int type, Content content) {
    HostLine::Plane plane;
    const bool blank =
        content == Content::Blank || (content == Content::Mixed && Next(3) == 0) || Next(8) == 0;
    // A blank plane comes in two forms that must both decode to nothing: no pixel data at all, or
    // a full width of zero bytes.
    if (blank && Next(2) == 0)
      return plane; // pixelData null
    const int perByte = 8 / layout_.bitsPerPixel;
    // Widths are in bytes: usually 1 to 160, and up to 1500 for about one plane in ten. Even 1500
    // bytes of one-bit pixels make 12000 pixels, which fits the 16-bit pixelEnd.
    const size_t width = 1 + Next(Next(10) == 0 ? 1500 : 160);
    plane.pixels.assign(width, 0);
    if (!blank) {
      const bool dense = content == Content::Dense || (content == Content::Mixed && Next(2));
      // Sparse planes get one to four writes at random places. These may coincide or write zero,
      // so a plane meant to have ink can still be blank; RunPage therefore judges ink by the
      // examined bytes.
      const size_t inked = dense ? width : 1 + Next(4);
      for (size_t k = 0; k < inked; ++k)
        plane.pixels[dense ? k : Next(static_cast<uint32_t>(width))] = PixelByte(type);
      if (dense && Next(3) == 0) // runs, as halftoned pages have
        std::fill(plane.pixels.begin() + static_cast<long>(width / 3),
                  plane.pixels.begin() + static_cast<long>(width / 2), PixelByte(type));
    }
    const int32_t pixels = static_cast<int32_t>(width) * perByte;
    // Half of the planes end up to perByte - 1 pixels early, so that the last byte is examined in
    // part. The result stays at least 1, because the width is at least one byte.
    plane.pixelEnd =
        static_cast<int16_t>(pixels - static_cast<int32_t>(Next(2) ? 0 : Next(perByte)));
    // The start may equal pixelEnd, which leaves an empty range.
    if (Next(4) == 0)
      plane.pixelStart = static_cast<int16_t>(Next(static_cast<uint32_t>(plane.pixelEnd) + 1));
    switch (Next(10)) {
    case 0:
    case 1:
      // Trims of less than four bytes' worth of pixels; on a narrow plane this can still remove
      // everything.
      plane.rightTrim = static_cast<int16_t>(Next(4 * static_cast<uint32_t>(perByte)));
      break;
    case 2:
      plane.rightTrim = static_cast<int16_t>(-static_cast<int32_t>(1 + Next(40)));
      break;
    case 3:
      plane.rightTrim = static_cast<int16_t>(pixels); // nothing examined
      break;
    default:
      break;
    }
    return plane;
  }

  int32_t NextNumber(int32_t previous, bool first) {
    if (first) {
      // The first number decides how many blank rows precede the ink. A start of 35 lies in the
      // third band of 16 rows, and -3 lies below the page, where RunPage expects the row to be
      // clamped to 0.
      constexpr std::array<int32_t, 6> starts = {0, 0, 1, 35, -3, 17};
      return starts[Next(starts.size())];
    }
    switch (Next(24)) {
    case 0:
      return previous; // repeated
    case 1:
      return previous - static_cast<int32_t>(Next(6)); // lower
    case 2:
    case 3:
      return previous + 2 + static_cast<int32_t>(Next(40));
    case 4:
      return previous + 1000 + static_cast<int32_t>(Next(300000)); // thousands of bands
    default:
      // Nineteen draws in twenty-four go on to the next line; the other five cover repeats, steps
      // back and gaps.
      return previous + 1;
    }
  }

  std::mt19937 rng_;
  Layout layout_;
};

// Drives one page and records what it must decode to.
ExpectedPage RunPage(TestHost &host, JobGenerator &gen, const Layout &layout, uint16_t feedMode,
                     int lineCount) {
  ExpectedPage page;
  page.bandHeight = layout.bandHeight;
  // Translates the job's feed mode into the number the decoder must report: 1 stays 1, 2 becomes
  // 3, 10 becomes -1, and 0 and 7 both become 0.
  page.feedMode = feedMode == 10 ? -1 : (feedMode == 1 ? 1 : feedMode == 2 ? 3 : 0);
  page.rows.resize(static_cast<size_t>(layout.planeCount));
  constexpr std::array<Content, 4> contents = {Content::Blank, Content::Sparse, Content::Dense,
                                               Content::Mixed};
  const Content content = contents[gen.Next(4)];

  int64_t previousRow = -1; // page row of the last inked line
  int64_t lastInk = -1;     // the line before line 0 counts as inked
  int32_t number = 0;
  for (int i = 0; i < lineCount; ++i) {
    number = gen.NextNumber(number, i == 0);
    HostLine line;
    line.lineNumber = number;
    std::vector<Bytes> examined;
    bool inked = false;
    for (int p = 0; p < layout.planeCount; ++p) {
      line.planes.push_back(gen.PlaneOf(layout.types[static_cast<size_t>(p)], content));
      // Ink is judged after the range and trim are applied, so a line whose pixels all lie outside
      // the examined range counts as blank.
      examined.push_back(TrimZeros(Examined(line.planes.back(), layout.bitsPerPixel)));
      inked = inked || !examined.back().empty();
    }
    const test::CallOutput out = host.Produce(line);
    EXPECT_EQ(out.status, INKBAND_STATUS_OK) << "line " << number;
    // A line without ink adds no row and leaves both counters alone. Its height is not lost,
    // because the next inked line measures its distance from lastInk.
    if (!inked)
      continue;
    // The row advances by the difference in line numbers, but by at least 1. Numbers 35, 35, 38
    // and 30 land on rows 35, 36, 39 and 40. Rows thus strictly increase, and no line overwrites
    // an earlier one in the map.
    const int64_t row = previousRow + std::max<int64_t>(int64_t{number} - lastInk, 1);
    for (int p = 0; p < layout.planeCount; ++p)
      if (!examined[static_cast<size_t>(p)].empty())
        page.rows[static_cast<size_t>(p)][row] = examined[static_cast<size_t>(p)];
    previousRow = row;
    lastInk = number;
  }
  const test::CallOutput end = host.EndPage();
  EXPECT_EQ(end.status, INKBAND_STATUS_OK);
  return page;
}

// Valid after a successful setup, since it reads the values that OutputInitTwo put into the
// instance.
Layout LayoutOf(TestHost &host) {
  const OutputInstance &instance = *InstanceOf(*host.slot());
  Layout layout;
  layout.planeCount = instance.planeCount;
  layout.bitsPerPixel = instance.bitsPerPixel;
  layout.bandHeight = instance.bandHeight;
  for (int p = 0; p < kMaxPlanes; ++p)
    layout.types[static_cast<size_t>(p)] = static_cast<int>(instance.planeType[p]);
  return layout;
}

// Returns the number of rows compared.
size_t CheckDecoded(const Bytes &stream, const Layout &layout,
                    const std::vector<ExpectedPage> &expected, const std::string &what) {
  size_t compared = 0;
  stream::PlaneLayout planes{layout.planeCount,
                             std::vector<int>(layout.types.begin(), layout.types.end())};
  const stream::DecodedStream decoded = stream::DecodeStream(stream, planes);
  EXPECT_TRUE(decoded.ok()) << what << ": " << stream::Describe(decoded.fault);
  EXPECT_EQ(decoded.pages.size(), expected.size()) << what;
  // The loop below pairs pages by index, so it must not run when the stream is faulty or the page
  // counts differ.
  if (!decoded.ok() || decoded.pages.size() != expected.size())
    return compared;
  for (size_t n = 0; n < expected.size(); ++n) {
    const stream::DecodedPage &page = decoded.pages[n];
    const ExpectedPage &want = expected[n];
    EXPECT_EQ(page.bandHeight, want.bandHeight) << what << " page " << n;
    EXPECT_EQ(page.feedMode, want.feedMode) << what << " page " << n;
    for (int p = 0; p < layout.planeCount; ++p) {
      const auto &rows = want.rows[static_cast<size_t>(p)];
      // A decoded page may hold no planes at all, which counts as zero rows for each of them.
      const size_t decodedRows =
          page.planes.empty() ? 0 : page.planes[static_cast<size_t>(p)].rows.size();
      // Equal counts here, together with the lookup of each expected row below, rule out both lost
      // and surplus rows.
      EXPECT_EQ(decodedRows, rows.size()) << what << " page " << n << " plane " << p;
      for (const auto &[row, bytes] : rows) {
        const auto got = page.Row(p, row);
        EXPECT_EQ(TrimZeros(Bytes(got.begin(), got.end())), bytes)
            << what << " page " << n << " plane " << p << " row " << row;
        ++compared;
      }
    }
  }
  return compared;
}

// AllConfigurations fills this by position, so the field order must match its braces.
struct JobPlan {
  int16_t mediaCode;
  int16_t qualityCode;
  int16_t altPlaneSet;
  uint16_t mode;
  uint16_t fourPlaneOverride;
};

// Every configuration: mode x media class x plane set x quality class, and
// the four-plane override.
std::vector<JobPlan> AllConfigurations() {
  // Two modes, 18 media, 2 plane sets and 5 qualities give 360 plans, and the override makes 361.
  // Many of them name an empty configuration, for which RunJob returns with configured still
  // false.
  std::vector<JobPlan> plans;
  for (uint16_t mode : {239, 240})
    for (int16_t media : kMediaCodes)
      for (int16_t set : {0, 1})
        for (int16_t quality : kQualityCodes)
          plans.push_back({media, quality, set, mode, 0});
  plans.push_back({0, 0, 0, 239, 1});
  return plans;
}

struct JobRun {
  Bytes stream;
  Layout layout;
  std::vector<ExpectedPage> pages;
  bool configured = false;
  bool secondProtocol = false;
  std::vector<uint16_t> feedModes;
};

JobRun RunJob(const JobPlan &plan, uint32_t seed, int64_t failAllocation = 0) {
  JobRun run;
  // Job-level choices have their own engine, apart from the one for pixels and line numbers,
  // though both start from the same seed.
  std::mt19937 choose(seed);
  JobSettings settings;
  settings.mediaCode = plan.mediaCode;
  settings.qualityCode = plan.qualityCode;
  settings.altPlaneSet = plan.altPlaneSet;
  settings.fourPlaneOverride = plan.fourPlaneOverride;
  settings.protocol = static_cast<uint16_t>(choose() % 2);
  settings.bandCode = choose() % 2 ? 300 : 0;
  TestHost host(test::MakeJobParams(settings), plan.mode);
  if (!host.ready())
    return run;
  run.configured = true;
  run.secondProtocol = host.secondProtocol();
  run.layout = LayoutOf(host);
  JobGenerator gen(seed, run.layout);
  if (failAllocation != 0)
    hooks::FailAllocation(failAllocation);

  const int pages = 1 + static_cast<int>(choose() % 3);
  for (int n = 0; n < pages; ++n) {
    // The feed mode changes from page to page and reaches the instance through the parameters
    // given to StartPage; the setup does not see it.
    settings.feedMode = kFeedModes[choose() % kFeedModes.size()];
    run.feedModes.push_back(settings.feedMode);
    EXPECT_EQ(host.StartPage(test::MakeJobParams(settings)), INKBAND_STATUS_OK);
    const int lines = choose() % 8 == 0 ? 0 : 1 + static_cast<int>(choose() % 90);
    ExpectedPage page = RunPage(host, gen, run.layout, settings.feedMode, lines);
    // A page that had lines is expected even if none of them had ink; its maps are then empty.
    if (lines > 0) // a page without lines sends nothing, not even a header
      run.pages.push_back(std::move(page));
  }
  // The second protocol has a separate end-of-job call, which must succeed and hand out no further
  // chunks.
  if (host.secondProtocol()) {
    const test::CallOutput end = host.EndJob();
    EXPECT_EQ(end.status, INKBAND_STATUS_OK);
    EXPECT_EQ(end.count, 0);
  }
  for (const auto &fault : host.faults())
    ADD_FAILURE() << fault;
  run.stream = host.stream();
  return run;
}

TEST(JobRoundTrip, EveryConfigurationDecodesToTheExaminedPixels) {
  int configured = 0;
  int trial = 0;
  size_t compared = 0;
  std::array<bool, 2> bandHeights{};
  std::array<bool, 2> protocols{};
  std::array<bool, 11> feedModes{};
  for (const JobPlan &plan : AllConfigurations()) {
    // An empty configuration leaves the loop by break, which skips the increment of trial, so its
    // seed passes to the next plan. Configured jobs therefore use consecutive seeds from 1234 on.
    for (int repeat = 0; repeat < 2; ++repeat, ++trial) {
      const uint32_t seed = 1234 + static_cast<uint32_t>(trial);
      const JobRun run = RunJob(plan, seed);
      if (!run.configured)
        break;
      ++configured;
      bandHeights[run.layout.bandHeight == 8] = true;
      protocols[run.secondProtocol] = true;
      for (uint16_t mode : run.feedModes)
        feedModes[mode] = true;
      compared += CheckDecoded(run.stream, run.layout, run.pages,
                               "media " + std::to_string(plan.mediaCode) + " quality " +
                                   std::to_string(plan.qualityCode) + " set " +
                                   std::to_string(plan.altPlaneSet) + " mode " +
                                   std::to_string(plan.mode) + " seed " + std::to_string(seed));
      // Stops at the first job that fails, so that the output names one configuration and seed
      // instead of repeating the fault for hundreds of jobs.
      if (testing::Test::HasFailure())
        return;
    }
  }
  EXPECT_EQ(configured, 2 * 133) << "132 configurations of the table and the override";
  // Protocol, band height and feed mode are drawn at random, so the test has to confirm that each
  // value really occurred.
  EXPECT_TRUE(bandHeights[0] && bandHeights[1]);
  EXPECT_TRUE(protocols[0] && protocols[1]);
  for (uint16_t mode : kFeedModes)
    EXPECT_TRUE(feedModes[mode]) << "feed mode " << mode;
  // Keeps the test from passing on pages that are nearly all blank.
  EXPECT_GT(compared, 10000u);
}

// A job that needs overflow nodes in many calls (six planes, dense lines),
// failed at each allocation it makes after setup in turn. Every failure is
// -108 with the call order where it must be, the stream stays well-formed, and
// OutputClose leaves no block behind.
TEST(JobRoundTrip, AllocationFailureAtEveryOverflowNode) {
  for (uint16_t protocol : {0, 1}) {
    JobSettings settings;
    settings.mediaCode = 28; // six six-level planes of 4 bits
    settings.qualityCode = 0;
    settings.protocol = protocol;
    const int64_t baseline = hooks::LiveBlocks();

    // Runs the complete two-page job with the allocation numbered failAt refused, or none for 0,
    // and returns how many allocations it made. The host lives inside the lambda, so it is
    // destroyed before the caller compares live blocks with the baseline.
    auto drive = [&](int64_t failAt, int &failures) {
      TestHost host(test::MakeJobParams(settings), 239);
      EXPECT_TRUE(host.ready());
      const Layout layout = LayoutOf(host);
      // The same seed in each run repeats the same job, so the allocations before the refused one
      // match those of the counting run.
      JobGenerator gen(1234 + protocol, layout);
      hooks::Reset();
      if (failAt != 0)
        hooks::FailAllocation(failAt);
      for (int page = 0; page < 2; ++page) {
        EXPECT_EQ(host.StartPage(), INKBAND_STATUS_OK);
        for (int32_t number = 0; number < 40; ++number) {
          HostLine line;
          line.lineNumber = number * (page + 1);
          // Wide random rows: every band is several times 32 KB.
          for (int p = 0; p < layout.planeCount; ++p) {
            HostLine::Plane plane;
            if (gen.Next(6) != 0) {
              plane.pixels.resize(2000);
              for (auto &b : plane.pixels)
                b = gen.PixelByte(layout.types[static_cast<size_t>(p)]);
              plane.pixelEnd = 4000;
            }
            line.planes.push_back(std::move(plane));
          }
          const test::CallOutput out = host.Produce(line);
          // The failed call leaves nothing to complete: OutputComplete is refused and the state
          // already accepts the next line. The loop simply goes on, and since just one failure is
          // allowed per run, the following calls must succeed.
          if (out.status == INKBAND_STATUS_NO_MEMORY) {
            ++failures;
            EXPECT_EQ(StateOf(*host.slot()).state, protocol ? 11 : 3);
            EXPECT_EQ(OutputComplete(host.slot()), INKBAND_STATUS_FAILED);
          } else {
            EXPECT_EQ(out.status, INKBAND_STATUS_OK);
          }
        }
        const test::CallOutput end = host.EndPage();
        if (end.status == INKBAND_STATUS_NO_MEMORY) {
          ++failures;
        } else {
          EXPECT_EQ(end.status, INKBAND_STATUS_OK);
        }
        // This is also the state right after setup, whether or not ending the page ran out of
        // memory, so the next StartPage can follow.
        EXPECT_EQ(StateOf(*host.slot()).state, protocol ? 10 : 2) << "advanced and completed";
      }
      const int64_t allocations = hooks::Allocations();
      hooks::FailAllocation(0);
      for (const auto &fault : host.faults())
        ADD_FAILURE() << fault;
      const stream::DecodedStream decoded = stream::DecodeStream(
          host.stream(),
          {layout.planeCount, std::vector<int>(layout.types.begin(), layout.types.end())});
      // Lines may be missing after a failure, so the pixels are not compared here, only that the
      // stream still decodes.
      EXPECT_TRUE(decoded.ok()) << "failing " << failAt << ": " << stream::Describe(decoded.fault);
      return allocations;
    };

    int none = 0;
    // The run without a failure supplies the upper bound for the loop below.
    const int64_t allocations = drive(0, none);
    EXPECT_EQ(none, 0);
    ASSERT_GE(allocations, 8) << "the job must append overflow nodes";
    EXPECT_EQ(hooks::LiveBlocks(), baseline);
    for (int64_t failAt = 1; failAt <= allocations; ++failAt) {
      int failures = 0;
      drive(failAt, failures);
      EXPECT_EQ(failures, 1) << "failing allocation " << failAt;
      EXPECT_EQ(hooks::LiveBlocks(), baseline) << "failing allocation " << failAt;
    }
  }
}

// Closing between a producing call and its OutputComplete releases the
// overflow nodes of that call too.
TEST(JobRoundTrip, CloseBeforeCompleteLeavesNoBlock) {
  // This test calls the exports itself, because it has to leave out the last OutputComplete.
  const int64_t baseline = hooks::LiveBlocks();
  JobSettings settings;
  settings.mediaCode = 28;
  settings.qualityCode = 0;
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  JobParams params = test::MakeJobParams(settings);
  ASSERT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_OK);
  ASSERT_EQ(OutputInitPart(&slot, &params), INKBAND_STATUS_OK);
  // Two pixels of levels 2 and 3, both valid in a six-level plane.
  Bytes pixels(2000, 0x23);
  HostLine line;
  HostLine::Plane plane;
  plane.pixels = pixels;
  plane.pixelEnd = 4000;
  line.planes.assign(6, plane);
  MemHandle result = nullptr;
  // Sixteen lines fill one band of the default height, so the last call is the one that produces
  // output.
  for (int32_t number = 0; number < 16; ++number) {
    line.lineNumber = number;
    const RasterLine record = line.Record();
    ASSERT_EQ(OutputProduceTwo(&slot, &record, &result), INKBAND_STATUS_OK);
    if (number < 15) {
      ASSERT_EQ(OutputComplete(&slot), INKBAND_STATUS_OK);
    }
  }
  // More than one chunk proves that the call appended overflow nodes; without them the close would
  // have nothing special to release.
  EXPECT_GT(static_cast<const ChunkList *>(result)->count, 1);
  OutputClose(&slot);
  EXPECT_EQ(hooks::LiveBlocks(), baseline);
}

} // namespace
} // namespace inkband

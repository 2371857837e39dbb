// Allocation failure at every point of whole jobs: for each representative
// job, every allocation the job performs is made to fail in turn (the n-th,
// for n = 1 up to the job's count). Each export must then return a status it
// is specified to return for that failure, the call order must stay as
// specified (a failed line leaves the page open and refuses OutputComplete, a
// failed page end still wants it), nothing may crash, every page the failure
// did not touch must be byte-identical to the same page of the undisturbed
// job, the touched page must still parse, and after OutputClose no block may
// be alive.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/mem_handle.h"
#include "stream/stream_parser.h"
#include "support/instance_access.h"
#include "support/test_host.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;
using test::HostLine;
using test::JobSettings;
namespace hooks = alloc_hooks;

constexpr StatusCode kOk = INKBAND_STATUS_OK;
constexpr StatusCode kFailed = INKBAND_STATUS_FAILED;
constexpr StatusCode kNoMemory = INKBAND_STATUS_NO_MEMORY;

// ---------------------------------------------------------------------------
// Representative jobs.

struct PlaneShape {
  int type;      // 0 plain, 1 five-level, 2 six-level (values kept in range)
  int bits;      // bits per pixel of the job
  int lineBytes; // bytes of pixel data per line
};

// Pixels of one plane line: `dense` is noise over the whole line (rows that
// code to nearly their own size), otherwise a few inked stretches.
HostLine::Plane MakePlane(const PlaneShape &shape, bool dense, std::mt19937 &rng) {
  HostLine::Plane plane;
  plane.pixels.assign(static_cast<size_t>(shape.lineBytes), 0);
  const unsigned levels = shape.type == 1 ? 5 : shape.type == 2 ? 6 : 16;
  auto value = [&] {
    if (shape.bits != 4)
      return static_cast<uint8_t>(rng());
    return static_cast<uint8_t>(rng() % levels << 4 | rng() % levels);
  };
  if (dense) {
    for (auto &b : plane.pixels)
      b = value();
  } else {
    for (int k = 0; k < 3; ++k) {
      const size_t at = rng() % plane.pixels.size();
      for (size_t i = at; i < plane.pixels.size() && i < at + 40; ++i)
        plane.pixels[i] = value();
    }
  }
  plane.pixelEnd = static_cast<int16_t>(shape.lineBytes * 8 / shape.bits);
  return plane;
}

struct JobCase {
  const char *name;
  JobSettings settings;
  uint16_t mode;
  std::vector<PlaneShape> planes;
  // Line numbers of each page, and whether its lines are dense.
  std::vector<std::vector<int32_t>> pages;
  bool dense;
  bool endJob; // second protocol: OutputFlush after the last page
};

JobSettings Settings(int16_t media, int16_t quality, uint16_t protocol = 0, uint16_t bandCode = 0,
                     uint16_t override = 0, uint16_t feedMode = 0) {
  JobSettings s;
  s.mediaCode = media;
  s.qualityCode = quality;
  s.protocol = protocol;
  s.bandCode = bandCode;
  s.fourPlaneOverride = override;
  s.feedMode = feedMode;
  return s;
}

std::vector<int32_t> Lines(int32_t from, int count, int step = 1) {
  std::vector<int32_t> out;
  for (int i = 0; i < count; ++i)
    out.push_back(from + i * step);
  return out;
}

std::vector<int32_t> Concat(std::vector<int32_t> a, const std::vector<int32_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Line INT32_MIN, then a full band at the bottom of the number range (2^28
// blank bands before it), then INT32_MAX in row 15 of the band after it.
std::vector<int32_t> SixteenChunkPage() {
  return Concat(Concat({INT32_MIN}, Lines(INT32_MAX - 31, 16)), {INT32_MAX});
}

std::vector<JobCase> Cases() {
  const PlaneShape oneBit{0, 1, 300};
  const PlaneShape sixWide{2, 4, 6050};   // packs and codes to about 4070 bytes
  const PlaneShape plainWide{0, 4, 4030}; // codes to about 4065 bytes
  const PlaneShape five{1, 4, 3000};
  const PlaneShape six{2, 4, 3000};
  std::vector<JobCase> cases;
  // Four one-bit planes, first protocol, small output: only setup allocates.
  cases.push_back({"four_one_bit_planes_first_protocol",
                   Settings(0, 15, 0, 0, 0, 1),
                   239,
                   {oneBit, oneBit, oneBit, oneBit},
                   {Concat(Lines(0, 5), Lines(40, 20, 3)), Lines(7, 30, 2)},
                   false,
                   false});
  // Six six-level planes, second protocol (8-row bands), dense: overflow
  // nodes in many calls, then the job end.
  cases.push_back({"six_level_second_protocol",
                   Settings(28, 0, 1, 0, 0, 2),
                   239,
                   {six, six, six, six, six, six},
                   {Lines(0, 20), Lines(3, 12, 5)},
                   true,
                   true});
  // Seven planes with rows near the slot limit, 16-row bands: each band fills
  // a dozen and more buffers.
  cases.push_back({"seven_planes_wide_rows",
                   Settings(26, 0),
                   239,
                   {sixWide, sixWide, sixWide, sixWide, plainWide, plainWide, sixWide},
                   {Lines(0, 34)},
                   true,
                   false});
  // The same planes across the whole line-number range: one call hands over
  // the skip of 2^28 blank bands and a full band in 16 chunks, and after a
  // failure the next call adds the retried band to its own, in more than 16.
  cases.push_back({"more_than_sixteen_chunks",
                   Settings(26, 0),
                   239,
                   {sixWide, sixWide, sixWide, sixWide, plainWide, plainWide, sixWide},
                   {SixteenChunkPage()},
                   true,
                   false});
  // Four-plane override with 8-row bands from the band code.
  cases.push_back({"four_plane_override_short_bands",
                   Settings(0, 0, 0, 300, 1, 10),
                   240,
                   {six, six, six, six},
                   {Lines(0, 24), Lines(100, 9)},
                   true,
                   false});
  // Six five-level planes, second protocol, dense, one page.
  cases.push_back({"five_level_second_protocol",
                   Settings(29, 15, 1),
                   239,
                   {five, five, five, five, five, five},
                   {Lines(2, 17)},
                   true,
                   true});
  return cases;
}

void PrintTo(const JobCase &job, std::ostream *os) { *os << job.name; }

// ---------------------------------------------------------------------------
// Running a job as a host does, checking every status on the way.

struct JobRun {
  std::vector<Bytes> pages; // the bytes the printer received, page by page
  int damagedPage = -1;     // the page an allocation failure touched
  std::string failedCall;   // the call in which the failure went off
  bool opened = false;
  bool setUp = false;
};

class Runner {
public:
  Runner(const JobCase &job, int64_t failAt) : job_(job), failAt_(failAt) {}

  JobRun Run() {
    hooks::Reset();
    const int64_t liveBefore = hooks::LiveBlocks();
    hooks::FailAllocation(failAt_);
    RunJob();
    OutputClose(&slot_);
    EXPECT_EQ(slot_, nullptr);
    hooks::FailAllocation(0);
    EXPECT_EQ(hooks::LiveBlocks(), liveBefore) << "blocks left after OutputClose";
    return run_;
  }

private:
  // Did the armed failure go off during the call that began at `before`?
  bool Fired(int64_t before) const { return failAt_ > before && failAt_ <= hooks::Allocations(); }
  bool second() const { return job_.settings.protocol == 1; }
  int16_t State() const { return test::StateOf(slot_).state; }

  HostLine MakeLine(int32_t number, std::mt19937 &rng) const {
    HostLine line;
    line.lineNumber = number;
    for (const PlaneShape &shape : job_.planes)
      line.planes.push_back(MakePlane(shape, job_.dense, rng));
    return line;
  }

  void ExpectAllRefused() {
    MemHandle result = nullptr;
    const JobParams params = test::MakeJobParams(job_.settings);
    const RasterLine line{};
    EXPECT_EQ(OutputInitTwo(&slot_, &params, job_.mode), kFailed);
    EXPECT_EQ(OutputInitPart(&slot_, &params), kFailed);
    EXPECT_EQ(OutputProduceTwo(&slot_, &line, &result), kFailed);
    EXPECT_EQ(OutputFlush(&slot_, &result), kFailed);
    EXPECT_EQ(OutputFormFeed(&slot_, &result), kFailed);
    EXPECT_EQ(OutputComplete(&slot_), kFailed);
    EXPECT_EQ(result, nullptr);
  }

  void Take(MemHandle result, bool viaResultBlock, Bytes &page) {
    ASSERT_NE(result, nullptr);
    const ChunkList *list = viaResultBlock ? static_cast<const ResultBlock *>(result)->list
                                           : static_cast<const ChunkList *>(result);
    std::vector<std::string> faults;
    test::ReadChunkList(list, page, faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }

  void RunJob() {
    int64_t before = hooks::Allocations();
    const StatusCode open = OutputOpen(&slot_);
    if (Fired(before)) {
      run_.failedCall = "OutputOpen";
      EXPECT_EQ(open, INKBAND_STATUS_OPEN_FAILED);
      EXPECT_EQ(slot_, nullptr);
      ExpectAllRefused();
      return;
    }
    ASSERT_EQ(open, INKBAND_STATUS_OPEN_OK);
    run_.opened = true;

    const JobParams params = test::MakeJobParams(job_.settings);
    before = hooks::Allocations();
    StatusCode setup = OutputInitTwo(&slot_, &params, job_.mode);
    if (Fired(before)) {
      run_.failedCall = "OutputInitTwo";
      EXPECT_EQ(setup, kFailed);
      // The second protocol was chosen before the setup failed: the instance
      // can only be closed. The first lets the host try again.
      EXPECT_EQ(State(), second() ? 9 : 1);
      setup = OutputInitTwo(&slot_, &params, job_.mode);
      if (second()) {
        EXPECT_EQ(setup, kFailed);
        ExpectAllRefused();
        return;
      }
    }
    ASSERT_EQ(setup, kOk);
    run_.setUp = true;

    std::mt19937 rng(1234);
    for (size_t p = 0; p < job_.pages.size(); ++p)
      RunPage(static_cast<int>(p), params, rng);

    if (job_.endJob) {
      MemHandle result = nullptr;
      before = hooks::Allocations();
      EXPECT_EQ(OutputFlush(&slot_, &result), kOk);
      EXPECT_FALSE(Fired(before)) << "the job end allocated";
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(static_cast<const ChunkList *>(result)->count, 0);
      EXPECT_EQ(OutputComplete(&slot_), kOk);
      ExpectAllRefused();
    }
  }

  void RunPage(int index, const JobParams &params, std::mt19937 &rng) {
    Bytes page;
    int64_t before = hooks::Allocations();
    ASSERT_EQ(OutputInitPart(&slot_, &params), kOk);
    EXPECT_FALSE(Fired(before)) << "page setup allocated";
    const int16_t open = State();

    for (const int32_t number : job_.pages[static_cast<size_t>(index)]) {
      const HostLine line = MakeLine(number, rng);
      const RasterLine record = line.Record();
      MemHandle result = nullptr;
      before = hooks::Allocations();
      const StatusCode s = OutputProduceTwo(&slot_, &record, &result);
      if (Fired(before) && s != kOk) {
        // Out of memory while emitting a band: the page stays open, nothing
        // is handed over, and no OutputComplete is expected. (A line that has
        // emitted a band already may instead hand that over and keep the band
        // it could not emit for the next call: then the page's bytes are the
        // same as without the failure.)
        run_.failedCall =
            "OutputProduceTwo, page " + std::to_string(index) + ", line " + std::to_string(number);
        ASSERT_EQ(s, kNoMemory) << "line " << number;
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(State(), open);
        EXPECT_EQ(OutputComplete(&slot_), kFailed);
        run_.damagedPage = index;
        continue;
      }
      ASSERT_EQ(s, kOk) << "line " << number;
      Take(result, false, page);
      before = hooks::Allocations();
      ASSERT_EQ(OutputComplete(&slot_), kOk);
      EXPECT_FALSE(Fired(before)) << "OutputComplete allocated";
    }

    // The page end advances the call order even when it runs out of memory.
    MemHandle result = nullptr;
    before = hooks::Allocations();
    const StatusCode end =
        second() ? OutputFormFeed(&slot_, &result) : OutputFlush(&slot_, &result);
    ASSERT_NE(result, nullptr);
    if (Fired(before)) {
      run_.failedCall = "page end of page " + std::to_string(index);
      EXPECT_EQ(end, kNoMemory);
      run_.damagedPage = index;
    } else {
      EXPECT_EQ(end, kOk);
      Take(result, second(), page);
    }
    EXPECT_EQ(OutputComplete(&slot_), kOk);
    run_.pages.push_back(std::move(page));
  }

  const JobCase &job_;
  int64_t failAt_;
  MemHandle slot_ = nullptr;
  JobRun run_;
};

stream::PlaneLayout LayoutOf(const JobCase &job) {
  stream::PlaneLayout layout;
  layout.planeCount = static_cast<int>(job.planes.size());
  for (const PlaneShape &p : job.planes)
    layout.planeTypes.push_back(p.type);
  return layout;
}

class AllocationFaults : public testing::TestWithParam<JobCase> {};

TEST_P(AllocationFaults, EveryAllocationOfTheJobFailsInTurn) {
  const JobCase &job = GetParam();

  // The undisturbed job, and how many allocations it performs.
  hooks::Reset();
  const JobRun clean = Runner(job, 0).Run();
  const int64_t total = hooks::Allocations();
  ASSERT_TRUE(clean.setUp);
  ASSERT_EQ(clean.damagedPage, -1);
  for (const Bytes &page : clean.pages) {
    const auto decoded = stream::DecodeStream(page, LayoutOf(job));
    EXPECT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
  }

  for (int64_t n = 1; n <= total + 1; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
    const JobRun run = Runner(job, n).Run();
    if (HasFailure())
      ADD_FAILURE() << "the failure went off in " << run.failedCall;
    if (HasFailure())
      return; // the first failing point tells the story
    if (!run.setUp)
      continue;
    ASSERT_EQ(run.pages.size(), clean.pages.size());
    for (size_t p = 0; p < run.pages.size(); ++p) {
      if (static_cast<int>(p) == run.damagedPage) {
        const auto decoded = stream::DecodeStream(run.pages[p], LayoutOf(job));
        EXPECT_TRUE(decoded.ok()) << "page " << p << ": " << stream::Describe(decoded.fault);
        continue;
      }
      EXPECT_EQ(run.pages[p], clean.pages[p]) << "page " << p << " differs";
    }
  }
}

// The band a failed line left full goes out with the next line's output:
// with the widest rows and the longest skip that is more than 16 chunks in
// one call, and the page still comes back whole.
TEST(AllocationFaultJobs, RetriedBandOutgrowsSixteenChunksAndRoundTrips) {
  JobCase job;
  for (const JobCase &c : Cases())
    if (std::string(c.name) == "more_than_sixteen_chunks")
      job = c;
  test::TestHost host(test::MakeJobParams(job.settings), job.mode);
  ASSERT_TRUE(host.ready());
  ASSERT_EQ(host.StartPage(), kOk);
  std::mt19937 rng(1234);
  std::vector<HostLine> sent;
  int most = 0;
  const std::vector<int32_t> numbers = SixteenChunkPage();
  for (size_t i = 0; i < numbers.size(); ++i) {
    HostLine line;
    line.lineNumber = numbers[i];
    for (const PlaneShape &shape : job.planes)
      line.planes.push_back(MakePlane(shape, true, rng));
    // The line that fills the band runs out of memory at its first node.
    const bool fail = i == 16;
    if (fail)
      hooks::FailAllocation(1);
    const test::CallOutput out = host.Produce(line);
    hooks::FailAllocation(0);
    ASSERT_EQ(out.status, fail ? kNoMemory : kOk) << "line " << i;
    most = std::max<int>(most, out.count);
    sent.push_back(std::move(line));
  }
  EXPECT_GT(most, 16);
  ASSERT_EQ(host.EndPage().status, kOk);
  EXPECT_TRUE(host.faults().empty());

  const auto decoded = stream::DecodeStream(host.stream(), LayoutOf(job));
  ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
  ASSERT_EQ(decoded.pages.size(), 1u);
  // Page rows: line INT32_MIN is row 0, the full band starts 2^32 - 32 rows
  // on, and INT32_MAX is row 15 of the band after it.
  const int64_t bandStart = (int64_t{1} << 32) - 32;
  std::vector<int64_t> rows = {0};
  for (int64_t i = 0; i < 16; ++i)
    rows.push_back(bandStart + i);
  rows.push_back(bandStart + 31);
  for (size_t i = 0; i < sent.size(); ++i)
    for (size_t p = 0; p < job.planes.size(); ++p) {
      const auto back = decoded.pages[0].Row(static_cast<int>(p), rows[i]);
      Bytes got(back.begin(), back.end());
      Bytes want = sent[i].planes[p].pixels;
      while (!want.empty() && want.back() == 0)
        want.pop_back();
      while (!got.empty() && got.back() == 0)
        got.pop_back();
      ASSERT_EQ(got, want) << "line " << i << " plane " << p;
    }
}

// A page end that runs out of memory ends the page all the same (the call
// order has moved on): the band it could not emit must not reappear in the
// next page or at the job end.
TEST(AllocationFaultJobs, FailedPageEndLeavesNoRowsBehind) {
  const JobSettings settings = Settings(28, 0, 1); // six six-level planes, 8-row bands
  const PlaneShape six{2, 4, 3000};
  std::mt19937 rng(1234);
  auto line = [&](int32_t number) {
    HostLine l;
    l.lineNumber = number;
    for (int p = 0; p < 6; ++p)
      l.planes.push_back(MakePlane(six, true, rng));
    return l;
  };
  std::vector<HostLine> firstPage;
  for (int32_t n = 0; n < 7; ++n)
    firstPage.push_back(line(n));
  const HostLine nextPage = line(3);

  // The next page as a fresh instance prints it.
  test::TestHost fresh(test::MakeJobParams(settings), 239);
  ASSERT_TRUE(fresh.ready());
  ASSERT_EQ(fresh.StartPage(), kOk);
  ASSERT_EQ(fresh.Produce(nextPage).status, kOk);
  ASSERT_EQ(fresh.EndPage().status, kOk);

  for (const bool thenPage : {true, false}) {
    SCOPED_TRACE(thenPage ? "next page" : "job end");
    test::TestHost host(test::MakeJobParams(settings), 239);
    ASSERT_TRUE(host.ready());
    ASSERT_EQ(host.StartPage(), kOk);
    for (const HostLine &l : firstPage)
      ASSERT_EQ(host.Produce(l).status, kOk);
    // Seven rows of six planes wait in the band: the page end needs nodes.
    hooks::FailAllocation(1);
    ASSERT_EQ(host.EndPage().status, kNoMemory);
    hooks::FailAllocation(0);
    const size_t before = host.stream().size();
    if (thenPage) {
      ASSERT_EQ(host.StartPage(), kOk);
      ASSERT_EQ(host.Produce(nextPage).status, kOk);
      ASSERT_EQ(host.EndPage().status, kOk);
      const Bytes page(host.stream().begin() + static_cast<std::ptrdiff_t>(before),
                       host.stream().end());
      EXPECT_EQ(page, fresh.stream());
    }
    const test::CallOutput end = host.EndJob();
    EXPECT_EQ(end.status, kOk);
    EXPECT_EQ(end.count, 0);
    EXPECT_TRUE(host.faults().empty());
  }
}

// One line can finish two bands with ink: the gap step emits the partial band
// of the lines before it, and the line itself fills the next band. When only
// the second emission runs out of memory, the first band's rows must still
// reach the printer: they have left the band, and the call hands nothing over.
TEST(AllocationFaultJobs, LineThatFailsOnItsSecondBandLosesNotTheFirst) {
  const JobSettings settings = Settings(26, 0); // seven planes, 16-row bands
  const std::vector<PlaneShape> planes = {{2, 4, 6050}, {2, 4, 6050}, {2, 4, 6050}, {2, 4, 6050},
                                          {0, 4, 4030}, {0, 4, 4030}, {2, 4, 6050}};
  auto lineAt = [&](int32_t number, uint32_t seed) {
    std::mt19937 rng(seed);
    HostLine line;
    line.lineNumber = number;
    for (const PlaneShape &shape : planes)
      line.planes.push_back(MakePlane(shape, true, rng));
    return line;
  };
  // Lines 0 to 4 in band 0, then line 31: the gap step emits band 0 and the
  // line lands in row 15 of band 1, which it fills.
  auto run = [&](test::TestHost &host, int32_t last, int64_t failAt) {
    EXPECT_EQ(host.StartPage(), kOk);
    for (int32_t n = 0; n < 5; ++n)
      EXPECT_EQ(host.Produce(lineAt(n, 1234 + n)).status, kOk);
    hooks::Reset();
    hooks::FailAllocation(failAt);
    const StatusCode s = host.Produce(lineAt(last, 99)).status;
    hooks::FailAllocation(0);
    return s;
  };

  // How many allocations band 0 alone takes: line 30 emits it and stops.
  int64_t band0 = 0;
  {
    test::TestHost host(test::MakeJobParams(settings), 239);
    ASSERT_TRUE(host.ready());
    ASSERT_EQ(run(host, 30, 0), kOk);
    band0 = hooks::Allocations();
    ASSERT_GT(band0, 0);
  }

  test::TestHost host(test::MakeJobParams(settings), 239);
  ASSERT_TRUE(host.ready());
  // The failure goes off in band 1: the line either fails with -108, or
  // hands over band 0 and keeps the full band 1 for the next call.
  const StatusCode failed = run(host, 31, band0 + 1);
  ASSERT_GT(hooks::Allocations(), band0) << "band 1 should need a node of its own";
  ASSERT_TRUE(failed == kNoMemory || failed == kOk) << failed;
  ASSERT_EQ(host.EndPage().status, kOk);
  EXPECT_TRUE(host.faults().empty());

  stream::PlaneLayout layout;
  layout.planeCount = static_cast<int>(planes.size());
  for (const PlaneShape &p : planes)
    layout.planeTypes.push_back(p.type);
  const auto decoded = stream::DecodeStream(host.stream(), layout);
  ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
  ASSERT_EQ(decoded.pages.size(), 1u);
  std::vector<std::pair<int32_t, uint32_t>> lines;
  for (int32_t n = 0; n < 5; ++n)
    lines.push_back({n, 1234u + static_cast<uint32_t>(n)});
  if (failed == kOk)
    lines.push_back({31, 99u});
  for (const auto &[n, seed] : lines) {
    const HostLine sent = lineAt(n, seed);
    for (size_t p = 0; p < planes.size(); ++p) {
      const auto back = decoded.pages[0].Row(static_cast<int>(p), n);
      Bytes got(back.begin(), back.end());
      Bytes want = sent.planes[p].pixels;
      while (!want.empty() && want.back() == 0)
        want.pop_back();
      while (!got.empty() && got.back() == 0)
        got.pop_back();
      EXPECT_EQ(got, want) << "line " << n << " plane " << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, AllocationFaults, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<JobCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace inkband

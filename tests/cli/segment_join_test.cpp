// A page coded in segments by several instances and joined must be the very
// stream one instance makes of it, for every kind of job: seeded pages of
// blank and inked bands and lines, cut at random band boundaries, coded by
// random instances in any order, several pages a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/halftone.h"
#include "host/job_driver.h"
#include "host/segment_feeder.h"
#include "host/segment_join.h"

namespace inkband::host {
namespace {

using Bytes = std::vector<uint8_t>;

// A page as the module's lines: rows[line][plane], empty where the plane has
// nothing on the line.
struct Page {
  int width = 0;
  int height = 0;
  std::vector<std::vector<Bytes>> rows;
};

// Every choice comes from the caller's generator, so one seed gives the same pages only while the
// number and order of the draws stay as they are. The page is at least one line and one column, at
// most 700 columns and 20 bands, and its height need not be a whole number of bands.
Page MakePage(const engine::PlaneLayout &layout, int bandHeight, std::mt19937 &rng) {
  Page page;
  page.width = std::uniform_int_distribution<int>(1, std::min(layout.widestLine, 700))(rng);
  page.height = std::uniform_int_distribution<int>(1, 20 * bandHeight)(rng);
  // Each line starts with one empty row per plane, so a line or plane passed over below is already
  // blank.
  page.rows.assign(static_cast<size_t>(page.height),
                   std::vector<Bytes>(static_cast<size_t>(layout.PlaneCount())));
  const size_t stride = engine::RowStride(page.width, layout.bitsPerPixel);
  std::vector<uint8_t> levels(static_cast<size_t>(page.width));
  bool bandBlank = false;
  for (int y = 0; y < page.height; ++y) {
    if (y % bandHeight == 0)
      bandBlank = rng() % 3 == 0;
    if (bandBlank || rng() % 4 == 0)
      continue;
    for (int p = 0; p < layout.PlaneCount(); ++p) {
      if (rng() % 3 == 0)
        continue;
      // The highest level the plane can take: five levels give 0 to 4, and the modulus top + 1
      // below makes 4 reachable.
      const int top = layout.planes[static_cast<size_t>(p)].levelCount - 1;
      // Runs of one level, noise, or a few dots, from any column on.
      const int kind = static_cast<int>(rng() % 3);
      const int from = std::uniform_int_distribution<int>(0, page.width - 1)(rng);
      int level = 0;
      // Kind 0 keeps its level until a one-in-twenty draw changes it, kind 1 draws for each
      // column, and kind 2 puts a full dot on about one column in fifty.
      for (int x = 0; x < page.width; ++x) {
        if (kind == 0 && rng() % 20 == 0)
          level = static_cast<int>(rng() % static_cast<unsigned>(top + 1));
        else if (kind == 1)
          level = static_cast<int>(rng() % static_cast<unsigned>(top + 1));
        else if (kind == 2)
          level = rng() % 50 == 0 ? top : 0;
        // Columns before the start are cleared. A row can still end up with no dots at all, and it
        // is then stored as a row of zeros, not as an empty one, so both ways of saying blank are
        // coded.
        levels[static_cast<size_t>(x)] = x < from ? 0 : static_cast<uint8_t>(level);
      }
      Bytes row(stride);
      engine::PackLevels(levels.data(), page.width, layout.bitsPerPixel, row.data());
      page.rows[static_cast<size_t>(y)][static_cast<size_t>(p)] = std::move(row);
    }
  }
  return page;
}

// The pointers lead into the page's own buffers, so the page must outlive them. A plane without a
// row becomes null.
std::vector<const uint8_t *> RowsOf(const Page &page, int y) {
  std::vector<const uint8_t *> rows;
  for (const Bytes &r : page.rows[static_cast<size_t>(y)])
    rows.push_back(r.empty() ? nullptr : r.data());
  return rows;
}

// The sink keeps a reference to the buffer, which must outlive it. It appends, so several writers
// given the same buffer add their bytes in the order they are called.
ChunkSink Into(Bytes &out) {
  return [&out](std::span<const uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
    return true;
  };
}

// Job options of every layout the table gives (plane counts, bit depths,
// which planes are packed), both protocols, both band heights and a
// feed-mode command or none.
std::vector<JobOptions> KindsOfJob() {
  std::vector<JobOptions> kinds;
  // One entry per distinct kind. The loops try 2400 combinations, and the first to show a new kind
  // stands for it. The feed mode is left out of the key, so it varies among the kinds without
  // adding any.
  std::set<std::tuple<int, int, std::vector<int>, int, bool>> seen;
  for (int16_t quality : {0, 5, 10, 15, 3})
    for (int16_t media = 0; media < 120; ++media)
      for (bool alt : {false, true})
        for (Protocol protocol : {Protocol::First, Protocol::Second}) {
          JobOptions o;
          o.qualityCode = quality;
          o.mediaCode = media;
          o.altPlanes = alt;
          o.protocol = protocol;
          o.bandHeight = quality == 5 ? 8 : 16;
          o.feedMode = media % 2 == 0 ? 10 : 1;
          engine::PlaneLayout layout;
          std::string error;
          // Combinations that have no layout are passed over.
          if (!LayoutOf(o, &layout, &error))
            continue;
          std::vector<int> types;
          for (const engine::PlaneSpec &plane : layout.planes)
            types.push_back(plane.planeType);
          if (seen.insert({layout.PlaneCount(), layout.bitsPerPixel, types, BandHeightOf(o),
                           protocol == Protocol::Second})
                  .second)
            kinds.push_back(o);
        }
  return kinds;
}

TEST(SegmentJoin, JoinedSegmentsAreTheStreamOfOneInstance) {
  const std::vector<JobOptions> kinds = KindsOfJob();
  // Keeps the test from passing on a list of kinds that has shrunk to little or nothing.
  ASSERT_GE(kinds.size(), 12u);
  // The seed is fixed so that a failure repeats, but all jobs share the generator, so a job's
  // pages depend on those run before it.
  std::mt19937 rng(2026);
  for (const JobOptions &options : kinds) {
    for (int job = 0; job < 6; ++job) {
      Bytes serial, joined;
      // The first driver codes whole pages. The second is fed no lines: it writes what opens and
      // closes the job and its pages, and the joined segments go between into the same buffer.
      JobDriver one(Into(serial)), main(Into(joined));
      ASSERT_TRUE(one.Open(options)) << one.Error();
      ASSERT_TRUE(main.Open(options)) << main.Error();
      SegmentFeeder feeder;
      ASSERT_TRUE(feeder.Open(options, 1 + job % 3)) << feeder.Error();
      const int bandHeight = feeder.BandHeight();
      SCOPED_TRACE(Describe(options) + ", job " + std::to_string(job));
      for (int pageNo = 0; pageNo < 1 + job % 3; ++pageNo) {
        const Page page = MakePage(one.Layout(), bandHeight, rng);
        ASSERT_TRUE(one.StartPage());
        for (int y = 0; y < page.height; ++y)
          ASSERT_TRUE(one.FeedLine(y, RowsOf(page, y), page.width)) << one.Error();
        ASSERT_TRUE(one.EndPage());

        // Cut at random band boundaries; code the segments in random order.
        std::vector<std::pair<int, int>> cuts;
        for (int y = 0; y < page.height;) {
          const int n = bandHeight * std::uniform_int_distribution<int>(1, 4)(rng);
          cuts.emplace_back(y, std::min(n, page.height - y));
          y += n;
        }
        std::vector<size_t> order(cuts.size());
        for (size_t i = 0; i < order.size(); ++i)
          order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        // Indexed by place on the page, not by order of coding, so the join below runs from top to
        // bottom.
        std::vector<SegmentStream> streams(cuts.size());
        for (size_t i : order) {
          // An instance may get several segments, out of page order, so anything it kept from an
          // earlier one would show as a difference.
          const int slot = static_cast<int>(rng() % static_cast<unsigned>(feeder.Instances()));
          ASSERT_TRUE(feeder.Feed(
              slot, cuts[i].first, cuts[i].second, page.width,
              [&](int y, std::span<const uint8_t *> rows) {
                const auto r = RowsOf(page, y);
                std::copy(r.begin(), r.end(), rows.begin());
              },
              &streams[i]))
              << streams[i].error;
        }
        ASSERT_TRUE(main.StartPage());
        // A fresh join for each page, since it remembers how far down the page the segments have
        // come.
        PageJoin join{feeder.PlaneCount()};
        std::string error;
        for (const SegmentStream &s : streams)
          ASSERT_TRUE(JoinSegment(join, s.bytes, Into(joined), &error)) << error;
        ASSERT_TRUE(main.EndPage());
      }
      ASSERT_TRUE(one.EndJob());
      ASSERT_TRUE(main.EndJob());
      // Lengths are compared first because they say more on failure; the plain comparison after it
      // keeps whole streams out of the message.
      ASSERT_EQ(serial.size(), joined.size());
      EXPECT_TRUE(serial == joined);
    }
  }
}

// More blank bands than one skip command carries go in pieces, as the module
// writes them.
TEST(SegmentJoin, LongSkipsAreSplitAsTheModuleSplitsThem) {
  JobOptions options;
  Bytes serial, joined;
  JobDriver one(Into(serial)), main(Into(joined));
  ASSERT_TRUE(one.Open(options) && main.Open(options));
  SegmentFeeder feeder;
  ASSERT_TRUE(feeder.Open(options, 2));
  const int h = feeder.BandHeight();
  const std::vector<uint8_t> ink(static_cast<size_t>(engine::RowStride(64, 4)), 0x11);
  std::vector<const uint8_t *> inked(static_cast<size_t>(feeder.PlaneCount()), ink.data());
  std::vector<const uint8_t *> blank(inked.size(), nullptr);
  // Bands with ink at 0, 32767 + 3 and 2 * 32767 + 9 bands on.
  const std::vector<int> inkedLines = {0, (0x7FFF + 4) * h, (2 * 0x7FFF + 14) * h + 5};
  ASSERT_TRUE(one.StartPage() && main.StartPage());
  PageJoin join{feeder.PlaneCount()};
  std::string error;
  // The inked bands are 0, 32771 and 65548, which leaves runs of 32770 and 32776 blank bands, both
  // above 32767. The last inked line is the sixth of its band, so the segment's start is rounded
  // down to the band.
  for (int y : inkedLines) {
    // Only the inked lines are fed; the jump in line number stands for the blank bands.
    ASSERT_TRUE(one.FeedLine(y, inked, 64));
    SegmentStream s;
    ASSERT_TRUE(feeder.Feed(
        static_cast<int>(y % 2), y - y % h, h, 64,
        [&](int line, std::span<const uint8_t *> rows) {
          const auto &r = line == y ? inked : blank;
          std::copy(r.begin(), r.end(), rows.begin());
        },
        &s));
    ASSERT_TRUE(JoinSegment(join, s.bytes, Into(joined), &error)) << error;
  }
  ASSERT_TRUE(one.EndPage() && main.EndPage());
  EXPECT_TRUE(serial == joined);
}

TEST(SegmentJoin, StreamsNotOfAPageAreRefused) {
  struct Case {
    const char *what;
    Bytes bytes;
    const char *message;
  };
  const Case cases[] = {
      {"not a command", {0x1B, 0x28, 0x49, 0x01}, "no command"},
      {"cut parameters", {0x1B, 0x28, 0x46, 0x09, 0x00, 0x80}, "cut short"},
      {"unknown letter", {0x1B, 0x28, 0x5A, 0x00, 0x00}, "unexpected command"},
      {"header after bands",
       {0x1B, 0x28, 0x46, 0x00, 0x00, 0x1B, 0x28, 0x49, 0x01, 0x00, 0x01},
       "header after"},
      {"half a band", {0x1B, 0x28, 0x46, 0x00, 0x00}, "band of 1 blocks"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Two planes, so that a single block leaves a band unfinished. Each case gets its own join,
    // and a refusal cannot affect the next.
    PageJoin join{2};
    Bytes out;
    std::string error;
    EXPECT_FALSE(JoinSegment(join, c.bytes, Into(out), &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // A segment whose bands lie before those already joined.
  PageJoin join{1};
  Bytes out;
  std::string error;
  const Bytes band3 = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x03, 0x1B, 0x28, 0x46, 0x00, 0x00};
  ASSERT_TRUE(JoinSegment(join, band3, Into(out), &error)) << error;
  // The same bytes were accepted just before, so the refusal comes from the position the join
  // remembers, not from the bytes.
  EXPECT_FALSE(JoinSegment(join, band3, Into(out), &error));
  EXPECT_NE(error.find("before the segment"), std::string::npos) << error;
}

} // namespace
} // namespace inkband::host

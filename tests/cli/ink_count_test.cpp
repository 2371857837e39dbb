// Ink counts: generated pages printed through libinkband for a table of
// configurations, decoded, and their dots counted here pixel by pixel from
// the decoded rows; CountInk on the decoded pages, the InkCounter fed the
// stream in pieces of any size and 'inkband inspect' give the same counts.
// Then what the counts come to: shares, millilitres, and drop volumes as a
// user writes them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/plane_check.h"
#include "cli_run.h"
#include "engine/halftone.h"
#include "engine/plane_render.h"
#include "host/ink_layout.h"
#include "host/job_driver.h"
#include "stream/ink_count.h"
#include "stream/stream_parser.h"
#include "support/scratch_folder.h"
#include "test_images.h"

namespace inkband::testing {
namespace {

namespace fs = std::filesystem;
using Dots = std::array<uint64_t, stream::kMaxInkLevels>;

// Each plane's dots by level, pixel by pixel from the decoded rows.
std::vector<Dots> DotsOfDecodedRows(const stream::DecodedPage &page, int bitsPerPixel) {
  std::vector<Dots> dots(page.planes.size(), Dots{});
  for (size_t p = 0; p < page.planes.size(); ++p)
    for (const auto &[line, row] : page.planes[p].rows) {
      const int pixels = static_cast<int>(row.size()) * 8 / bitsPerPixel;
      for (int x = 0; x < pixels; ++x)
        ++dots[p][static_cast<size_t>(engine::LevelAt(row.data(), x, bitsPerPixel))];
    }
  for (Dots &d : dots)
    d[0] = 0; // paper is not counted
  return dots;
}

// The same of the planes the host rendered.
std::vector<Dots> DotsOfPlanes(const std::vector<engine::PlaneRaster> &planes) {
  std::vector<Dots> dots(planes.size(), Dots{});
  for (size_t p = 0; p < planes.size(); ++p)
    for (int y = 0; y < planes[p].height; ++y)
      for (int x = 0; x < planes[p].width; ++x)
        ++dots[p]
              [static_cast<size_t>(engine::LevelAt(planes[p].Row(y), x, planes[p].bitsPerPixel))];
  for (Dots &d : dots)
    d[0] = 0;
  return dots;
}

std::vector<Dots> DotsOf(const stream::PageInk &ink) {
  std::vector<Dots> dots;
  for (const stream::PlaneInk &p : ink.planes)
    dots.push_back(p.dots);
  return dots;
}

struct Job {
  host::JobOptions options;
  engine::PlaneLayout layout;
  std::vector<std::vector<engine::PlaneRaster>> pages; // rendered
  std::string stream;
};

// Two generated pages (RGB and CMYK) rendered and printed for options.
Job PrintJob(const host::JobOptions &options, uint32_t seed) {
  Job job;
  job.options = options;
  std::string error;
  EXPECT_TRUE(host::LayoutOf(options, &job.layout, &error)) << error;
  host::JobDriver driver([&](std::span<const uint8_t> b) {
    job.stream.append(reinterpret_cast<const char *>(b.data()), b.size());
    return true;
  });
  EXPECT_TRUE(driver.Open(options)) << driver.Error();
  for (const engine::PageImage &image :
       {GeneratedPage(233, 71, engine::ColorModel::Rgb, seed),
        GeneratedPage(120, 90, engine::ColorModel::Cmyk, seed + 1)}) {
    job.pages.push_back(engine::RenderPage(image, job.layout));
    EXPECT_TRUE(host::PrintPage(driver, job.pages.back())) << driver.Error();
  }
  EXPECT_TRUE(driver.EndJob()) << driver.Error();
  return job;
}

std::span<const uint8_t> Bytes(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// 1, 4, 6 and 7 planes; 1-bit planes, five- and six-level packed ones,
// 9- and 16-level plain ones; bands of 8 and 16 rows.
std::vector<host::JobOptions> Configurations() {
  std::vector<host::JobOptions> out;
  auto add = [&](int16_t media, int16_t quality, bool alt, int bandHeight) {
    host::JobOptions o;
    o.mediaCode = media;
    o.qualityCode = quality;
    o.altPlanes = alt;
    o.bandHeight = bandHeight;
    out.push_back(o);
  };
  add(0, 0, false, 16);   // CMYKcm, K of 9 levels
  add(0, 10, false, 8);   // CMYK six-level
  add(0, 15, false, 16);  // CMYK 1-bit
  add(0, 20, true, 16);   // K 1-bit
  add(28, 0, false, 16);  // CMYKcm six-level
  add(26, 0, false, 8);   // CMYKcmR, c and m of 16 levels
  add(29, 15, false, 16); // CMYKcm five-level
  return out;
}

TEST(InkCount, CountsEqualTheDotsOfTheDecodedRows) {
  uint32_t seed = 500;
  std::mt19937 rng(77);
  for (const host::JobOptions &options : Configurations()) {
    SCOPED_TRACE(host::Describe(options));
    const Job job = PrintJob(options, seed += 2);
    const stream::DecodedStream decoded =
        stream::DecodeStream(Bytes(job.stream), cli::DecoderLayoutOf(job.layout));
    ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
    ASSERT_EQ(decoded.pages.size(), job.pages.size());
    const stream::InkLayout inkLayout = host::InkLayoutOf(job.layout);

    // The counter fed the whole stream, and fed it in pieces of 1 to 300
    // bytes (a command cut anywhere, its frame too).
    stream::InkCounter whole(inkLayout), pieces(inkLayout), bytes(inkLayout);
    whole.Feed(Bytes(job.stream));
    for (size_t at = 0; at < job.stream.size();) {
      const size_t n = std::min<size_t>(1 + rng() % 300, job.stream.size() - at);
      pieces.Feed(Bytes(job.stream).subspan(at, n));
      at += n;
    }
    for (size_t at = 0; at < job.stream.size(); ++at)
      bytes.Feed(Bytes(job.stream).subspan(at, 1));
    for (const stream::InkCounter *c : {&whole, &pieces, &bytes}) {
      EXPECT_FALSE(c->Fault()) << c->Fault()->message;
      EXPECT_EQ(c->Pending(), 0u);
      ASSERT_EQ(c->Pages().size(), job.pages.size());
    }

    uint64_t inked = 0;
    for (size_t n = 0; n < job.pages.size(); ++n) {
      SCOPED_TRACE("page " + std::to_string(n + 1));
      const stream::DecodedPage &page = decoded.pages[n];
      const std::vector<Dots> direct = DotsOfDecodedRows(page, job.layout.bitsPerPixel);
      // The decoded planes are the rendered ones, so are their dots.
      EXPECT_TRUE(direct == DotsOfPlanes(job.pages[n]));
      const stream::PageInk counted = stream::CountInk(page, inkLayout);
      EXPECT_TRUE(DotsOf(counted) == direct);
      EXPECT_TRUE(DotsOf(whole.Pages()[n]) == direct);
      EXPECT_TRUE(DotsOf(pieces.Pages()[n]) == direct);
      EXPECT_TRUE(DotsOf(bytes.Pages()[n]) == direct);
      // The page they give shares of is the one preview draws by default.
      int width = 0, height = 0;
      cli::DecodedExtent(page, job.layout.bitsPerPixel, &width, &height);
      for (const stream::PageInk *ink : {&counted, &whole.Pages()[n], &pieces.Pages()[n]}) {
        EXPECT_EQ(ink->width, width);
        EXPECT_EQ(ink->height, height);
      }
      for (size_t p = 0; p < direct.size(); ++p) {
        EXPECT_EQ(counted.planes[p].ink, job.layout.planes[p].ink);
        EXPECT_EQ(counted.planes[p].levelCount, job.layout.planes[p].levelCount);
        for (uint64_t d : direct[p])
          inked += d;
      }
    }
    EXPECT_GT(inked, 1000u) << "the pages have ink";
  }
}

class InkInspectTest : public ScratchFolderTest {};

// What inspect prints for one plane of one page (or of the job).
struct PrintedPlane {
  double percent = -1;
  double millilitres = -1;
  std::vector<uint64_t> dots;
};

// The plane lines after "page N, WxH pixels:" (or "job, ...") in inspect's
// output; *pixels the page's pixels it names.
std::vector<PrintedPlane> PlanesAfter(const std::string &out, const std::string &heading,
                                      uint64_t *pixels) {
  std::vector<PrintedPlane> planes;
  const size_t at = out.find("\n" + heading);
  if (at == std::string::npos)
    return planes;
  std::istringstream in(out.substr(at + 1));
  std::string line;
  std::getline(in, line);
  unsigned long long w = 0, h = 0, total = 0;
  if (std::sscanf(line.c_str(), "page %*d, %llux%llu pixels:", &w, &h) == 2)
    *pixels = w * h;
  else if (std::sscanf(line.c_str(), "job, %*d page%*[s], %llu pixels:", &total) == 1 ||
           std::sscanf(line.c_str(), "job, %*d page, %llu pixels:", &total) == 1)
    *pixels = total;
  while (std::getline(in, line) && line.rfind("  plane ", 0) == 0) {
    PrintedPlane p;
    std::sscanf(line.c_str(), "  plane %*d (%*c): %lf%%", &p.percent);
    if (const size_t ml = line.find("%, "); ml != std::string::npos)
      std::sscanf(line.c_str() + ml + 3, "%lf ml", &p.millilitres);
    std::istringstream dots(line.substr(line.find(':', line.find("dots by level")) + 1));
    for (uint64_t d; dots >> d;)
      p.dots.push_back(d);
    planes.push_back(p);
  }
  return planes;
}

// inspect's numbers, per page and for the job, are the dots of the decoded
// rows and what they come to.
TEST_F(InkInspectTest, InspectPrintsTheDotsOfEveryPlanePerPageAndPerJob) {
  uint32_t seed = 900;
  const std::string volumes = "2:8/5:2,4,6,8/6:1.5,3,4.5,6,7.5/9:1,2,3,4,5,6,7,8/16:" +
                              std::string("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
  for (const host::JobOptions &options : Configurations()) {
    SCOPED_TRACE(host::Describe(options));
    const Job job = PrintJob(options, seed += 2);
    std::ofstream(P("s.prn"), std::ios::binary) << job.stream;
    stream::DropVolumes dropVolumes;
    std::string error;
    ASSERT_TRUE(stream::ParseDropVolumes(volumes, &dropVolumes, &error)) << error;
    for (const bool sized : {false, true}) {
      const RunResult r = Cli("inspect --summary '" + P("s.prn") + "' --drop-volumes '" + volumes +
                                  "'" + (sized ? " --size 300x100" : ""),
                              dir_);
      ASSERT_EQ(r.status, 0) << r.err;
      const stream::DecodedStream decoded =
          stream::DecodeStream(Bytes(job.stream), cli::DecoderLayoutOf(job.layout));
      ASSERT_TRUE(decoded.ok());
      std::vector<Dots> sum(job.layout.planes.size(), Dots{});
      uint64_t sumPixels = 0;
      for (size_t n = 0; n <= decoded.pages.size(); ++n) {
        const bool isJob = n == decoded.pages.size();
        SCOPED_TRACE(isJob ? "job" : "page " + std::to_string(n + 1));
        std::vector<Dots> direct = sum;
        uint64_t pixels = sumPixels;
        if (!isJob) {
          direct = DotsOfDecodedRows(decoded.pages[n], job.layout.bitsPerPixel);
          int w = 0, h = 0;
          cli::DecodedExtent(decoded.pages[n], job.layout.bitsPerPixel, &w, &h);
          pixels = sized ? 300u * 100u : static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
          sumPixels += pixels;
          for (size_t p = 0; p < direct.size(); ++p)
            for (size_t l = 0; l < direct[p].size(); ++l)
              sum[p][l] += direct[p][l];
        }
        uint64_t printedPixels = 0;
        const std::vector<PrintedPlane> printed = PlanesAfter(
            r.out, isJob ? "job, " : "page " + std::to_string(n + 1) + ", ", &printedPixels);
        EXPECT_EQ(printedPixels, pixels) << r.out;
        ASSERT_EQ(printed.size(), direct.size()) << r.out;
        for (size_t p = 0; p < direct.size(); ++p) {
          const int levels = job.layout.planes[p].levelCount;
          ASSERT_EQ(printed[p].dots.size(), static_cast<size_t>(levels - 1)) << r.out;
          double full = 0, picolitres = 0;
          for (int l = 1; l < levels; ++l) {
            EXPECT_EQ(printed[p].dots[static_cast<size_t>(l - 1)],
                      direct[p][static_cast<size_t>(l)]);
            full += static_cast<double>(direct[p][static_cast<size_t>(l)]) * l / (levels - 1);
            picolitres +=
                static_cast<double>(direct[p][static_cast<size_t>(l)]) *
                dropVolumes.picolitres[static_cast<size_t>(levels)][static_cast<size_t>(l - 1)];
          }
          EXPECT_NEAR(printed[p].percent, 100.0 * full / static_cast<double>(pixels), 1e-4);
          EXPECT_NEAR(printed[p].millilitres, picolitres * 1e-9, 1e-6 * picolitres * 1e-9 + 1e-12);
        }
      }
    }
  }
}

TEST(InkCount, SharesAndMillilitresFollowTheirDefinitions) {
  stream::PlaneInk six;
  six.levelCount = 6;
  six.dots[5] = 100; // full dots
  six.dots[1] = 50;  // a fifth each
  EXPECT_DOUBLE_EQ(six.FullDots(), 110.0);
  EXPECT_EQ(six.DotCount(), 150u);
  EXPECT_DOUBLE_EQ(stream::CoverageOf(six, 200), 0.55);
  EXPECT_DOUBLE_EQ(stream::CoverageOf(six, 0), 0.0);
  // The top level on every pixel is a full-coverage page.
  stream::PlaneInk bilevel;
  bilevel.dots[1] = 640;
  EXPECT_DOUBLE_EQ(stream::CoverageOf(bilevel, 640), 1.0);

  stream::DropVolumes volumes;
  std::string error;
  EXPECT_FALSE(stream::MillilitresOf(six, volumes)) << "none configured by default";
  EXPECT_FALSE(volumes.Any());
  ASSERT_TRUE(stream::ParseDropVolumes("6:1,2,3,4,5.5/2:10", &volumes, &error)) << error;
  EXPECT_TRUE(volumes.Any());
  ASSERT_TRUE(stream::MillilitresOf(six, volumes));
  EXPECT_DOUBLE_EQ(*stream::MillilitresOf(six, volumes), (100 * 5.5 + 50 * 1) * 1e-9);
  EXPECT_DOUBLE_EQ(*stream::MillilitresOf(bilevel, volumes), 6400e-9);
  stream::PlaneInk nine;
  nine.levelCount = 9;
  nine.dots[3] = 1;
  EXPECT_FALSE(stream::MillilitresOf(nine, volumes)) << "9 levels are not configured";

  // Totals of pages.
  stream::PageInk page, total;
  page.planes = {six, bilevel};
  stream::AddInk(page, &total);
  stream::AddInk(page, &total);
  ASSERT_EQ(total.planes.size(), 2u);
  EXPECT_EQ(total.planes[0].dots[5], 200u);
  EXPECT_EQ(total.planes[1].dots[1], 1280u);
  EXPECT_EQ(total.planes[0].levelCount, 6);
}

TEST(InkCount, DropVolumesThatCannotBeReadAreRefusedSayingWhy) {
  struct Case {
    const char *text;
    const char *why;
  };
  const Case cases[] = {
      {"", "nothing given"},
      {"6", "has no colon"},
      {"6:1,2,3,4", "6 levels need 5 volumes, not 4"},
      {"6:1,2,3,4,5,6", "6 levels need 5 volumes, not 6"},
      {"1:3", "is not a level count from 2 to 16"},
      {"17:1", "is not a level count from 2 to 16"},
      {"x:1", "is not a level count"},
      {"6:1,2,3,4,x", "'x' is not a volume from 0 to 1000 picolitres"},
      {"6:1,2,3,4,-5", "is not a volume"},
      {"6:1,2,3,4,5000", "is not a volume"},
      {"2:nan", "is not a volume"},
      {"6:1,2,,4,5", "'' is not a volume"},
      {"2:1/2:1", "2 levels given twice"},
      {"2:1/", "has no colon"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    stream::DropVolumes volumes;
    std::string error;
    EXPECT_FALSE(stream::ParseDropVolumes(c.text, &volumes, &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// The counter stops at what it cannot read, and a stream cut inside a
// command is left pending, not counted.
TEST(InkCount, TheCounterStopsAtWhatItCannotRead) {
  const Job job = PrintJob({}, 41);
  const stream::InkLayout layout = host::InkLayoutOf(job.layout);
  {
    stream::InkCounter cut(layout);
    cut.Feed(Bytes(job.stream).first(job.stream.size() - 3));
    EXPECT_FALSE(cut.Fault());
    EXPECT_GT(cut.Pending(), 0u);
  }
  using namespace std::string_literals;
  const struct {
    const char *name;
    std::string bytes;
  } bad[] = {
      {"not a command", "\x1b(I\x01\x00\x01xyz"s},
      {"unknown command", "\x1b(I\x01\x00\x01\x1b(Z\x00\x00"s},
      {"block before the colour set", "\x1b(I\x01\x00\x01\x1b(J\x01\x00\x10\x1b(F\x00\x00"s},
      {"row without terminator",
       "\x1b(I\x01\x00\x01\x1b(J\x01\x00\x10\x1b(L\x01\x00K\x1b(F\x02\x00\x00\x01"s},
      {"cut PackBits unit",
       "\x1b(I\x01\x00\x01\x1b(J\x01\x00\x10\x1b(L\x01\x00K\x1b(F\x01\x00\x05"s},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.name);
    stream::InkCounter counter({});
    counter.Feed(Bytes(b.bytes));
    EXPECT_TRUE(counter.Fault());
    // Nothing after the fault counts.
    counter.Feed(Bytes(job.stream));
    EXPECT_LE(counter.Pages().size(), 1u);
  }
}

} // namespace
} // namespace inkband::testing

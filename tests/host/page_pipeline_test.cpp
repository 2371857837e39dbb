// The page pipeline against the single-threaded path: a page rendered whole
// on one thread and every line fed to one instance. For every halftone
// method, 1, 2 and more threads, both module band heights, with and without
// colour conversion, rows read in order, read anywhere by the threads or
// pushed one at a time, the stream is the same; so are the rendered rows
// handed on. A source that ends early, a sink that refuses and a cancel end
// the page where they happen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/colour_management.h"
#include "engine/worker_pool.h"
#include "host/job_driver.h"
#include "host/page_cuts.h"
#include "host/page_pipeline.h"
#include "support/sanitized_build.h"

namespace inkband::host {
namespace {

using Bytes = std::vector<uint8_t>;
using engine::ColorModel;
using engine::HalftoneMethod;

const std::string kDefaultCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Photo-like RGB rows with runs of white, bands of white rows (blank
// module bands) and white rows alone.
Bytes PageRows(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes rows;
  for (int y = 0; y < height; ++y) {
    const bool blank = y % 37 == 5 || (y >= 70 && y < 140);
    for (int x = 0; x < width; ++x) {
      const bool white = blank || (x / 23 + y / 11) % 5 == 0;
      for (int c = 0; c < 3; ++c) {
        const int smooth = 128 + (100 * ((x * (c + 2) + y * 3) % 256)) / 256 - 50;
        const int v = std::clamp(smooth + static_cast<int>(rng() % 9) - 4, 0, 255);
        rows.push_back(white ? 255 : static_cast<uint8_t>(v));
      }
    }
  }
  return rows;
}

ChunkSink Into(Bytes &out) {
  return [&out](std::span<const uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
    return true;
  };
}

// The page rendered whole on one thread, every line fed to one instance:
// planes with zero rows where there is no ink (the lines fed as they are),
// or with blank lines fed without rows. Returns the page's stream; the
// rendered planes to *planes.
Bytes OneThread(const JobOptions &options, const engine::PlaneLayout &layout, int width, int height,
                const Bytes &rgb, const engine::RowConverter *converter, HalftoneMethod method,
                bool nullBlankLines, std::vector<Bytes> *planes) {
  engine::RenderSettings settings;
  settings.method = method;
  settings.threads = 1;
  const ColorModel model = converter ? converter->OutputModel() : ColorModel::Rgb;
  Bytes inks = rgb;
  size_t rowBytes = static_cast<size_t>(width) * 3;
  if (converter) {
    rowBytes = static_cast<size_t>(width) * static_cast<size_t>(engine::ChannelsOf(model));
    inks.resize(rowBytes * static_cast<size_t>(height));
    converter->ConvertRows(rgb.data(), static_cast<size_t>(width) * 3, inks.data(), rowBytes, width,
                           height);
  }
  engine::BandRenderer renderer(layout, width, model, settings);
  planes->assign(layout.planes.size(), Bytes(renderer.Stride() * static_cast<size_t>(height)));
  std::vector<uint8_t *> out;
  for (Bytes &p : *planes)
    out.push_back(p.data());
  Bytes blank(static_cast<size_t>(height));
  renderer.RenderBand(inks.data(), rowBytes, height, out, nullBlankLines ? blank.data() : nullptr);
  Bytes stream;
  JobDriver job(Into(stream));
  EXPECT_TRUE(job.Open(options) && job.StartPage()) << job.Error();
  std::vector<const uint8_t *> rows(out.size());
  for (int y = 0; y < height; ++y) {
    for (size_t p = 0; p < rows.size(); ++p)
      rows[p] = blank[static_cast<size_t>(y)] ? nullptr
                                              : out[p] + renderer.Stride() * static_cast<size_t>(y);
    EXPECT_TRUE(job.FeedLine(y, rows, width)) << job.Error();
  }
  EXPECT_TRUE(job.EndPage() && job.EndJob());
  return stream;
}

// RGB rows from memory: in order, or anywhere on any thread; the page ends
// after `rows` of them.
class MemoryRows : public RowSource {
public:
  MemoryRows(const Bytes &rgb, int width, int rows, bool anywhere)
      : rgb_(rgb), rowBytes_(static_cast<size_t>(width) * 3), rows_(rows), anywhere_(anywhere) {}
  int Read(uint8_t *into, size_t stride, int first, int count) override {
    if (!anywhere_) {
      EXPECT_EQ(first, next_);
    }
    const int got = std::clamp(rows_ - first, 0, count);
    for (int i = 0; i < got; ++i)
      std::copy_n(rgb_.begin() + static_cast<long>(rowBytes_) * (first + i), rowBytes_,
                  into + stride * static_cast<size_t>(i));
    next_ = first + got;
    return got;
  }
  bool ReadsAnywhere() const override { return anywhere_; }

private:
  const Bytes &rgb_;
  size_t rowBytes_;
  int rows_;
  bool anywhere_;
  std::atomic<int> next_{0};
};

enum class Feed { InOrder, Anywhere, Pushed };

const char *NameOf(Feed feed) {
  return feed == Feed::InOrder ? "in order" : feed == Feed::Anywhere ? "anywhere" : "pushed";
}

struct PipelineRun {
  Bytes stream;
  std::vector<Bytes> planes; // as handed on
  PageOutcome outcome;
};

// One page through the pipeline between the job instance's page start and
// end; `rows` of the page's rows given.
PipelineRun ThroughPipeline(const JobOptions &options, const engine::PlaneLayout &layout, int width,
                            int height, int rows, const Bytes &rgb,
                            const engine::RowConverter *converter, HalftoneMethod method,
                            int threads, Feed feed, const std::function<bool()> &cancelled = {}) {
  PipelineRun run;
  engine::RenderSettings settings;
  settings.method = method;
  settings.pool = std::make_shared<engine::WorkerPool>(threads);
  run.planes.resize(layout.planes.size());
  int nextHanded = 0;
  PipelineHooks hooks;
  hooks.sink = Into(run.stream);
  hooks.cancelled = cancelled;
  hooks.rendered = [&](int first, int count, std::span<const uint8_t *const> planes,
                       size_t stride) {
    EXPECT_EQ(first, nextHanded);
    nextHanded = first + count;
    for (size_t p = 0; p < planes.size(); ++p)
      run.planes[p].insert(run.planes[p].end(), planes[p],
                           planes[p] + stride * static_cast<size_t>(count));
    return true;
  };
  PagePipeline pipeline(layout, settings, hooks);
  std::string error;
  JobDriver job(Into(run.stream));
  EXPECT_TRUE(job.Open(options) && pipeline.Open(options, &error)) << error;
  EXPECT_EQ(pipeline.Threads(), threads);
  EXPECT_TRUE(job.StartPage());
  const PageInput page{width, height, ColorModel::Rgb, converter};
  if (feed == Feed::Pushed) {
    pipeline.StartPage(page);
    // Once the page has stopped (cancelled), it takes no more rows.
    for (int y = 0; y < rows; ++y)
      if (!pipeline.AddRow(rgb.data() + static_cast<size_t>(width) * 3 * static_cast<size_t>(y))) {
        EXPECT_TRUE(cancelled);
        break;
      }
    run.outcome = pipeline.EndPage();
  } else {
    MemoryRows source(rgb, width, rows, feed == Feed::Anywhere);
    run.outcome = pipeline.RunPage(page, source);
  }
  EXPECT_TRUE(job.EndPage() && job.EndJob());
  return run;
}

class PagePipelineTest : public testing::Test {
protected:
  const engine::RowConverter *Converter(const engine::PlaneLayout &layout) {
    engine::ColourOptions options;
    options.outputProfile = kDefaultCmyk;
    std::string error;
    colour_ = engine::ColourJob::Open(options, engine::DeviceInksOf(layout), &error);
    EXPECT_TRUE(colour_) << error;
    return colour_ ? colour_->ConverterFor(ColorModel::Rgb, engine::InputSpace::Default, {}, "page",
                                           &error)
                   : nullptr;
  }
  std::unique_ptr<engine::ColourJob> colour_;
};

TEST_F(PagePipelineTest, StreamsAreThoseOfOneThreadForEveryMethodAndThreadCount) {
  // Taller than two page bands of banded diffusion, a part band at the end.
  const int width = test::kSanitized ? 83 : 257;
  const int height = test::kSanitized ? 430 : 611;
  const Bytes rgb = PageRows(width, height, 11);
  JobOptions sixInk;    // six planes, 16-row bands
  JobOptions fourPlane; // CMYK at 8-row bands
  fourPlane.fourPlane = true;
  fourPlane.bandHeight = 8;
  for (const JobOptions &options : {sixInk, fourPlane}) {
    engine::PlaneLayout layout;
    std::string error;
    ASSERT_TRUE(LayoutOf(options, &layout, &error)) << error;
    for (const bool convert : {false, true}) {
      const engine::RowConverter *converter = convert ? Converter(layout) : nullptr;
      ASSERT_EQ(convert, converter != nullptr);
      for (const HalftoneMethod method :
           {HalftoneMethod::RasterDiffusion, HalftoneMethod::BandedDiffusion,
            HalftoneMethod::BlueNoise, HalftoneMethod::ErrorDiffusion}) {
        std::vector<Bytes> planes, zeroPlanes;
        const Bytes expected =
            OneThread(options, layout, width, height, rgb, converter, method, true, &planes);
        // Lines without ink fed with zero rows make the same stream.
        ASSERT_EQ(
            OneThread(options, layout, width, height, rgb, converter, method, false, &zeroPlanes),
            expected);
        for (const int threads : {1, 2, 7})
          for (const Feed feed : {Feed::InOrder, Feed::Anywhere, Feed::Pushed}) {
            SCOPED_TRACE(Describe(options) + (convert ? ", converted, " : ", ") +
                         engine::HalftoneMethodName(method) + ", " + std::to_string(threads) +
                         " threads, rows " + NameOf(feed));
            const PipelineRun run = ThroughPipeline(options, layout, width, height, height, rgb,
                                                    converter, method, threads, feed);
            EXPECT_EQ(run.outcome.failedLine, -1) << run.outcome.error;
            EXPECT_EQ(run.outcome.rowsRead, height);
            EXPECT_EQ(run.outcome.written, height);
            EXPECT_TRUE(run.stream == expected);
            EXPECT_TRUE(run.planes == zeroPlanes);
          }
      }
    }
  }
}

// A source that ends early ends the page after its last row: the stream is
// one instance's fed the rows there were.
TEST_F(PagePipelineTest, ASourceThatEndsEarlyEndsThePageThere) {
  const int width = 61, height = 500;
  const Bytes rgb = PageRows(width, height, 3);
  JobOptions options;
  engine::PlaneLayout layout;
  std::string error;
  ASSERT_TRUE(LayoutOf(options, &layout, &error));
  for (const HalftoneMethod method :
       {HalftoneMethod::RasterDiffusion, HalftoneMethod::BandedDiffusion, HalftoneMethod::BlueNoise,
        HalftoneMethod::ErrorDiffusion})
    for (const int rows : {0, 1, 64, 200, 301}) {
      std::vector<Bytes> planes;
      const Bytes expected =
          OneThread(options, layout, width, rows, rgb, nullptr, method, true, &planes);
      for (const Feed feed : {Feed::InOrder, Feed::Anywhere, Feed::Pushed}) {
        SCOPED_TRACE(std::string(engine::HalftoneMethodName(method)) + ", " + std::to_string(rows) +
                     " rows " + NameOf(feed));
        const PipelineRun run =
            ThroughPipeline(options, layout, width, height, rows, rgb, nullptr, method, 4, feed);
        EXPECT_EQ(run.outcome.failedLine, -1);
        EXPECT_EQ(run.outcome.rowsRead, rows);
        EXPECT_EQ(run.outcome.written, rows);
        EXPECT_TRUE(run.stream == expected);
      }
    }
}

// A cancel ends the page at a segment boundary, with no failure: what was
// written is the start of the page's stream.
TEST_F(PagePipelineTest, ACancelEndsThePageAtASegment) {
  const int width = 90, height = 2000;
  const Bytes rgb = PageRows(width, height, 5);
  JobOptions options;
  engine::PlaneLayout layout;
  std::string error;
  ASSERT_TRUE(LayoutOf(options, &layout, &error));
  // Raster diffusion's calls wait for the rows above: a cancel must pass
  // over the rows it leaves, or the page would never end.
  for (const HalftoneMethod method : {HalftoneMethod::BlueNoise, HalftoneMethod::RasterDiffusion})
    for (const Feed feed : {Feed::InOrder, Feed::Anywhere, Feed::Pushed}) {
      SCOPED_TRACE(NameOf(feed));
      std::atomic<int> asked{0};
      const PipelineRun run = ThroughPipeline(options, layout, width, height, height, rgb, nullptr,
                                              method, 3, feed, [&] { return ++asked > 6; });
      EXPECT_EQ(run.outcome.failedLine, -1);
      EXPECT_LT(run.outcome.written, height);
      EXPECT_EQ(run.outcome.written % PageCutsFor({RenderOrder::AnyRows, 0, 0}, 16).segmentRows, 0);
    }
}

// A sink that refuses bytes fails the page at the segment it refused.
TEST_F(PagePipelineTest, ARefusedSinkFailsThePage) {
  const int width = 70, height = 400;
  const Bytes rgb = PageRows(width, height, 9);
  JobOptions options;
  engine::PlaneLayout layout;
  std::string error;
  ASSERT_TRUE(LayoutOf(options, &layout, &error));
  engine::RenderSettings settings;
  settings.pool = std::make_shared<engine::WorkerPool>(4);
  size_t taken = 0;
  PipelineHooks hooks;
  hooks.sink = [&](std::span<const uint8_t> b) {
    taken += b.size();
    return taken < 2000;
  };
  PagePipeline pipeline(layout, settings, hooks);
  ASSERT_TRUE(pipeline.Open(options, &error)) << error;
  MemoryRows source(rgb, width, height, false);
  const PageOutcome outcome = pipeline.RunPage({width, height, ColorModel::Rgb, nullptr}, source);
  EXPECT_GE(outcome.failedLine, 0);
  EXPECT_LT(outcome.written, height);
  EXPECT_FALSE(outcome.error.empty());
}

} // namespace
} // namespace inkband::host

// Colour conversion and rendering on the worker pool: rows converted in
// parallel chunks are those of one ConvertRows call, and a page through the
// host's page pipeline (read, converted, rendered and coded on its threads)
// renders the planes of converting and rendering it whole on one thread,
// for every halftone method, thread count and kind of profile; a read or a
// hand-over of rendered rows that fails stops the page at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/colour_management.h"
#include "engine/parallel_conversion.h"
#include "engine/worker_pool.h"
#include "host/job_options.h"
#include "host/page_pipeline.h"
#include "support/sanitized_build.h"
#include "support/scratch_folder.h"
#include "support/six_colour_profile.h"

namespace inkband::engine {
namespace {

// Serves twice: as the output profile of the four-ink cases and as the input from which the
// six-colour profile is written. Nothing here skips when the profile can't be opened, so a machine
// without it fails the tests that convert.
const std::string kDefaultCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Photo-like rows: smooth gradients with noise, runs of paper white long and
// short, and a few rows of white alone.
std::vector<uint8_t> PhotoRows(int width, int height, ColorModel model, uint32_t seed) {
  // The standard fixes the sequence of mt19937 for a given seed, so a seed gives the same page on
  // each run and platform.
  std::mt19937 rng(seed);
  const int channels = ChannelsOf(model);
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<size_t>(width) * static_cast<size_t>(height * channels));
  for (int y = 0; y < height; ++y) {
    // Rows 5, 42, 79 and so on are white from edge to edge.
    const bool blank = y % 37 == 5;
    for (int x = 0; x < width; ++x) {
      // White blocks are 23 columns by 11 rows and step diagonally: rows 0 to 10 have them at
      // columns 0 to 22 and 115 to 137, the next 11 rows at columns 92 to 114. Columns 41 to 43
      // add a run of three white pixels in each row.
      const bool white = blank || (x / 23 + y / 11) % 5 == 0 || (x > 40 && x < 44);
      for (int c = 0; c < channels; ++c) {
        // The gradient spans 78 to 177: the remainder is at most 255, and 100 * 255 / 256 is 99.
        // With noise of -4 to 4 a sample lies in 74 to 181, so 255 comes from the white areas
        // alone. The factor c + 2 gives each channel its own slope.
        const int smooth = 128 + (100 * ((x * (c + 2) + y * 3) % 256)) / 256 - 50;
        // The generator is drawn for white samples too, so moving the white areas leaves the noise
        // elsewhere as it was.
        const int v = std::clamp(smooth + static_cast<int>(rng() % 9) - 4, 0, 255);
        rows.push_back(white ? 255 : static_cast<uint8_t>(v));
      }
    }
  }
  return rows;
}

// Gives each plane the same levels and depth, unlike a job's own layout, which the page tests get
// from host::LayoutOf.
PlaneLayout LayoutOf(const std::string &inks, int levels, int bits) {
  PlaneLayout layout;
  layout.bitsPerPixel = bits;
  for (char ink : inks)
    layout.planes.push_back({ink, levels, bits, 0});
  return layout;
}

class PipelineColourTest : public testing::ScratchFolderTest {
protected:
  // The converter of RGB pages for layout through profile; the job is kept.
  const RowConverter *RgbConverter(const std::string &profile, const PlaneLayout &layout) {
    ColourOptions options;
    options.outputProfile = profile;
    std::string error;
    jobs_.push_back(ColourJob::Open(options, DeviceInksOf(layout), &error));
    EXPECT_TRUE(jobs_.back()) << error;
    // EXPECT_TRUE records the failure but lets the function go on, and ASSERT can't be used where
    // a value is returned. Hence the null result, which callers must check before they use the
    // converter.
    if (!jobs_.back())
      return nullptr;
    const RowConverter *c =
        jobs_.back()->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "page", &error);
    EXPECT_TRUE(c) << error;
    return c;
  }
  std::string SixColourProfile() {
    const std::string path = P("six.icc");
    EXPECT_TRUE(testing::WriteSixColourProfile(kDefaultCmyk, path));
    return path;
  }

  // Converters are handed out as raw pointers from these jobs, and a test may hold several at
  // once. Growth of the vector moves the pointers, not the jobs, so earlier converters stay valid
  // until the fixture goes.
  std::vector<std::unique_ptr<ColourJob>> jobs_;
};

TEST_F(PipelineColourTest, RowsConvertedInParallelChunksAreThoseOfOneCall) {
  const PlaneLayout cmyk = LayoutOf("CMYK", 2, 1);
  const PlaneLayout six = LayoutOf("CMYKcm", 6, 4);
  const struct {
    const char *name;
    const RowConverter *converter;
  } converters[] = {{"default_cmyk", RgbConverter(kDefaultCmyk, cmyk)},
                    {"six-colour", RgbConverter(SixColourProfile(), six)}};
  const int width = 211;
  const std::vector<uint8_t> rgb = PhotoRows(width, 70, ColorModel::Rgb, 3);
  const size_t inStride = static_cast<size_t>(width) * 3;
  for (const auto &c : converters) {
    ASSERT_TRUE(c.converter);
    // A converter that passes rows through would leave no conversion to compare.
    ASSERT_FALSE(c.converter->PassesThrough());
    const size_t outPx = static_cast<size_t>(ChannelsOf(c.converter->OutputModel()));
    // Output rows wider than the pixels: what lies past them stays as it was.
    const size_t outStride = static_cast<size_t>(width) * outPx + 5;
    for (const int threads : {1, 2, 3, 8}) {
      WorkerPool pool(threads);
      // The counts run from no rows, through fewer rows than threads, to the 70 the buffers hold;
      // a larger count needs larger buffers and more source rows.
      for (const int count : {0, 1, 2, 3, 5, 17, 64, 70}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads, " +
                     std::to_string(count) + " rows");
        // Both buffers start with the same fill and are compared whole, so a stray write shows in
        // the padding and also in the rows past count: with 17 rows, rows 17 to 69 must still be
        // 0xA5.
        std::vector<uint8_t> expected(outStride * 70, 0xA5), got(outStride * 70, 0xA5);
        c.converter->ConvertRows(rgb.data(), inStride, expected.data(), outStride, width, count);
        ConvertRowsInParallel(*c.converter, pool, rgb.data(), inStride, got.data(), outStride,
                              width, count);
        EXPECT_TRUE(got == expected);
      }
    }
  }
}

TEST_F(PipelineColourTest, TasksCoverTheRowsOnceInOrder) {
  for (const int threads : {1, 2, 7, 15, 64})
    for (const int count : {0, 1, 2, 3, 4, 5, 29, 64, 1000}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " rows");
      // The two functions must agree with each other: the checks below amount to tasks being count
      // / per rounded up. Were per 4 for 29 rows, 8 tasks would pass, as 7 * 4 = 28 is below 29
      // and 8 * 4 = 32 covers it.
      const int tasks = ConversionTasks(count, threads);
      const int per = RowsPerTask(count, threads);
      EXPECT_LE(tasks, kConversionTasksPerThread * std::max(threads, 1));
      if (count == 0) {
        EXPECT_EQ(tasks, 0);
        continue;
      }
      EXPECT_GE(per, 1);
      EXPECT_LT((tasks - 1) * per, count); // the last task has rows
      EXPECT_GE(tasks * per, count);       // every row has a task
    }
}

// The page's planes as one thread renders them in one band, after
// converting every row.
std::vector<std::vector<uint8_t>> WholePage(const PlaneLayout &layout, int width, int height,
                                            const std::vector<uint8_t> &rgb,
                                            const RowConverter *converter, HalftoneMethod method) {
  // Without a converter, or with one that passes through, the renderer gets the RGB rows
  // themselves and must be told the RGB model.
  const bool converts = converter && !converter->PassesThrough();
  const ColorModel model = converts ? converter->OutputModel() : ColorModel::Rgb;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(ChannelsOf(model));
  std::vector<uint8_t> rows = rgb;
  if (converts) {
    rows.assign(rowBytes * static_cast<size_t>(height), 0);
    converter->ConvertRows(rgb.data(), static_cast<size_t>(width) * 3, rows.data(), rowBytes, width,
                           height);
  }
  RenderSettings settings;
  settings.threads = 1;
  settings.method = method;
  BandRenderer renderer(layout, width, model, settings);
  std::vector<std::vector<uint8_t>> planes(
      layout.planes.size(), std::vector<uint8_t>(renderer.Stride() * static_cast<size_t>(height)));
  // These point into the planes' own storage, so planes must not be resized until the band is
  // rendered.
  std::vector<uint8_t *> out;
  for (auto &plane : planes)
    out.push_back(plane.data());
  renderer.RenderBand(rows.data(), rowBytes, height, out);
  return planes;
}

// RGB rows of a page from memory, in order; a read from failAt on fails.
class RgbRows : public host::RowSource {
public:
  // Holds a reference to the pixels, so the vector must outlive the source. The default failAt of
  // -1 means no read fails.
  RgbRows(const std::vector<uint8_t> &rgb, int width, int failAt = -1)
      : rgb_(rgb), rowBytes_(static_cast<size_t>(width) * 3), failAt_(failAt) {}
  // Failure is reported as a short count, after the rows before failAt are delivered: with failAt
  // 30, a read of 64 rows from row 0 copies 30 and returns 30. A read ending exactly at failAt
  // still succeeds. The state is unguarded, so reads must not overlap.
  int Read(uint8_t *into, size_t stride, int first, int count) override {
    EXPECT_EQ(first, next_);
    // Adds 1 for a call made after the failing one; the failing call itself isn't counted, as
    // failed_ is set further down.
    readsAfterFailure_ += failed_;
    int got = count;
    if (failAt_ >= 0 && first + count > failAt_) {
      got = std::max(failAt_ - first, 0);
      failed_ = true;
    }
    for (int i = 0; i < got; ++i)
      std::copy_n(rgb_.begin() + static_cast<long>(rowBytes_) * (first + i), rowBytes_,
                  into + static_cast<size_t>(i) * stride);
    next_ = first + got;
    return got;
  }
  int readsAfterFailure_ = 0;

private:
  const std::vector<uint8_t> &rgb_;
  size_t rowBytes_;
  int failAt_;
  int next_ = 0;
  bool failed_ = false;
};

// The job options whose planes are these inks.
host::JobOptions JobOf(const std::string &inks) {
  host::JobOptions options;
  // Any string but "CMYK" asks for the other layout, so the tests check the inks they get back.
  options.fourPlane = inks == "CMYK";
  return options;
}

TEST_F(PipelineColourTest, PagesGiveThePlanesOfOneThreadOnAnyThreads) {
  // Taller than a page band of banded diffusion and its priming rows.
  const int width = test::kSanitized ? 97 : 301;
  const int height = test::kSanitized ? 230 : 410;
  const std::vector<uint8_t> rgb = PhotoRows(width, height, ColorModel::Rgb, 17);
  PlaneLayout cmyk, six;
  std::string error;
  ASSERT_TRUE(host::LayoutOf(JobOf("CMYK"), &cmyk, &error) &&
              host::LayoutOf(JobOf("CMYKcm"), &six, &error))
      << error;
  ASSERT_EQ(cmyk.Inks(), "CMYK");
  ASSERT_EQ(six.Inks(), "CMYKcm");
  const struct {
    const char *name;
    const PlaneLayout *layout;
    const RowConverter *converter;
  } cases[] = {{"no profile", &six, nullptr},
               {"default_cmyk", &cmyk, RgbConverter(kDefaultCmyk, cmyk)},
               {"six-colour", &six, RgbConverter(SixColourProfile(), six)}};
  for (const auto &c : cases) {
    // A null converter is right for the first case alone; in the others it means the profile
    // didn't open.
    ASSERT_TRUE(c.converter || c.name == std::string("no profile"));
    for (const HalftoneMethod method :
         {HalftoneMethod::RasterDiffusion, HalftoneMethod::BandedDiffusion,
          HalftoneMethod::BlueNoise, HalftoneMethod::ErrorDiffusion}) {
      // Independent of the thread count, so it is rendered once per method and reused for each
      // pool.
      const auto expected = WholePage(*c.layout, width, height, rgb, c.converter, method);
      for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(std::string(c.name) + ", " + HalftoneMethodName(method) + ", " +
                     std::to_string(threads) + " threads");
        RenderSettings settings;
        settings.method = method;
        settings.pool = std::make_shared<WorkerPool>(threads);
        std::vector<std::vector<uint8_t>> got(expected.size());
        int nextTaken = 0;
        host::PipelineHooks hooks;
        // Accepts the coded bytes and drops them, since the comparison is of the rendered planes.
        hooks.sink = [](std::span<const uint8_t>) { return true; };
        // Appends whole strides, so a plane matches only if the pipeline's stride and padding
        // equal those of BandRenderer. The contiguity check on first catches bands that are
        // skipped, repeated or out of order.
        hooks.rendered = [&](int first, int count, std::span<const uint8_t *const> planes,
                             size_t stride) {
          EXPECT_EQ(first, nextTaken);
          for (size_t p = 0; p < planes.size(); ++p)
            got[p].insert(got[p].end(), planes[p], planes[p] + stride * static_cast<size_t>(count));
          nextTaken = first + count;
          return true;
        };
        // The hooks capture got and nextTaken by reference; both are declared earlier and so
        // outlive the pipeline.
        host::PagePipeline pipeline(*c.layout, settings, hooks);
        ASSERT_TRUE(pipeline.Open(JobOf(c.layout->Inks()), &error)) << error;
        // A second page through the same pipeline starts afresh.
        for (int page = 0; page < 2; ++page) {
          // Needs a new source for each page, because its expected next row starts at 0.
          RgbRows rows(rgb, width);
          const host::PageOutcome outcome =
              pipeline.RunPage({width, height, ColorModel::Rgb, c.converter}, rows);
          EXPECT_EQ(outcome.rowsRead, height);
          EXPECT_EQ(outcome.written, height);
          EXPECT_EQ(nextTaken, height);
          EXPECT_TRUE(got == expected);
          // The hook appends, so without this reset the second page would follow the first in got
          // and fail the row check.
          nextTaken = 0;
          for (auto &plane : got)
            plane.clear();
        }
      }
    }
  }
}

// A read or a hand-over that fails ends the page there: nothing more is
// read or handed over, and the page ends before the rows it did not get.
TEST_F(PipelineColourTest, AFailedReadOrHandOverStopsThePage) {
  const int width = 64, height = 300;
  const std::vector<uint8_t> rgb = PhotoRows(width, height, ColorModel::Rgb, 5);
  PlaneLayout cmyk;
  std::string error;
  ASSERT_TRUE(host::LayoutOf(JobOf("CMYK"), &cmyk, &error)) << error;
  const RowConverter *converter = RgbConverter(kDefaultCmyk, cmyk);
  ASSERT_TRUE(converter);
  for (const int threads : {1, 4})
    for (const int failAt : {0, 30, 190})
      for (const bool inRead : {true, false}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + (inRead ? "read" : "hand-over") +
                     " fails at row " + std::to_string(failAt));
        RenderSettings settings;
        settings.pool = std::make_shared<WorkerPool>(threads);
        int lastTaken = -1, handedAfterFailure = 0;
        bool failed = false;
        host::PipelineHooks hooks;
        hooks.sink = [](std::span<const uint8_t>) { return true; };
        hooks.rendered = [&](int first, int count, std::span<const uint8_t *const>, size_t) {
          // Counted before failed is updated, so the hand-over that is refused doesn't count, but
          // one after it does.
          handedAfterFailure += failed;
          lastTaken = first + count;
          // Refuses the first band that reaches past failAt: at 0 that is the first band with
          // rows, at 30 the one containing row 30.
          failed = failed || (!inRead && first + count > failAt);
          return !failed;
        };
        host::PagePipeline pipeline(cmyk, settings, hooks);
        ASSERT_TRUE(pipeline.Open(JobOf("CMYK"), &error)) << error;
        // In the hand-over cases the source gets -1, so the refused band is the one failure on the
        // page.
        RgbRows rows(rgb, width, inRead ? failAt : -1);
        const host::PageOutcome outcome =
            pipeline.RunPage({width, height, ColorModel::Rgb, converter}, rows);
        EXPECT_EQ(rows.readsAfterFailure_, 0);
        EXPECT_EQ(handedAfterFailure, 0);
        // After a failed read at 30, at most 30 rows may be written; after a refused hand-over,
        // the page must merely end short of its 300 rows.
        EXPECT_LT(outcome.written, inRead ? failAt + 1 : height);
        if (inRead) {
          // The rows of the short read count as read, so the total is exactly failAt.
          EXPECT_EQ(outcome.rowsRead, failAt);
          // Starts at -1, so this also holds when nothing was handed over, as may happen with
          // failAt 0.
          EXPECT_LE(lastTaken, failAt);
        }
      }
}

} // namespace
} // namespace inkband::engine

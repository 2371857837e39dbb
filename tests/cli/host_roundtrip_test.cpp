// The host libraries without the command: image files read back exactly,
// halftoning keeps tone and levels, the layout follows the module's table,
// and for every configuration seeded pages printed through libinkband decode
// back to the very planes that went in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "cli/plane_check.h"
#include "engine/halftone.h"
#include "engine/ink_separation.h"
#include "engine/plane_render.h"
#include "host/job_driver.h"
#include "image/image_read.h"
#include "stream/stream_parser.h"
#include "tables/plane_table.h"
#include "test_images.h"

namespace inkband::testing {
namespace {

namespace fs = std::filesystem;
using engine::ColorModel;

// The process id in the name keeps test programs that run at the same time out of each other's
// files. Tests within one process share the folder, and each removes it whole when it reaches its
// end, so no test can rely on files of another.
fs::path TempDir() {
  const fs::path d = fs::temp_directory_path() / ("inkband-host-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

TEST(ImageRead, LosslessFilesReadBackTheSamplesWritten) {
  const fs::path dir = TempDir();
  struct File {
    const char *name;
    ColorModel model;
    bool (*write)(const std::string &, const engine::PageImage &);
  };
  // WritePnm is also called with a third argument, which the two-argument pointer cannot carry.
  // The lambdas capture nothing, so they convert to that pointer type and fix the argument in the
  // table.
  const File files[] = {
      {"gray.png", ColorModel::Gray, WritePng8},
      {"rgb.png", ColorModel::Rgb, WritePng8},
      {"gray.pgm", ColorModel::Gray, [](auto &p, auto &i) { return WritePnm(p, i); }},
      {"rgb16.ppm", ColorModel::Rgb, [](auto &p, auto &i) { return WritePnm(p, i, true); }},
      {"cmyk.pam", ColorModel::Cmyk, [](auto &p, auto &i) { return WritePnm(p, i); }},
      {"cmyk.tif", ColorModel::Cmyk, WriteTiffFile},
      {"rgb.tif", ColorModel::Rgb, WriteTiffFile},
      {"gray.tif", ColorModel::Gray, WriteTiffFile},
  };
  // Counting the seed up gives each file a page of its own, so a file read in place of another
  // would not match. The width of 57 is no multiple of 4 or 8, which brings out mistakes in row
  // padding.
  uint32_t seed = 1234;
  for (const File &f : files) {
    SCOPED_TRACE(f.name);
    const engine::PageImage page = GeneratedPage(57, 33, f.model, seed++);
    const std::string path = (dir / f.name).string();
    ASSERT_TRUE(f.write(path, page));
    engine::PageImage back;
    std::string error;
    ASSERT_TRUE(image::ReadImage(path, &back, &error)) << error;
    EXPECT_EQ(back.width, page.width);
    EXPECT_EQ(back.height, page.height);
    EXPECT_EQ(back.model, page.model);
    EXPECT_TRUE(back.samples == page.samples);
  }
  fs::remove_all(dir);
}

// Sixteen-bit files read as their high bytes; PBM black is gray 0.
TEST(ImageRead, WideAndBilevelFilesReadAsTheirEightBitValues) {
  const fs::path dir = TempDir();
  const engine::PageImage gray = GeneratedPage(45, 21, ColorModel::Gray, 1234);
  const engine::PageImage cmyk = GeneratedPage(45, 21, ColorModel::Cmyk, 1235);
  // Each entry points at a page made above, because the samples read are compared with that page
  // after the write. The pages must outlive the table.
  struct File {
    const char *name;
    const engine::PageImage *page;
    bool (*write)(const std::string &, const engine::PageImage &);
  };
  const File files[] = {{"gray16.png", &gray, WritePng16GrayNoGamma},
                        {"cmyk16.tif", &cmyk, WriteTiff16Cmyk}};
  for (const File &f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = (dir / f.name).string();
    ASSERT_TRUE(f.write(path, *f.page));
    engine::PageImage back;
    std::string error;
    ASSERT_TRUE(image::ReadImage(path, &back, &error)) << error;
    EXPECT_EQ(back.model, f.page->model);
    // An assertion rather than an expectation: the loop below indexes both sample lists by the
    // same i and needs them equally long.
    ASSERT_EQ(back.samples.size(), f.page->samples.size());
    for (size_t i = 0; i < back.samples.size(); ++i)
      ASSERT_NEAR(back.samples[i], f.page->samples[i], 1) << "sample " << i;
  }
  const std::string pbm = (dir / "bilevel.pbm").string();
  ASSERT_TRUE(WritePbm(pbm, gray));
  engine::PageImage back;
  std::string error;
  ASSERT_TRUE(image::ReadImage(pbm, &back, &error)) << error;
  ASSERT_EQ(back.model, ColorModel::Gray);
  // The cut lies between 127 and 128: a gray sample of 127 must come back as 0 and one of 128 as
  // 255, with no tolerance, since a bilevel file holds nothing in between.
  for (size_t i = 0; i < back.samples.size(); ++i)
    ASSERT_EQ(back.samples[i], gray.samples[i] < 128 ? 0 : 255) << "pixel " << i;
  fs::remove_all(dir);
}

// Black under a falling alpha makes the result depend on the alpha alone: full alpha leaves 0, and
// the less there is of it, the nearer the sample comes to 255. A reader that dropped the alpha
// would give 0 all along the row.
TEST(ImageRead, SixteenBitAlphaPngComposesOverWhite) {
  const fs::path dir = TempDir();
  const std::string path = (dir / "rgba16.png").string();
  engine::PageImage rgb = engine::MakeBlankPage(40, 4, ColorModel::Rgb);
  std::fill(rgb.samples.begin(), rgb.samples.end(), uint8_t{0}); // black, alpha falls to the right
  ASSERT_TRUE(WritePng16Rgba(path, rgb));
  engine::PageImage back;
  std::string error;
  ASSERT_TRUE(image::ReadImage(path, &back, &error)) << error;
  ASSERT_EQ(back.model, ColorModel::Rgb);
  EXPECT_LE(back.Row(0)[0], 2);        // opaque black stays black
  // There are three samples to a pixel, so index 3 * 39 is the red sample of the last of the 40
  // pixels.
  EXPECT_GT(back.Row(0)[3 * 39], 100); // thinner towards the right: white shows
  fs::remove_all(dir);
}

TEST(ImageRead, BrokenFilesFailWithTheirName) {
  const fs::path dir = TempDir();
  const std::string path = (dir / "cut.png").string();
  ASSERT_TRUE(WritePng8(path, GeneratedPage(50, 50, ColorModel::Rgb, 5)));
  // Half the file still has the PNG signature and header, so reading starts normally and fails
  // only in the data that follows.
  fs::resize_file(path, fs::file_size(path) / 2);
  // The second path was never written. Both failures must name the file, but only the cut one has
  // its cause checked as well.
  for (const std::string &p : {path, (dir / "none.tif").string()}) {
    engine::PageImage page;
    std::string error;
    EXPECT_FALSE(image::ReadImage(p, &page, &error));
    EXPECT_NE(error.find(p), std::string::npos) << error;
    if (p == path) { // libpng's "Read Error", said plainly
      EXPECT_NE(error.find("bad PNG: the file ends early"), std::string::npos) << error;
    }
  }
  const std::string pnm = (dir / "cut.ppm").string();
  ASSERT_TRUE(WritePnm(pnm, GeneratedPage(50, 50, ColorModel::Rgb, 5)));
  // The page has 50 * 50 * 3 = 7500 samples, so 100 bytes keep the short text header and only the
  // beginning of the pixels.
  fs::resize_file(pnm, 100);
  engine::PageImage page;
  std::string error;
  EXPECT_FALSE(image::ReadImage(pnm, &page, &error)); // no exit from the library
  EXPECT_NE(error.find("bad PNM"), std::string::npos) << error;
  fs::remove_all(dir);
}

TEST(ErrorDiffusion, KeepsTheMeanToneAndStaysInRange) {
  for (const int levels : {2, 5, 6, 9, 16})
    for (const int coverage : {0, 1, 40, 128, 200, 255}) {
      SCOPED_TRACE(std::to_string(levels) + " levels, coverage " + std::to_string(coverage));
      const int width = 128;
      // One object serves all 128 rows, because error diffusion carries what it could not print in
      // one row into the next. A new object for each row would lose that remainder.
      engine::ErrorDiffusion diffusion(width, levels);
      std::vector<uint8_t> in(width, static_cast<uint8_t>(coverage)), out(width);
      long long sum = 0;
      for (int y = 0; y < 128; ++y) {
        diffusion.Row(in.data(), out.data());
        for (const uint8_t v : out) {
          ASSERT_LT(v, levels);
          sum += v;
        }
      }
      // The sum over the pixel count is the mean level, and 255 / (levels - 1) turns it back into
      // coverage. With 5 levels and coverage 128 the mean level should be near 2.008, and 2.008 *
      // 255 / 4 is 128.
      const double mean = static_cast<double>(sum) / (128.0 * width) * 255.0 / (levels - 1);
      EXPECT_NEAR(mean, coverage, 1.5);
      // Blank paper has to be exact. With two levels the tolerance of 1.5 would let about 96 stray
      // dots among the 16384 pixels pass.
      if (coverage == 0) {
        EXPECT_EQ(sum, 0);
      }
    }
}

TEST(SeparateRow, PutsEachColourIntoItsInks) {
  struct Case {
    ColorModel model;
    std::vector<uint8_t> pixel;
    const char *inks;
    std::vector<int> want; // one coverage per ink
  };
  // RGB and gray are light, coverage is ink, so values turn round: gray 55 becomes 255 - 55 = 200
  // of K. In the light tone, red 231 leaves only 24 of cyan, which is printed as 64 of the light
  // ink c and none of C.
  const Case cases[] = {
      {ColorModel::Rgb, {255, 255, 255}, "CMYKcm", {0, 0, 0, 0, 0, 0}}, // paper
      {ColorModel::Rgb, {0, 0, 0}, "CMYKcm", {0, 0, 0, 255, 0, 0}},     // gray to black
      {ColorModel::Gray, {55}, "CMYK", {0, 0, 0, 200}},
      {ColorModel::Rgb, {0, 255, 255}, "CMYK", {255, 0, 0, 0}},           // cyan
      {ColorModel::Rgb, {0, 255, 255}, "CMYKcm", {255, 0, 0, 0, 0, 0}},   // dark cyan alone
      {ColorModel::Rgb, {231, 255, 255}, "CMYKcm", {0, 0, 0, 0, 64, 0}},  // light tone: light ink
      {ColorModel::Rgb, {255, 0, 0}, "CMYKcmR", {0, 0, 0, 0, 0, 0, 255}}, // red ink
      {ColorModel::Rgb, {255, 0, 0}, "CMYK", {0, 255, 255, 0}},
      {ColorModel::Rgb, {0, 255, 0}, "CMYKcmRG", {0, 0, 0, 0, 0, 0, 0, 255}},
      {ColorModel::Cmyk, {10, 20, 30, 40}, "CMYK", {10, 20, 30, 40}}, // kept as it is
      {ColorModel::Cmyk, {0, 0, 0, 255}, "K", {255}},
      {ColorModel::Rgb, {255, 255, 255}, "K", {0}},
      {ColorModel::Rgb, {0, 0, 0}, "K", {255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.inks);
    const std::string inks = c.inks;
    // The filler 0xEE is not among the wanted values, so an ink that SeparateRow leaves unwritten
    // fails even where 0 is expected.
    std::vector<std::vector<uint8_t>> rows(inks.size(), std::vector<uint8_t>(1, 0xEE));
    // These pointers go into the inner vectors of rows, one per ink in the order of the string.
    // Resizing rows after this point would leave them dangling.
    std::vector<uint8_t *> out;
    for (auto &r : rows)
      out.push_back(r.data());
    engine::SeparateRow(c.pixel.data(), 1, c.model, inks, out);
    for (size_t i = 0; i < inks.size(); ++i)
      EXPECT_EQ(rows[i][0], c.want[i]) << "ink " << inks[i];
  }
}

TEST(PackLevels, PacksFromTheMostSignificantBitsAndReadsBack) {
  std::mt19937 rng(1234);
  // Widths 1 to 19 end a row at every possible place within a byte for each depth, and go past two
  // full bytes even at one bit per pixel.
  for (const int bits : {1, 2, 4})
    for (int width = 1; width <= 19; ++width) {
      std::vector<uint8_t> levels(static_cast<size_t>(width));
      for (uint8_t &v : levels)
        v = static_cast<uint8_t>(rng() % (1u << bits));
      // One byte more than the stride, filled with 0xEE, stands guard behind the row.
      std::vector<uint8_t> row(engine::RowStride(width, bits) + 1, 0xEE);
      engine::PackLevels(levels.data(), width, bits, row.data());
      EXPECT_EQ(row.back(), 0xEE) << "wrote past the row";
      for (int x = 0; x < width; ++x)
        EXPECT_EQ(engine::LevelAt(row.data(), x, bits), levels[static_cast<size_t>(x)]);
      // The number of bits used in the last byte, 0 when it is full. Width 5 at 2 bits takes 10
      // bits, so tail is 2 and the mask 0xFF >> 2 = 0x3F picks the six bits that must be zero.
      // That byte is at size() - 2, as the guard comes last.
      const int tail = (width * bits) % 8;
      if (tail) {
        EXPECT_EQ(row[row.size() - 2] & (0xFF >> tail), 0) << "bits after the last pixel";
      }
    }
  // Reading back with LevelAt would not notice if both functions agreed on a wrong bit order, so
  // the bytes are fixed here: 1011 0001 is 0xB1, and the ninth level stands alone in the top bit,
  // 0x80.
  const uint8_t levels[] = {1, 0, 1, 1, 0, 0, 0, 1, 1};
  uint8_t row[2];
  engine::PackLevels(levels, 9, 1, row);
  EXPECT_EQ(row[0], 0xB1);
  EXPECT_EQ(row[1], 0x80);
}

TEST(LayoutOf, FollowsTheModulesPlaneTable) {
  struct Case {
    uint16_t mode;
    int16_t media, quality;
    bool alt, four;
    std::vector<int> types;
    std::vector<int> levels;
    int bits;
  };
  // The types and levels are listed in plane order, while the depth is one for the whole layout: 1
  // bit where all planes have two levels, otherwise 4, which holds levels up to 15. With
  // altPlanes, media 0 at quality 15 shrinks to a single plane, but under fourPlane it changes
  // nothing.
  const Case cases[] = {
      {239, 28, 0, false, false, {2, 2, 2, 2, 2, 2}, {6, 6, 6, 6, 6, 6}, 4},
      {239, 26, 0, false, false, {2, 2, 2, 2, 0, 0, 2}, {6, 6, 6, 6, 16, 16, 6}, 4},
      {240, 26, 0, false, false, {2, 2, 2, 2, 0, 0}, {6, 6, 6, 6, 16, 16}, 4},
      {239, 29, 15, false, false, {1, 1, 1, 1, 1, 1}, {5, 5, 5, 5, 5, 5}, 4},
      {239, 0, 15, false, false, {0, 0, 0, 0}, {2, 2, 2, 2}, 1},
      {239, 0, 15, true, false, {0}, {2}, 1},
      {239, 99, 3, false, false, {0, 0, 0, 0}, {2, 2, 2, 2}, 1},
      {239, 0, 0, false, false, {2, 2, 2, 0, 2, 2}, {6, 6, 6, 9, 6, 6}, 4},
      {239, 0, 0, false, true, {2, 2, 2, 2}, {6, 6, 6, 6}, 4},
      {239, 0, 0, true, true, {2, 2, 2, 2}, {6, 6, 6, 6}, 4},
  };
  for (const Case &c : cases) {
    host::JobOptions o;
    o.mode = c.mode;
    o.mediaCode = c.media;
    o.qualityCode = c.quality;
    o.altPlanes = c.alt;
    o.fourPlane = c.four;
    SCOPED_TRACE(host::Describe(o));
    engine::PlaneLayout layout;
    std::string error;
    ASSERT_TRUE(host::LayoutOf(o, &layout, &error)) << error;
    EXPECT_EQ(layout.bitsPerPixel, c.bits);
    ASSERT_EQ(layout.PlaneCount(), static_cast<int>(c.types.size()));
    for (size_t p = 0; p < c.types.size(); ++p) {
      EXPECT_EQ(layout.planes[p].planeType, c.types[p]) << p;
      EXPECT_EQ(layout.planes[p].levelCount, c.levels[p]) << p;
    }
    EXPECT_EQ(layout.Inks(), layout.colorSet);
  }
  // Combinations that must be refused with a message. Media 29 at quality 15 is one that mode 239
  // accepts above and mode 240 does not.
  for (const auto &[mode, media, quality, four] : {std::tuple{240, 29, 15, false},
                                                   {239, 33, 0, false},
                                                   {239, 103, 0, false},
                                                   {239, 36, 0, false},
                                                   {239, 0, 5, true},
                                                   {241, 0, 0, false}}) {
    host::JobOptions o;
    o.mode = static_cast<uint16_t>(mode);
    o.mediaCode = static_cast<int16_t>(media);
    o.qualityCode = static_cast<int16_t>(quality);
    o.fourPlane = four;
    engine::PlaneLayout layout;
    std::string error;
    EXPECT_FALSE(host::LayoutOf(o, &layout, &error)) << host::Describe(o);
    EXPECT_FALSE(error.empty());
  }
}

// Prints pages through libinkband into memory and decodes them.
struct Printed {
  // Empty when the whole job went through. Callers check it before they decode, since after a
  // failure bytes may hold only part of a stream.
  std::string error;
  std::vector<uint8_t> bytes;
  host::JobStats stats;
};

Printed PrintPages(const host::JobOptions &options,
                   const std::vector<std::vector<engine::PlaneRaster>> &pages) {
  // The job's sink writes into out by reference, so out is declared first and outlives the driver.
  Printed out;
  host::JobDriver job([&](std::span<const uint8_t> b) {
    out.bytes.insert(out.bytes.end(), b.begin(), b.end());
    return true;
  });
  if (!job.Open(options)) {
    out.error = job.Error();
    return out;
  }
  for (const auto &planes : pages)
    if (!host::PrintPage(job, planes)) {
      out.error = job.Error();
      return out;
    }
  // Unlike the early returns above, a failure here still goes on to fill in the statistics.
  if (!job.EndJob())
    out.error = job.Error();
  out.stats = job.Stats();
  return out;
}

// The check the demo and the tests rely on must see a single wrong bit and
// ink outside the page.
TEST(SamePlanes, CatchesAnyDifference) {
  host::JobOptions o;
  engine::PlaneLayout layout;
  std::string error;
  ASSERT_TRUE(host::LayoutOf(o, &layout, &error)) << error;
  const auto planes = engine::RenderPage(GeneratedPage(64, 40, ColorModel::Rgb, 1234), layout);
  const Printed printed = PrintPages(o, {planes});
  ASSERT_TRUE(printed.error.empty()) << printed.error;
  const stream::DecodedStream decoded =
      stream::DecodeStream(printed.bytes, cli::DecoderLayoutOf(layout));
  ASSERT_TRUE(decoded.ok());
  std::string difference;
  // The unchanged planes must pass first, or the failures expected below would prove nothing.
  ASSERT_TRUE(cli::SamePlanes(decoded.pages[0], planes, &difference)) << difference;

  auto changed = planes;
  // Flips the lowest bit of one byte. Planes, lines and bytes are counted from 0 in the message
  // too.
  changed[3].Row(17)[5] ^= 0x01;
  EXPECT_FALSE(cli::SamePlanes(decoded.pages[0], changed, &difference));
  EXPECT_NE(difference.find("plane 3 (K), line 17, byte 5"), std::string::npos) << difference;

  auto shorter = planes;
  // Only the height is lowered and the samples stay, so what differs is the ink that the stream
  // has below the new edge.
  for (auto &p : shorter)
    p.height = 10; // the stream has ink in lines 10 to 12
  EXPECT_FALSE(cli::SamePlanes(decoded.pages[0], shorter, &difference));

  auto fewer = planes;
  fewer.pop_back();
  EXPECT_FALSE(cli::SamePlanes(decoded.pages[0], fewer, &difference));
}

// Every configuration of the table, in both band heights and protocols, with
// seeded pages of assorted widths and colour models.
TEST(HostRoundTrip, EveryConfigurationDecodesToThePlanesThatWentIn) {
  int trial = 0, configurations = 0;
  for (const uint16_t mode : {uint16_t{239}, uint16_t{240}})
    for (int media = 0; media < kMediaClassCount; ++media)
      for (int set = 0; set < 2; ++set)
        for (int quality = 0; quality < kQualityClassCount; ++quality)
          for (const bool four : {false, true}) {
            host::JobOptions o;
            o.mode = mode;
            o.mediaCode = kMediaCodeOfClass[static_cast<size_t>(media)];
            o.qualityCode = kQualityCodeOfClass[static_cast<size_t>(quality)];
            o.altPlanes = set == 1;
            o.fourPlane = four;
            engine::PlaneLayout layout;
            std::string error;
            // Not every combination exists, and a refusal simply skips it. The count at the end
            // notices if LayoutOf starts to refuse too many.
            if (!host::LayoutOf(o, &layout, &error))
              continue;
            if (four && (media != 0 || quality != 0))
              continue; // the override does not apply: same as without it
            ++configurations;
            const uint32_t seed = 1234 + static_cast<uint32_t>(trial++);
            // A generator for each configuration, seeded by its own number, lets a failure be
            // repeated from the seed in the trace. The order of the draws below is part of that:
            // one draw added or moved changes everything after it.
            std::mt19937 rng(seed);
            o.bandHeight = rng() % 2 ? 8 : 16;
            o.protocol = rng() % 3 == 0 ? host::Protocol::Second : host::Protocol::First;
            o.feedMode = static_cast<uint16_t>(rng() % 12);
            SCOPED_TRACE(host::Describe(o) + ", seed " + std::to_string(seed));
            std::vector<std::vector<engine::PlaneRaster>> pages;
            for (int n = 0; n < 2; ++n) {
              // Sizes from 1 x 1 to 300 x 90 give rows that end inside a byte and pages whose last
              // band is not full.
              const int width = 1 + static_cast<int>(rng() % 300);
              const int height = 1 + static_cast<int>(rng() % 90);
              // Relies on the colour models having the values 0 to 2.
              const ColorModel model = static_cast<ColorModel>(rng() % 3);
              pages.push_back(engine::RenderPage(
                  GeneratedPage(width, height, model, static_cast<uint32_t>(rng())), layout));
            }
            const Printed printed = PrintPages(o, pages);
            ASSERT_TRUE(printed.error.empty()) << printed.error;
            const stream::DecodedStream decoded =
                stream::DecodeStream(printed.bytes, cli::DecoderLayoutOf(layout));
            ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
            // Must stop the test here, because the loop indexes the decoded pages by the number of
            // printed ones.
            ASSERT_EQ(decoded.pages.size(), pages.size());
            for (size_t n = 0; n < pages.size(); ++n) {
              std::string difference;
              EXPECT_TRUE(cli::SamePlanes(decoded.pages[n], pages[n], &difference))
                  << "page " << n + 1 << ": " << difference;
              EXPECT_EQ(decoded.pages[n].bandHeight, host::BandHeightOf(o));
            }
            EXPECT_EQ(printed.stats.pages, 2);
            // The driver's own byte count has to agree with what the sink received.
            EXPECT_EQ(static_cast<size_t>(printed.stats.bytesOut), printed.bytes.size());
          }
  // A single combination lost from the table would give 135, so a change to the table on purpose
  // has to change this number too.
  EXPECT_EQ(configurations, 132 + 4); // the table's, and the override in both modes and sets
}

// The widest line the driver lets through fits the module's row slot even
// when it is pure noise, and one pixel more is refused with a message.
TEST(HostRoundTrip, WidestLineFitsAndWiderIsRefused) {
  for (const auto &[media, quality] : {std::pair{0, 0}, {26, 0}, {0, 15}, {29, 15}, {28, 0}}) {
    host::JobOptions o;
    o.mediaCode = static_cast<int16_t>(media);
    o.qualityCode = static_cast<int16_t>(quality);
    engine::PlaneLayout layout;
    std::string error;
    ASSERT_TRUE(host::LayoutOf(o, &layout, &error)) << error;
    // The limit depends on the layout, so it is asked for anew with each configuration.
    const int widest = host::MaxPageWidth(layout);
    SCOPED_TRACE(host::Describe(o) + ", widest " + std::to_string(widest));
    ASSERT_GT(widest, 2000);
    std::vector<engine::PlaneRaster> planes = engine::MakeBlankPlanes(layout, widest, 3);
    std::mt19937 rng(1234);
    for (engine::PlaneRaster &p : planes)
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          // The pixel's first bit within the row, with the first pixel in the top bits. At 4 bits,
          // pixel 3 starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, the low half.
          const int bit = x * p.bitsPerPixel;
          // Kept below the plane's level count: a six-level plane gets 0 to 5, although its 4 bits
          // could hold 15. Random levels leave few runs to compress, which makes the line about as
          // long as it can get.
          const int level = static_cast<int>(rng() % static_cast<unsigned>(p.levelCount));
          // The OR works only because the planes start blank and each pixel is written once.
          p.Row(y)[bit >> 3] |= static_cast<uint8_t>(level << (8 - p.bitsPerPixel - (bit & 7)));
        }
    const Printed printed = PrintPages(o, {planes});
    ASSERT_TRUE(printed.error.empty()) << printed.error;
    const stream::DecodedStream decoded =
        stream::DecodeStream(printed.bytes, cli::DecoderLayoutOf(layout));
    ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
    std::string difference;
    EXPECT_TRUE(cli::SamePlanes(decoded.pages[0], planes, &difference)) << difference;

    // This page is blank and one line high, so it would compress to very little. The refusal must
    // therefore come from the width itself, not from the size of the data.
    const Printed wider = PrintPages(o, {engine::MakeBlankPlanes(layout, widest + 1, 1)});
    EXPECT_NE(wider.error.find("wider than"), std::string::npos) << wider.error;
  }
}

} // namespace
} // namespace inkband::testing

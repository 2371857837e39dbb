// The printer application's image placement and streamed rows, without a
// server: PAPPL's placement numbers for each print-scaling, every line of
// many placed images against the whole-image reference, read errors and
// stops, and the colours an image's profile gives.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <random>
#include <string>
#include <vector>

#include "engine/render_kernel_path.h"
#include "image_colour.h"
#include "image_placement.h"
#include "placed_image_rows.h"
#include "support/placed_image_reference.h"

namespace inkband::papp {
namespace {

namespace engine = inkband::engine;
using engine::ColorModel;

// A4 at 600 dpi with the printers' margins (3 mm sides, 5 mm top and bottom).
constexpr PageFrame kA4{4961, 7016, 600, 600, 300, 300, 500, 500};
// With all four margins zero the same request places differently: a 1000x500 image under Auto is
// filled on this page but fitted on kA4, so the cases need both frames.
constexpr PageFrame kBorderless{4961, 7016, 600, 600, 0, 0, 0, 0};

// The expected numbers follow from the margins, in hundredths of a millimetre. One side is 300 *
// 600 / 2540 = 70.87, cut to 70. Both sides are 600 * 600 / 2540 = 141.7, cut to 141, which leaves
// 4820 of 4961. An image is then centred in what is left: 2410 lines of 6780 start at 118 + (6780
// - 2410) / 2 = 2303. Fill centres on the whole page instead, (4961 - 14032) / 2 = -4535, so a
// negative offset means cropping.
TEST(PlaceImage, GivesPapplsPlacementForEachScaling) {
  struct Case {
    const char *name;
    PageFrame page;
    // A density of 0 means the image states none. Unequal densities stretch the shape: 300x300
    // pixels at 300 by 150 ppi are twice as tall as wide, hence 3390x6780.
    int width, height, xPpi, yPpi;
    ImageScaling scaling;
    const char *keyword; // the same for the reference
    ImagePlacement expect;
  };
  // Printable area of kA4: 70 + 4820 across, 118 + 6780 down.
  const Case cases[] = {
      {"auto, no density: fitted across",
       kA4,
       1000,
       500,
       0,
       0,
       ImageScaling::Auto,
       "auto",
       {70, 2303, 4820, 2410, ImageScaling::Fit}},
      {"fit, tall: fitted down",
       kA4,
       500,
       1000,
       0,
       0,
       ImageScaling::Fit,
       "fit",
       {785, 118, 3390, 6780, ImageScaling::Fit}},
      {"auto, stated size fits: as it is",
       kA4,
       600,
       300,
       300,
       300,
       ImageScaling::Auto,
       "auto",
       {1880, 3208, 1200, 600, ImageScaling::None}},
      {"auto, stated size too large: fitted",
       kA4,
       6000,
       3000,
       300,
       300,
       ImageScaling::Auto,
       "auto",
       {70, 2303, 4820, 2410, ImageScaling::Fit}},
      {"fill: the whole page, cropped across",
       kA4,
       1000,
       500,
       0,
       0,
       ImageScaling::Fill,
       "fill",
       {-4535, 0, 14032, 7016, ImageScaling::Fill}},
      {"none, no density: 200 ppi",
       kA4,
       400,
       200,
       0,
       0,
       ImageScaling::None,
       "none",
       {1880, 3208, 1200, 600, ImageScaling::None}},
      {"none, larger than the page: cropped",
       kA4,
       3000,
       100,
       100,
       100,
       ImageScaling::None,
       "none",
       {-6520, 3208, 18000, 600, ImageScaling::None}},
      {"auto without margins: filled",
       kBorderless,
       1000,
       500,
       0,
       0,
       ImageScaling::Auto,
       "auto",
       {-4535, 0, 14032, 7016, ImageScaling::Fill}},
      {"auto-fit without margins: fitted",
       kBorderless,
       1000,
       500,
       0,
       0,
       ImageScaling::AutoFit,
       "auto-fit",
       {0, 2268, 4961, 2480, ImageScaling::Fit}},
      {"pixels twice as tall as wide",
       kA4,
       300,
       300,
       300,
       150,
       ImageScaling::Fit,
       "fit",
       {785, 118, 3390, 6780, ImageScaling::Fit}},
      {"one pixel at a high density: still a pixel",
       kA4,
       1,
       1,
       60000,
       60000,
       ImageScaling::None,
       "none",
       {2479, 3507, 1, 1, ImageScaling::None}},
  };
  // Each case is held against the table and then against the reference placement, so that a
  // mistake shared by the table and PlaceImage still has to get past a second calculation. The
  // reference takes the scaling as its keyword and is compared on position and size alone.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImagePlacement placed;
    ASSERT_TRUE(PlaceImage(c.page, c.width, c.height, c.xPpi, c.yPpi, c.scaling, &placed));
    EXPECT_EQ(placed.x, c.expect.x);
    EXPECT_EQ(placed.y, c.expect.y);
    EXPECT_EQ(placed.width, c.expect.width);
    EXPECT_EQ(placed.height, c.expect.height);
    EXPECT_EQ(placed.scaling, c.expect.scaling);
    const test::ReferencePage page{c.page.width, c.page.height, c.page.xDpi, c.page.yDpi,
                                   c.page.left,  c.page.right,  c.page.top,  c.page.bottom};
    test::ReferencePlacement reference;
    ASSERT_TRUE(
        test::ReferencePlace(page, c.width, c.height, c.xPpi, c.yPpi, c.keyword, &reference));
    EXPECT_EQ(reference.x, placed.x);
    EXPECT_EQ(reference.y, placed.y);
    EXPECT_EQ(reference.width, placed.width);
    EXPECT_EQ(reference.height, placed.height);
  }
  ImagePlacement placed;
  // The margins take 141 of 100 pixels across and 236 of 100 down, so Fit has no area to place
  // into and must report failure. Fill works on the whole page and must still succeed.
  const PageFrame narrow{100, 100, 600, 600, 300, 300, 500, 500}; // margins wider than the page
  EXPECT_FALSE(PlaceImage(narrow, 10, 10, 0, 0, ImageScaling::Fit, &placed));
  EXPECT_TRUE(PlaceImage(narrow, 10, 10, 0, 0, ImageScaling::Fill, &placed));
}

// An image in memory, read as a file is: rows in order, and a fault at a
// chosen row.
class MemoryReader final : public image::ImageReader {
public:
  // The row to fail at counts from 0. The default of -1 matches no row, because row_ starts at 0
  // and only grows. The page is taken by value, so a caller who passes a named image keeps its own
  // copy for the reference.
  MemoryReader(engine::PageImage page, int failAt = -1) : page_(std::move(page)), failAt_(failAt) {
    info_.width = page_.width;
    info_.height = page_.height;
    info_.model = page_.model;
  }
  const image::ImageInfo &Info() const override { return info_; }
  // Rows go out in order across calls, with row_ remembering the place. On a fault the rows before
  // it are already in dst, row_ stays on the bad row, and a further call fails there again.
  // RowsRead therefore counts delivered rows only. The stride may exceed a row's bytes; the bytes
  // between are left untouched.
  bool ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) override {
    for (int i = 0; i < count; ++i, ++row_) {
      if (row_ >= page_.height || row_ == failAt_) {
        *error = "memory: bad rows";
        return false;
      }
      std::copy(page_.Row(row_), page_.Row(row_) + page_.RowBytes(),
                dst + static_cast<size_t>(i) * stride);
    }
    return true;
  }
  bool NextPage(std::string *) override { return false; }
  int RowsRead() const { return row_; }

private:
  engine::PageImage page_;
  image::ImageInfo info_;
  int failAt_;
  int row_ = 0;
};

engine::PageImage RandomImage(int width, int height, ColorModel model, std::mt19937 &rng) {
  engine::PageImage page = engine::MakeBlankPage(width, height, model);
  for (uint8_t &s : page.samples)
    s = static_cast<uint8_t>(rng());
  return page;
}

// Draws 400 random set-ups and compares every page line byte for byte. The seed is fixed and the
// generator is made anew on each call, so both render paths see the same images and a failing
// round can be repeated. It returns void because the ASSERT macros leave the function with a plain
// return.
void ExpectEveryLineIsTheWholeImageReference() {
  std::mt19937 rng(20261219);
  const ColorModel models[] = {ColorModel::Gray, ColorModel::Rgb, ColorModel::Cmyk};
  for (int round = 0; round < 400; ++round) {
    const int width = 1 + static_cast<int>(rng() % 40), height = 1 + static_cast<int>(rng() % 40);
    const ColorModel model = models[rng() % 3];
    const ColorModel pageModel = rng() % 2 ? ColorModel::Gray : ColorModel::Rgb;
    const bool bilinear = rng() % 2;
    const int pageWidth = 1 + static_cast<int>(rng() % 90),
              pageHeight = 1 + static_cast<int>(rng() % 90);
    // Shrunk, kept or blown up, anywhere on the page or partly off it.
    ImagePlacement placement;
    placement.width = 1 + static_cast<int>(rng() % 150);
    placement.height = 1 + static_cast<int>(rng() % 150);
    // Offsets run from -80 to 79 and sizes from 1 to 150 on pages of at most 90, so some images
    // miss the page entirely: one at x = -80 and 50 wide ends 30 pixels left of it. Those lines
    // are compared as well.
    placement.x = static_cast<int>(rng() % 160) - 80;
    placement.y = static_cast<int>(rng() % 160) - 80;
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ": " << width << "x" << height << " at " << placement.x
                 << "," << placement.y << " in " << placement.width << "x" << placement.height
                 << (bilinear ? " bilinear" : " nearest"));
    const engine::PageImage image = RandomImage(width, height, model, rng);
    MemoryReader reader(image);
    std::string note;
    const auto colour = ImageColour::For(model, {}, pageModel, &note);
    PlacedImageRows rows(reader, *colour, placement, pageWidth, pageHeight, pageModel,
                         bilinear ? Sampling::Bilinear : Sampling::Nearest, nullptr);
    // The reference converts the whole image to the page's colours first and resamples afterwards,
    // with everything in memory. The streamed rows must reach the same bytes while reading the
    // image row by row.
    const engine::PageImage paged = test::ReferenceColours(image, pageModel);
    const test::ReferencePlacement reference{placement.x, placement.y, placement.width,
                                             placement.height};
    const size_t lineBytes = static_cast<size_t>(pageWidth) * engine::ChannelsOf(pageModel);
    std::vector<uint8_t> line(lineBytes), expect(lineBytes);
    // NextLine takes no line number, so it has to be called once for each page line from the top,
    // blank ones included, to stay in step with y.
    for (int y = 0; y < pageHeight; ++y) {
      std::string error;
      ASSERT_TRUE(rows.NextLine(line.data(), &error)) << error;
      test::ReferenceLine(paged, reference, y, pageWidth, bilinear, expect.data());
      ASSERT_EQ(line, expect) << "line " << y;
    }
    // Rows below the page's last line are never read.
    EXPECT_LE(reader.RowsRead(), height);
  }
}

// On both builds of the resampling loops (the AVX2 one where the CPU has it).
TEST(PlacedImageRows, EveryLineIsTheWholeImageReference) {
  // The forced path outlives this test, so the one in use is remembered and put back at the end. A
  // failed ASSERT in the helper leaves only the helper, and the restoring line still runs.
  const engine::RenderPath active = engine::ActiveRenderPath();
  for (const engine::RenderPath path : {engine::RenderPath::Portable, engine::RenderPath::Avx2}) {
    // A path that cannot be forced on this machine is skipped, not counted as a failure.
    if (!engine::ForceRenderPath(path))
      continue;
    SCOPED_TRACE(path == engine::RenderPath::Avx2 ? "AVX2" : "portable");
    ExpectEveryLineIsTheWholeImageReference();
  }
  engine::ForceRenderPath(active);
}

TEST(PlacedImageRows, AReadErrorNamesTheSourceRow) {
  std::mt19937 rng(7);
  MemoryReader reader(RandomImage(20, 30, ColorModel::Rgb, rng), 12);
  std::string note;
  const auto colour = ImageColour::For(ColorModel::Rgb, {}, ColorModel::Rgb, &note);
  const ImagePlacement placement{0, 0, 20, 30, ImageScaling::None};
  PlacedImageRows rows(reader, *colour, placement, 20, 30, ColorModel::Rgb, Sampling::Nearest,
                       nullptr);
  std::vector<uint8_t> line(60);
  std::string error;
  int lines = 0;
  while (rows.NextLine(line.data(), &error))
    ++lines;
  EXPECT_EQ(lines, 12);
  EXPECT_EQ(error, "memory: bad rows (source row 13 of 30)");
}

TEST(PlacedImageRows, StopEndsTheReadingBetweenLines) {
  std::mt19937 rng(8);
  // 4000 rows onto 2 lines: nearly all of them read between the lines.
  MemoryReader reader(RandomImage(3, 4000, ColorModel::Gray, rng));
  std::string note;
  const auto colour = ImageColour::For(ColorModel::Gray, {}, ColorModel::Gray, &note);
  bool stopping = false;
  // Each line stands for 2000 source rows and takes the middle one: 0.5 * 2000 = 1000, then 1.5 *
  // 2000 = 3000. The callback captures the flag by reference, so setting it after the first line
  // is seen during the second.
  PlacedImageRows rows(reader, *colour, {0, 0, 3, 2, ImageScaling::Fit}, 3, 2, ColorModel::Gray,
                       Sampling::Nearest, [&] { return stopping; });
  std::vector<uint8_t> line(3);
  std::string error = "unchanged";
  ASSERT_TRUE(rows.NextLine(line.data(), &error)); // source row 1000
  EXPECT_EQ(reader.RowsRead(), 1001);
  stopping = true;
  EXPECT_FALSE(rows.NextLine(line.data(), &error)); // source row 3000, far below
  // An empty error tells a stop from a read fault. The text set beforehand shows that it was
  // really cleared.
  EXPECT_EQ(error, "");
  // Without the stop, 1999 more rows would be read to reach row 3000. Fewer than 64 are allowed
  // here, so the callback has to be asked during the skipping and not just once a line.
  EXPECT_LT(reader.RowsRead(), 1001 + 64);
}

// Serialises a profile and closes it, so the caller must not use the handle again. The first save
// has no buffer and only reports the size needed; the second fills the bytes.
std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(ImageColour, AnEmbeddedProfileIsUsedWhenItFitsTheImage) {
  const std::vector<uint8_t> srgb = ProfileBytes(cmsCreate_sRGBProfile());
  cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
  const std::vector<uint8_t> linearGray = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), linear));
  cmsFreeToneCurve(linear);
  const uint8_t rgb[] = {0, 0, 0, 255, 255, 255, 200, 30, 90};
  uint8_t out[9] = {};

  std::string note;
  auto through = ImageColour::For(ColorModel::Rgb, srgb, ColorModel::Rgb, &note);
  EXPECT_TRUE(through->UsesProfile());
  EXPECT_EQ(note, "");
  through->Convert(rgb, out, 3);
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(out[i], rgb[i], 2) << i; // sRGB to sRGB
  // Linear gray light is brighter in sGray's code values.
  const uint8_t gray[] = {0, 64, 255};
  auto brighter = ImageColour::For(ColorModel::Gray, linearGray, ColorModel::Gray, &note);
  ASSERT_TRUE(brighter->UsesProfile());
  // By the sRGB curve, linear 64 / 255 = 0.25 becomes about 0.54, or 137, well over the 120 asked
  // for. Passed through unchanged it would stay 64.
  brighter->Convert(gray, out, 3);
  EXPECT_LE(out[0], 1);
  EXPECT_GT(out[1], 120);
  EXPECT_GE(out[2], 254);

  struct Refused {
    const char *name;
    ColorModel model;
    std::vector<uint8_t> profile;
    const char *note;
  };
  // Each profile fails for its own reason. The 300 bytes reach past the 128-byte ICC header but
  // stop short of the full profile, while the 200 letters are long enough for a header and lack
  // its signature.
  const Refused refused[] = {
      {"gray profile, RGB image", ColorModel::Rgb, linearGray, "not of the image's colour space"},
      {"cut profile", ColorModel::Rgb, std::vector<uint8_t>(srgb.begin(), srgb.begin() + 300),
       "truncated ICC profile"},
      {"no profile", ColorModel::Rgb, std::vector<uint8_t>(200, 'x'), "not an ICC profile"},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.name);
    // Cleared so that the text found below comes from this case and not from the one before.
    note.clear();
    // A refused profile still yields a working converter. It must return RGB exactly, where the
    // route through a profile above was allowed to be off by 2.
    auto formulas = ImageColour::For(r.model, r.profile, ColorModel::Rgb, &note);
    EXPECT_FALSE(formulas->UsesProfile());
    EXPECT_NE(note.find(r.note), std::string::npos) << note;
    formulas->Convert(rgb, out, 3);
    EXPECT_TRUE(std::equal(rgb, rgb + 9, out)); // sRGB as it is
  }
}

} // namespace
} // namespace inkband::papp

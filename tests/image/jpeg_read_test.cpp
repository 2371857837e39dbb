// The JPEG reader on files libjpeg writes here of every kind it takes: each
// decodes to the pixels that went in within JPEG's loss, CMYK as ink amounts
// whether Adobe stored it inverted or not, an ICC profile's chunks come back
// whole and in order (or with the reason they cannot), and damaged or
// oversized files are refused with their name, from the header where the
// header already tells.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_read.h"
#include "support/jpeg_writer.h"
#include "support/scratch_folder.h"

namespace inkband::testing {
namespace {

namespace fs = std::filesystem;
using engine::ColorModel;

// Smooth ramps with a few flat boxes and hard edges between them: what JPEG
// keeps well, so the tolerance below says something.
engine::PageImage SmoothPage(int width, int height, ColorModel model) {
  engine::PageImage page = engine::MakeBlankPage(width, height, model);
  const int channels = engine::ChannelsOf(model);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        int v = (x * 255 / (width - 1) * (c + 1) + y * 255 / (height - 1) * (channels - c)) /
                (channels + 1);
        if (x / 16 % 3 == c % 3 && y / 16 % 2 == 0)
          v = 40 + 60 * c; // a flat box
        page.Row(y)[x * channels + c] = static_cast<uint8_t>(v);
      }
  return page;
}

struct Difference {
  int largest = 0;
  double mean = 0;
};

Difference Compare(const engine::PageImage &a, const engine::PageImage &b) {
  Difference d;
  long long sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const int e = std::abs(a.samples[i] - b.samples[i]);
    d.largest = std::max(d.largest, e);
    sum += e;
  }
  d.mean = static_cast<double>(sum) / static_cast<double>(a.samples.size());
  return d;
}

class JpegReadTest : public ScratchFolderTest {};

TEST_F(JpegReadTest, EveryKindDecodesToItsSourceWithinJpegLoss) {
  struct Case {
    const char *name;
    ColorModel model;
    JpegWriting how;
    int largest; // the largest error a sample may have
    double mean;
  };
  const Case cases[] = {
      {"gray-q100", ColorModel::Gray, {.quality = 100}, 1, 0.1},
      {"gray-q90", ColorModel::Gray, {.quality = 90}, 4, 0.5},
      {"rgb-444-q95", ColorModel::Rgb, {.quality = 95}, 6, 1.0},
      // Halved chroma blurs the boxes' coloured edges.
      {"rgb-420-q90", ColorModel::Rgb, {.quality = 90, .subsampled = true}, 80, 3.0},
      {"cmyk-plain", ColorModel::Cmyk, {.quality = 95}, 4, 0.5},
      {"cmyk-adobe-inverted", ColorModel::Cmyk, {.quality = 95, .adobe = true}, 4, 0.5},
      {"ycck-adobe", ColorModel::Cmyk, {.quality = 95, .ycck = true}, 6, 1.0},
      {"rgb-progressive", ColorModel::Rgb, {.quality = 95, .progressive = true}, 6, 1.0},
      {"gray-progressive", ColorModel::Gray, {.quality = 100, .progressive = true}, 1, 0.1},
      {"cmyk-progressive",
       ColorModel::Cmyk,
       {.quality = 95, .progressive = true, .adobe = true},
       4,
       0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Sizes that are no multiple of the 8 or 16 pixel blocks.
    const engine::PageImage page = SmoothPage(101, 67, c.model);
    const std::string path = P(std::string(c.name) + ".jpg");
    ASSERT_TRUE(WriteJpeg(path, page, c.how));
    std::string error;
    // Chosen by its first bytes, whatever its name.
    const std::string renamed = P(std::string(c.name) + ".png");
    fs::copy_file(path, renamed);
    for (const std::string &file : {path, renamed}) {
      auto reader = image::OpenImage(file, 1000, 1000, &error);
      ASSERT_TRUE(reader) << error;
      EXPECT_EQ(reader->Info().model, c.model);
      EXPECT_TRUE(reader->Info().iccProfile.empty());
    }
    engine::PageImage back;
    ASSERT_TRUE(image::ReadImage(renamed, &back, &error)) << error;
    ASSERT_EQ(back.width, page.width);
    ASSERT_EQ(back.height, page.height);
    ASSERT_EQ(back.model, c.model);
    const Difference d = Compare(back, page);
    EXPECT_LE(d.largest, c.largest);
    EXPECT_LE(d.mean, c.mean);
    // Inverted values read as they are would be far off.
    EXPECT_LT(d.mean, 10.0);
  }
}

TEST_F(JpegReadTest, RowsReadInAnyBandsAreTheWholeImage) {
  const engine::PageImage page = SmoothPage(90, 70, ColorModel::Rgb);
  ASSERT_TRUE(WriteJpeg(P("page.jpg"), page));
  engine::PageImage whole;
  std::string error;
  ASSERT_TRUE(image::ReadImage(P("page.jpg"), &whole, &error)) << error;
  for (const int band : {1, 3, 16, 70}) {
    SCOPED_TRACE(band);
    auto reader = image::OpenJpeg(P("page.jpg"), 90, 70, &error);
    ASSERT_TRUE(reader) << error;
    std::vector<uint8_t> rows(whole.RowBytes() * static_cast<size_t>(band));
    for (int y = 0; y < whole.height; y += band) {
      const int count = std::min(band, whole.height - y);
      ASSERT_TRUE(reader->ReadRows(rows.data(), whole.RowBytes(), count, &error)) << error;
      for (int i = 0; i < count; ++i)
        ASSERT_TRUE(std::equal(whole.Row(y + i), whole.Row(y + i) + whole.RowBytes(),
                               rows.data() + whole.RowBytes() * static_cast<size_t>(i)))
            << "row " << y + i;
    }
    EXPECT_FALSE(reader->ReadRows(rows.data(), whole.RowBytes(), 1, &error));
    EXPECT_FALSE(reader->NextPage(&error));
  }
}

TEST_F(JpegReadTest, TheJfifDensityIsTheImagesResolution) {
  const engine::PageImage page = SmoothPage(40, 30, ColorModel::Gray);
  ASSERT_TRUE(WriteJpeg(P("dense.jpg"), page, {.pixelsPerInch = 300}));
  ASSERT_TRUE(WriteJpeg(P("plain.jpg"), page));
  std::string error;
  auto dense = image::OpenJpeg(P("dense.jpg"), 100, 100, &error);
  ASSERT_TRUE(dense) << error;
  EXPECT_EQ(dense->Info().xPixelsPerInch, 300);
  EXPECT_EQ(dense->Info().yPixelsPerInch, 300);
  auto plain = image::OpenJpeg(P("plain.jpg"), 100, 100, &error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->Info().xPixelsPerInch, 0); // libjpeg writes an aspect ratio only
}

// A profile of three chunks, as large profiles are stored.
std::vector<uint8_t> LargeProfileBytes() {
  std::vector<uint8_t> bytes(150000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST_F(JpegReadTest, IccChunksAreReassembledInTheirOrder) {
  const engine::PageImage page = SmoothPage(40, 30, ColorModel::Rgb);
  const std::vector<uint8_t> large = LargeProfileBytes();
  std::vector<std::vector<uint8_t>> chunks = IccChunks(large);
  ASSERT_EQ(chunks.size(), 3u);
  // A real profile, in one chunk, beside an APP2 marker of something else.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  ASSERT_TRUE(cmsSaveProfileToMem(srgb, nullptr, &size));
  std::vector<uint8_t> srgbBytes(size);
  ASSERT_TRUE(cmsSaveProfileToMem(srgb, srgbBytes.data(), &size));
  cmsCloseProfile(srgb);
  std::vector<std::vector<uint8_t>> srgbChunks = IccChunks(srgbBytes);
  srgbChunks.insert(srgbChunks.begin(), std::vector<uint8_t>{'F', 'P', 'X', 'R', 0, 1, 2});

  struct Case {
    const char *name;
    std::vector<std::vector<uint8_t>> markers;
    const std::vector<uint8_t> *profile; // null: none kept
    const char *fault;                   // what iccProfileFault says, if anything
  };
  const Case cases[] = {
      {"in-order", chunks, &large, ""},
      {"shuffled", {chunks[2], chunks[0], chunks[1]}, &large, ""},
      {"srgb", srgbChunks, &srgbBytes, ""},
      {"missing", {chunks[0], chunks[2]}, nullptr, "2 of its 3 ICC chunks"},
      {"twice", {chunks[0], chunks[0], chunks[1], chunks[2]}, nullptr, "ICC chunk 1 twice"},
      {"numbered-zero",
       {[&] {
         std::vector<uint8_t> bad = chunks[0];
         bad[12] = 0;
         return bad;
       }()},
       nullptr,
       "numbered 0 of 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = P(std::string(c.name) + ".jpg");
    ASSERT_TRUE(WriteJpeg(path, page, {.app2 = c.markers}));
    std::string error;
    auto reader = image::OpenJpeg(path, 100, 100, &error);
    ASSERT_TRUE(reader) << error;
    if (c.profile)
      EXPECT_TRUE(reader->Info().iccProfile == *c.profile);
    else
      EXPECT_TRUE(reader->Info().iccProfile.empty());
    EXPECT_NE(reader->Info().iccProfileFault.find(c.fault), std::string::npos)
        << reader->Info().iccProfileFault;
    EXPECT_EQ(reader->Info().iccProfileFault.empty(), c.profile != nullptr);
    // The pixels read the same with or without a profile.
    std::vector<uint8_t> row(page.RowBytes());
    EXPECT_TRUE(reader->ReadRows(row.data(), row.size(), 1, &error)) << error;
  }
}

TEST_F(JpegReadTest, FilesCutShortAreErrorsNeverGreyRows) {
  const engine::PageImage page = SmoothPage(120, 200, ColorModel::Rgb);
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::string path = P(progressive ? "cut-progressive.jpg" : "cut.jpg");
    ASSERT_TRUE(WriteJpeg(path, page, {.progressive = progressive}));
    fs::resize_file(path, fs::file_size(path) * 6 / 10);
    std::string error;
    auto reader = image::OpenJpeg(path, 1000, 1000, &error);
    if (progressive) {
      // libjpeg reads every scan before the first row.
      EXPECT_FALSE(reader);
    } else {
      ASSERT_TRUE(reader) << error;
      std::vector<uint8_t> rows(page.RowBytes() * 200);
      EXPECT_FALSE(reader->ReadRows(rows.data(), page.RowBytes(), 200, &error));
      EXPECT_NE(error.find("after "), std::string::npos) << error;
      // And no more after that.
      std::string again;
      EXPECT_FALSE(reader->ReadRows(rows.data(), page.RowBytes(), 1, &again));
    }
    EXPECT_EQ(error.rfind(path + ": bad JPEG: Premature end of JPEG file", 0), 0u) << error;
  }
  // Nothing but the start.
  ASSERT_TRUE(WriteJpeg(P("start.jpg"), page));
  fs::resize_file(P("start.jpg"), 3);
  std::string error;
  EXPECT_FALSE(image::OpenImage(P("start.jpg"), 1000, 1000, &error));
  EXPECT_EQ(error.rfind(P("start.jpg") + ": bad JPEG: ", 0), 0u) << error;
}

TEST_F(JpegReadTest, SizesPastTheLimitsAreRefusedFromTheHeader) {
  const engine::PageImage page = SmoothPage(64, 48, ColorModel::Rgb);
  ASSERT_TRUE(WriteJpeg(P("wide.jpg"), page));
  ASSERT_TRUE(SetJpegSize(P("wide.jpg"), 60000, 48));
  ASSERT_TRUE(WriteJpeg(P("huge-progressive.jpg"), page, {.progressive = true}));
  ASSERT_TRUE(SetJpegSize(P("huge-progressive.jpg"), 60000, 60000));
  ASSERT_TRUE(WriteJpeg(P("progressive.jpg"), page, {.progressive = true}));
  struct Case {
    const char *file;
    int maxWidth;
    size_t maxWholeBytes;
    const char *expect;
  };
  const Case cases[] = {
      {"wide.jpg", 4000, image::kMaxWholeImageBytes, "60000 pixels wide"},
      // Its coefficients alone would be 10 GB.
      {"huge-progressive.jpg", 65535, image::kMaxWholeImageBytes,
       "progressive JPEG of 60000x60000"},
      {"progressive.jpg", 65535, 1000, "more than the 0 MB allowed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    EXPECT_FALSE(image::OpenJpeg(P(c.file), c.maxWidth, 65535, &error, c.maxWholeBytes));
    EXPECT_EQ(error.rfind(P(c.file) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  // Within the limits, the declared size is read until the data runs out.
  ASSERT_TRUE(SetJpegSize(P("wide.jpg"), 6000, 4000));
  std::string error;
  auto reader = image::OpenJpeg(P("wide.jpg"), 6000, 4000, &error);
  ASSERT_TRUE(reader) << error;
  std::vector<uint8_t> rows(6000 * 3 * 64);
  bool ok = true;
  for (int y = 0; ok && y < 4000; y += 64)
    ok = reader->ReadRows(rows.data(), 6000 * 3, 64, &error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("bad JPEG"), std::string::npos) << error;
}

TEST_F(JpegReadTest, OtherFilesAreNoJpeg) {
  std::ofstream(P("text.jpg")) << "hello, this is no picture";
  std::string error;
  EXPECT_FALSE(image::OpenJpeg(P("text.jpg"), 100, 100, &error));
  EXPECT_EQ(error.rfind(P("text.jpg") + ": bad JPEG: ", 0), 0u) << error;
  EXPECT_FALSE(image::OpenImage(P("text.jpg"), 100, 100, &error));
  EXPECT_NE(error.find("not a PNG, JPEG, PNM or TIFF image"), std::string::npos) << error;
  EXPECT_FALSE(image::OpenJpeg(P("missing.jpg"), 100, 100, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

} // namespace
} // namespace inkband::testing

// The inkband command end to end: generated PNG, JPEG, PNM and TIFF pages are
// printed for representative job configurations, then inspected and
// previewed; the planes the preview decodes equal the planes print rendered.
// Malformed streams give one line naming the fault's offset and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/plane_check.h"
#include "cli_run.h"
#include "engine/plane_render.h"
#include "host/job_options.h"
#include "image/image_read.h"
#include "stream/stream_parser.h"
#include "support/jpeg_writer.h"
#include "support/scratch_folder.h"
#include "test_images.h"

namespace inkband::testing {
namespace {

namespace fs = std::filesystem;

// Adds nothing to the base fixture; its own name groups these tests. The scratch folder dir_ and
// the path helper P are inherited.
class CliTest : public ScratchFolderTest {
protected:
};

// Each value picks a writer, a colour model and a file extension in WriteImage. A new value needs
// a branch there as well.
enum class Format {
  Png8Rgb,
  Png8Gray,
  Png16Rgba,
  Pgm,
  Ppm16,
  PamCmyk,
  TiffCmyk,
  TiffRgb,
  JpegRgb,
  JpegCmykAdobe
};

// One row of the round trip table. The fields after options are the results those options must
// lead to, so a change to options usually means changing them too.
struct Case {
  const char *name;
  // Handed unchanged to print, to preview and to OptionsOf, so it has to be spelt as words parted
  // by spaces: "--quality 10", not "--quality=10".
  const char *options;
  int planes;
  // Searched for in quotation marks in the output of inspect, so "CMYK" does not match a listing
  // that says "CMYKcm".
  const char *colorSet;
  int bandHeight;
  // One generated image per printed page, in print order.
  std::vector<Format> pages;
};

// Takes a path without extension and returns the path really written. A failed write is recorded
// by EXPECT_TRUE, yet the path is still returned, so the caller's next step fails too.
std::string WriteImage(Format format, const std::string &base, uint32_t seed) {
  // The round trip test passes --size 203x77 to preview, so the two places must change together.
  // Neither side is a multiple of 8 (203 = 25 * 8 + 3, 77 = 9 * 8 + 5), so part-filled bytes and
  // bands come into play.
  const int w = 203, h = 77;
  using engine::ColorModel;
  switch (format) {
  case Format::Png8Rgb:
    EXPECT_TRUE(WritePng8(base + ".png", GeneratedPage(w, h, ColorModel::Rgb, seed)));
    return base + ".png";
  case Format::Png8Gray:
    EXPECT_TRUE(WritePng8(base + ".png", GeneratedPage(w, h, ColorModel::Gray, seed)));
    return base + ".png";
  case Format::Png16Rgba:
    EXPECT_TRUE(WritePng16Rgba(base + ".png", GeneratedPage(w, h, ColorModel::Rgb, seed)));
    return base + ".png";
  case Format::Pgm:
    EXPECT_TRUE(WritePnm(base + ".pgm", GeneratedPage(w, h, ColorModel::Gray, seed)));
    return base + ".pgm";
  case Format::Ppm16:
    EXPECT_TRUE(WritePnm(base + ".ppm", GeneratedPage(w, h, ColorModel::Rgb, seed), true));
    return base + ".ppm";
  case Format::PamCmyk:
    EXPECT_TRUE(WritePnm(base + ".pam", GeneratedPage(w, h, ColorModel::Cmyk, seed)));
    return base + ".pam";
  case Format::TiffCmyk:
    EXPECT_TRUE(WriteTiffFile(base + ".tif", GeneratedPage(w, h, ColorModel::Cmyk, seed)));
    return base + ".tif";
  case Format::TiffRgb:
    EXPECT_TRUE(WriteTiffFile(base + ".tif", GeneratedPage(w, h, ColorModel::Rgb, seed)));
    return base + ".tif";
  case Format::JpegRgb:
    EXPECT_TRUE(WriteJpeg(base + ".jpg", GeneratedPage(w, h, ColorModel::Rgb, seed),
                          {.progressive = true}));
    return base + ".jpg";
  case Format::JpegCmykAdobe:
    EXPECT_TRUE(
        WriteJpeg(base + ".jpg", GeneratedPage(w, h, ColorModel::Cmyk, seed), {.adobe = true}));
    return base + ".jpg";
  }
  // Reached only by a value outside the enumeration, since each case above returns.
  return "";
}

// Turns a row's option words into the JobOptions the host code takes, so that a test can work out
// the layout in its own process and hold it against what the command wrote. Options not named in
// the words keep their defaults; an empty string gives the default job.
host::JobOptions OptionsOf(const std::string &words) {
  host::JobOptions o;
  std::istringstream in(words);
  std::string w, v, error;
  while (in >> w) {
    if (w == "--alt-planes") {
      o.altPlanes = true;
    } else if (w == "--four-plane") {
      // The two plane flags stand alone. Any other word is taken as an option name and the word
      // after it as its value: "--quality 10" reads w = "--quality", then v = "10".
      o.fourPlane = true;
    } else {
      in >> v;
      // A name that matches no branch leaves ok true and the option at its default. An option new
      // to kCases therefore needs its branch here, or the layout is computed without it.
      bool ok = true;
      if (w == "--mode")
        ok = host::ParseMode(v, &o.mode, &error);
      else if (w == "--media")
        ok = host::ParseMedia(v, &o.mediaCode, &error);
      else if (w == "--quality")
        ok = host::ParseQuality(v, &o.qualityCode, &error);
      else if (w == "--band-height")
        ok = host::ParseBandHeight(v, &o.bandHeight, &error);
      else if (w == "--protocol")
        ok = host::ParseProtocol(v, &o.protocol, &error);
      else if (w == "--feed-mode")
        ok = host::ParseFeedMode(v, &o.feedMode, &error);
      EXPECT_TRUE(ok) << error;
    }
  }
  return o;
}

// 1, 4, 6 and 7 planes; 1-bit, packed five- and six-level, and unpacked
// 9- and 16-level planes; both band heights and both protocols.
const Case kCases[] = {
    {"one_plane_1bit_pgm", "--quality 15 --alt-planes", 1, "K", 16, {Format::Pgm}},
    {"four_planes_1bit_png", "--quality 15 --band-height 8", 4, "CMYK", 8, {Format::Png8Rgb}},
    {"four_planes_six_level_cmyk_tiff", "--quality 10", 4, "CMYK", 16, {Format::TiffCmyk}},
    {"six_planes_default_two_pages", "", 6, "CMYKcm", 16, {Format::Png16Rgba, Format::TiffCmyk}},
    {"six_planes_five_level_ppm16", "--media 29 --quality 15", 6, "CMYKcm", 16, {Format::Ppm16}},
    {"seven_planes_cmyk_pam_8_rows",
     "--media 26 --band-height 8 --feed-mode 2",
     7,
     "CMYKcmR",
     8,
     {Format::PamCmyk}},
    {"six_planes_mode_240_second_protocol",
     "--mode 240 --media 26 --protocol second --feed-mode 10",
     6,
     "CMYKcm",
     8,
     {Format::TiffRgb, Format::Png8Gray}},
    {"four_plane_override", "--four-plane", 4, "CMYK", 16, {Format::Png8Rgb}},
    {"four_planes_jpeg_rgb_and_adobe_cmyk",
     "--quality 10",
     4,
     "CMYK",
     16,
     {Format::JpegRgb, Format::JpegCmykAdobe}},
};

// Two separate comparisons follow the three commands: first the plane pictures that print and
// preview wrote to disk, then the decoded stream against planes rendered in this process. The
// first ties the commands to each other, the second ties the stream to the host code.
TEST_F(CliTest, PrintInspectPreviewRoundTripsEveryRepresentativeConfiguration) {
  // Fixed start, so each run sees the same pages; it grows with each image, so no two pages share
  // a seed.
  uint32_t seed = 1234;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> images;
    std::string imageArgs;
    for (const Format f : c.pages) {
      // The size is read before the image is added, so names end in -0, -1 and so on. Preview
      // numbers its later pictures from -2 with the same base name, so a third PNG page in a row
      // would be overwritten by preview before it is read again below.
      images.push_back(
          WriteImage(f, P(std::string(c.name) + "-" + std::to_string(images.size())), seed++));
      imageArgs += " '" + images.back() + "'";
    }
    const std::string prn = P(std::string(c.name) + ".prn");
    // Print and preview get folders of their own because they give a plane's picture the same file
    // name.
    const std::string printed = P(std::string(c.name) + "-printed");
    const std::string shown = P(std::string(c.name) + "-previewed");

    RunResult r = Cli(
        "print" + imageArgs + " -o '" + prn + "' --planes '" + printed + "' -q " + c.options, dir_);
    ASSERT_EQ(r.status, 0) << r.err;

    r = Cli("inspect '" + prn + "'", dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("colour set \"" + std::string(c.colorSet) + "\""), std::string::npos);
    EXPECT_NE(r.out.find("bands of " + std::to_string(c.bandHeight) + " rows"), std::string::npos);
    // The newline is part of the match: it keeps "1 page" from being found in a longer word, and
    // so checks the singular and the plural.
    EXPECT_NE(
        r.out.find(std::to_string(c.pages.size()) + (c.pages.size() == 1 ? " page\n" : " pages\n")),
        std::string::npos)
        << r.out;

    // Preview needs the job options that print had: the colour set in the stream is checked
    // against the layout they give, as the last row of the error table shows.
    r = Cli("preview '" + prn + "' -o '" + P(std::string(c.name) + ".png") + "' --planes '" +
                shown + "' --size 203x77 -q " + c.options,
            dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    // Pages after the first get their number before the extension, as in name-2.png.
    for (size_t page = 2; page <= c.pages.size(); ++page)
      EXPECT_TRUE(fs::exists(P(std::string(c.name) + "-" + std::to_string(page) + ".png")));

    // The pictures of the planes print sent equal those preview decoded.
    for (size_t page = 1; page <= c.pages.size(); ++page)
      for (int p = 0; p < c.planes; ++p) {
        // Files are found by the start of their name, which rfind with position 0 tests. The dash
        // added after the plane number ends that number, so "page1-plane1-" would not pick up a
        // plane 10.
        const std::string prefix = "page" + std::to_string(page) + "-plane" + std::to_string(p);
        std::string a, b;
        for (const auto &e : fs::directory_iterator(printed))
          if (e.path().filename().string().rfind(prefix + "-", 0) == 0)
            a = e.path().string();
        for (const auto &e : fs::directory_iterator(shown))
          if (e.path().filename().string().rfind(prefix + "-", 0) == 0)
            b = e.path().string();
        ASSERT_FALSE(a.empty()) << prefix;
        // Also catches a picture that preview did not write: b is then empty, its file name is
        // empty too, and differs from that of a.
        ASSERT_EQ(fs::path(a).filename(), fs::path(b).filename());
        engine::PageImage x, y;
        std::string error;
        ASSERT_TRUE(image::ReadImage(a, &x, &error)) << error;
        ASSERT_TRUE(image::ReadImage(b, &y, &error)) << error;
        EXPECT_EQ(x.width, y.width);
        EXPECT_EQ(x.height, y.height);
        // Compared inside EXPECT_TRUE so that a failure prints the plane's prefix rather than
        // sample values.
        EXPECT_TRUE(x.samples == y.samples) << prefix;
      }

    // And the stream holds exactly the planes the host renders of the files.
    engine::PlaneLayout layout;
    std::string error;
    ASSERT_TRUE(host::LayoutOf(OptionsOf(c.options), &layout, &error)) << error;
    ASSERT_EQ(layout.PlaneCount(), c.planes);
    // Has to outlive the call below, which reads these bytes through a span and not through a
    // copy.
    const std::string bytes = Slurp(prn);
    const stream::DecodedStream decoded = stream::DecodeStream(
        std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
        cli::DecoderLayoutOf(layout));
    ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
    // Guards the indexing below, where images and decoded.pages are walked with one index.
    ASSERT_EQ(decoded.pages.size(), c.pages.size());
    for (size_t page = 0; page < images.size(); ++page) {
      engine::PageImage image;
      // The reference is the file read back, not the generated page: JPEG is lossy, so the samples
      // print saw are not those the generator made.
      ASSERT_TRUE(image::ReadImage(images[page], &image, &error)) << error;
      const auto planes = engine::RenderPage(image, layout);
      std::string difference;
      EXPECT_TRUE(cli::SamePlanes(decoded.pages[page], planes, &difference)) << difference;
      // Holds only if each generated page leaves at least one whole band blank; keep that in mind
      // when changing the generator or the page size.
      EXPECT_GT(decoded.pages[page].skippedBands, 0) << "the blank bands were not skipped";
    }
  }
}

TEST_F(CliTest, DemoWritesStreamAndPreviewAndPassesItsCheck) {
  // For demo, -o names a folder, in which the stream and the picture get fixed names.
  const RunResult r = Cli("demo -q -o '" + P("demo") + "'", dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("equals the halftoned planes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("compression"), std::string::npos);
  // A low floor, not an expected size: it only tells a stream with real content from one that is
  // nearly empty.
  EXPECT_GT(fs::file_size(P("demo/demo.prn")), 1000u);
  engine::PageImage png;
  std::string error;
  ASSERT_TRUE(image::ReadImage(P("demo/demo.png"), &png, &error)) << error;
  // The preview picture is RGB although the stream holds ink planes.
  EXPECT_EQ(png.model, engine::ColorModel::Rgb);
}

// Names and codes of the contract choose the same job.
TEST_F(CliTest, MediaAndQualityNamesGiveTheSameStreamAsTheirCodes) {
  const std::string image = P("a.pgm");
  ASSERT_TRUE(WritePnm(image, GeneratedPage(40, 40, engine::ColorModel::Gray, 3)));
  const RunResult byName =
      Cli("print -q '" + image + "' --media media-29 --quality fast -o '" + P("n.prn") + "'", dir_);
  ASSERT_EQ(byName.status, 0) << byName.err;
  const RunResult byCode =
      Cli("print -q '" + image + "' --media 29 --quality 15 -o '" + P("c.prn") + "'", dir_);
  ASSERT_EQ(byCode.status, 0) << byCode.err;
  // Whole files are compared, so a name that chose a different media or quality code would show
  // wherever it alters the stream.
  EXPECT_EQ(Slurp(P("n.prn")), Slurp(P("c.prn")));
}

TEST_F(CliTest, ConfigsListsTheTableWithItsPlaneCounts) {
  const RunResult r = Cli("configs", dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  // 132 non-empty configurations: 8 of 1 plane, 48 of 4, 75 of 6, 1 of 7.
  EXPECT_NE(r.out.find("132 configurations."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CMYKcmR"), std::string::npos);
  EXPECT_NE(r.out.find("555555"), std::string::npos);
}

// A small valid stream to break: one 16-row page of the default job.
std::string ValidStream(CliTest &t, const std::string &dir) {
  const std::string image = dir + "/valid.png";
  // EXPECT rather than ASSERT here: a failing ASSERT does a plain return, which does not compile
  // in a function that returns a string. The caller asserts that the result is not empty instead.
  EXPECT_TRUE(WritePng8(image, GeneratedPage(60, 40, engine::ColorModel::Rgb, 99)));
  const RunResult r = Cli("print '" + image + "' -q -o '" + dir + "/valid.prn'", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  (void)t;
  return Slurp(dir + "/valid.prn");
}

// Offset of the first band block that carries rows.
size_t FirstFullBlock(const std::string &s) {
  // A block is ESC ( F, two length bytes, then that many bytes of rows. Blocks with both length
  // bytes zero carry no rows and are passed over. The bound i + 5 keeps s[i + 4] inside the
  // string; npos means no such block was found.
  for (size_t i = 0; i + 5 <= s.size(); ++i)
    if (s.compare(i, 3, "\x1b(F") == 0 && (s[i + 3] != 0 || s[i + 4] != 0))
      return i;
  return std::string::npos;
}

// Each case damages one thing in a stream or is a short stream of its own. Both commands that read
// streams must then refuse it in the same way.
TEST_F(CliTest, MalformedStreamsNameTheFaultOffsetAndFail) {
  const std::string good = ValidStream(*this, dir_.string());
  ASSERT_FALSE(good.empty());
  const size_t block = FirstFullBlock(good);
  ASSERT_NE(block, std::string::npos);
  // The low byte comes first: 13 00 is 19. The casts to uint8_t matter because char may be signed,
  // and a byte of 0x80 or more would otherwise spread ones over the upper bits.
  const size_t length = static_cast<uint8_t>(good[block + 3]) |
                        (static_cast<size_t>(static_cast<uint8_t>(good[block + 4])) << 8);

  struct Broken {
    const char *name;
    std::string bytes;
    // Matched as a substring of standard error, so it may leave out parts of the message that the
    // case does not settle.
    std::string expect; // a piece of the message
  };
  // The first case keeps the five header bytes and half the rows. With a length of 19 the cut
  // falls at block + 14 and the message must speak of 9 bytes left.
  std::vector<Broken> cases;
  // Cut inside a band block.
  cases.push_back({"truncated", good.substr(0, block + 5 + length / 2),
                   "truncated ESC ( F block at offset " + std::to_string(block) + ": length " +
                       std::to_string(length) + ", " + std::to_string(length / 2) + " bytes left"});
  // A band block whose length runs one byte short: its last row loses its
  // terminator.
  {
    std::string s = good;
    // Both bytes are rewritten because the subtraction can borrow from the high one: 256 is stored
    // as 00 01, and 255 as FF 00.
    s[block + 3] = static_cast<char>((length - 1) & 0xFF);
    s[block + 4] = static_cast<char>((length - 1) >> 8);
    // The offset expected is that of the block's ESC, not of the byte where its rows break off.
    cases.push_back({"bad_length", s, "at offset " + std::to_string(block)});
  }
  {
    std::string s = good;
    // 'Z' is the 0x5A of the message. The offset named is again where the command starts, two
    // bytes before the changed one.
    s[block + 2] = 'Z';
    cases.push_back(
        {"unknown_command", s, "unknown command 0x5A at offset " + std::to_string(block)});
  }
  // Seventeen rows in a band of sixteen.
  {
    // Puts a handmade block in place of the first full one and keeps the rest of the stream. Its
    // length 0x13 is 19: three bytes that end the first row with 0x80, then sixteen more 0x80,
    // each ending an empty row, which makes 17 rows. The explicit sizes are needed because the
    // literals contain zero bytes, at which a plain conversion to string would stop.
    std::string s = good.substr(0, block);
    s +=
        std::string("\x1b(F\x13\x00", 5) + std::string("\x00\x01\x80", 3) + std::string(16, '\x80');
    s += good.substr(block + 5 + length);
    cases.push_back({"rows_over_band_height", s, "holds 17 rows, band height is 16"});
  }
  // The first six bytes are the start of a proper stream, so the fault is at the 0xFF that follows
  // them, at offset 6.
  cases.push_back({"garbage", std::string("\x1b(I\x01\x00\x01\xff\xfe", 8), "at offset 6"});
  // Ends after ESC ( with no command letter, so the fault lies at the very start.
  cases.push_back({"empty_page_header", std::string("\x1b(", 2), "at offset 0"});

  for (const Broken &b : cases) {
    SCOPED_TRACE(b.name);
    const std::string path = P(std::string(b.name) + ".prn");
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the command runs.
    std::ofstream(path, std::ios::binary) << b.bytes;
    for (const std::string &cmd :
         {"inspect '" + path + "'", "preview '" + path + "' -o '" + P("x.png") + "'"}) {
      const RunResult r = Cli(cmd, dir_);
      EXPECT_EQ(r.status, 1) << cmd;
      EXPECT_NE(r.err.find(b.expect), std::string::npos) << r.err;
      // Checked apart from the expected piece because the one for too many rows does not contain
      // the offset.
      EXPECT_NE(r.err.find("offset"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST_F(CliTest, ErrorsAreOneLineWithNonZeroStatus) {
  const std::string image = P("a.png");
  ASSERT_TRUE(WritePng8(image, GeneratedPage(30, 20, engine::ColorModel::Rgb, 7)));
  // Named .png but holding plain text: the file must be refused for its content, whatever its
  // extension.
  ASSERT_TRUE(std::ofstream(P("not-an-image.png")) << "hello");
  // A stream of the default job, six planes, for the last row below, which previews it with
  // options that give four.
  ASSERT_EQ(Cli("print -q '" + image + "' -o '" + P("default.prn") + "'", dir_).status, 0);
  struct Bad {
    std::string args;
    // 2 is for a command line that is wrong in itself, 1 for a well-formed one that fails on its
    // files or its configuration. So --media 3, not a known code, gives 2, while --media 33, a
    // known code with no planes at the default quality, gives 1.
    int status;
    const char *expect;
  };
  // Each print row with -o names o.prn, so the single check after the loop covers them all. A row
  // that succeeds in writing that file would break it.
  const Bad cases[] = {
      {"print '" + P("missing.png") + "' -o '" + P("o.prn") + "'", 1, "cannot open"},
      {"print '" + P("not-an-image.png") + "' -o '" + P("o.prn") + "'", 1,
       "not a PNG, JPEG, PNM or TIFF"},
      {"print '" + image + "' --media 33 -o '" + P("o.prn") + "'", 1, "no plane configuration"},
      {"print '" + image + "' --mode 241 -o '" + P("o.prn") + "'", 2, "--mode must be 239 or 240"},
      {"print '" + image + "' --band-height 12", 2, "--band-height must be 8 or 16"},
      {"print '" + image + "' --bogus", 2, "unknown option --bogus"},
      {"print '" + image + "' --threads 4x", 2, "must be auto or a count"},
      {"print '" + image + "' --halftone dither", 2,
       "must be raster-diffusion, banded-diffusion, blue-noise or error-diffusion"},
      {"print -o '" + P("o.prn") + "'", 2, "no image given"},
      {"preview '" + P("o.prn") + "'", 2, "needs -o"},
      {"frobnicate", 2, "unknown command"},
      {"help frobnicate", 2, "unknown command 'frobnicate'"},
      {"print '" + image + "' --media 3 -o '" + P("o.prn") + "'", 2,
       "--media must be one of plain (0), "},
      {"print '" + image + "' --quality 7 -o '" + P("o.prn") + "'", 2,
       "--quality must be one of photo (0), fine (5), normal (10), fast (15), draft (20)"},
      {"print '" + image + "' -o '" + P("o.prn") + "' -o '" + P("p.prn") + "'", 2,
       "option -o given twice"},
      {"print '" + image + "' --media plain --media=plain -o '" + P("o.prn") + "'", 2,
       "option --media given twice"},
      {"preview '" + P("default.prn") + "' -o '" + P("x.png") + "' --quality 15", 1,
       "is \"CMYKcm\", the job options give 4 planes (CMYK)"},
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.args);
    const RunResult r = Cli(b.args, dir_);
    EXPECT_EQ(r.status, b.status) << r.err;
    EXPECT_NE(r.err.find(b.expect), std::string::npos) << r.err;
    // Exactly one newline: neither a usage text nor a second message may follow the error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // A failed print leaves no partial stream behind.
  EXPECT_FALSE(fs::exists(P("o.prn")));
}

// The stream depends on the halftone method, never on the threads.
TEST_F(CliTest, PrintGivesTheSameStreamOnAnyThreads) {
  const std::string image = P("a.png");
  ASSERT_TRUE(WritePng8(image, GeneratedPage(300, 150, engine::ColorModel::Rgb, 11)));
  for (const char *halftone :
       {"raster-diffusion", "banded-diffusion", "blue-noise", "error-diffusion"}) {
    // Starts empty for each halftone method, since different methods may give different streams;
    // only runs of one method are compared.
    std::string first;
    for (const char *threads : {"1", "2", "7", "auto"}) {
      SCOPED_TRACE(std::string(halftone) + ", threads " + threads);
      const RunResult r = Cli("print -q '" + image + "' --halftone " + halftone + " --threads " +
                                  threads + " -o '" + P("t.prn") + "'",
                              dir_);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string stream = Slurp(P("t.prn"));
      // The run with one thread sets the reference, and the runs with 2, 7 and auto are held
      // against it.
      if (first.empty())
        first = stream;
      EXPECT_TRUE(stream == first);
    }
  }
}

TEST_F(CliTest, PrintWritesToStandardOutputWhenItIsNotATerminal) {
  const std::string image = P("a.pgm");
  ASSERT_TRUE(WritePnm(image, GeneratedPage(40, 40, engine::ColorModel::Gray, 3)));
  // With no -o the stream goes to standard output, which is captured here and so is not a
  // terminal.
  const RunResult piped = Cli("print -q '" + image + "'", dir_);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const RunResult filed = Cli("print -q '" + image + "' -o '" + P("a.prn") + "'", dir_);
  ASSERT_EQ(filed.status, 0) << filed.err;
  EXPECT_EQ(piped.out, Slurp(P("a.prn")));
  // The stream must begin at the first byte, with no text before it. The size 6 is given because
  // the fifth byte is zero.
  EXPECT_EQ(piped.out.compare(0, 6, std::string("\x1b(I\x01\x00\x01", 6)), 0);
}

// Standard output a terminal: util-linux script gives the command one.
TEST_F(CliTest, RefusesToWriteBinaryToATerminal) {
  // A status other than 0 means the shell found no such program. The test is then skipped, not
  // failed.
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) is not installed";
  const std::string image = P("a.pgm");
  ASSERT_TRUE(WritePnm(image, GeneratedPage(40, 40, engine::ColorModel::Gray, 3)));
  // script runs the command on a pseudo-terminal. -c takes the command as one string, hence single
  // quotes inside double ones; -e passes on the command's exit status, without which the check for
  // 2 would mean nothing; /dev/null takes the typescript. What the terminal showed arrives on
  // script's own standard output, and so in tty.txt.
  const std::string cmd = "script -qec \"'" + std::string(INKBAND_CLI_PATH) + "' print '" + image +
                          "'\" /dev/null >'" + P("tty.txt") + "' 2>&1 </dev/null";
  const int raw = std::system(cmd.c_str());
  // std::system returns a wait status, not an exit code, so it has to be taken apart first.
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << raw;
  // The absence of ESC checked below rules out progress lines as well as printer data, since those
  // start with an ESC sequence: the refusal has to come before either.
  const std::string shown = Slurp(P("tty.txt"));
  EXPECT_NE(shown.find("refusing to write binary printer data to a terminal"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "printer data reached the terminal";
}

// Standard input a terminal: no image can come from there.
TEST_F(CliTest, RefusesToReadAnImageFromATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) is not installed";
  // The pseudo-terminal is the command's standard input, even though script's own is /dev/null. -o
  // is given so that standard output cannot be the reason for the refusal.
  const std::string cmd = "script -qec \"'" + std::string(INKBAND_CLI_PATH) + "' print - -o '" +
                          P("x.prn") + "'\" /dev/null >'" + P("tty.txt") + "' 2>&1 </dev/null";
  const int raw = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << raw;
  const std::string shown = Slurp(P("tty.txt"));
  EXPECT_NE(shown.find("refusing to read an image from a terminal"), std::string::npos) << shown;
  EXPECT_FALSE(fs::exists(P("x.prn")));
}

// Progress goes to standard error on a terminal only: each phase of a print
// and a preview shows, and the same commands piped say nothing.
TEST_F(CliTest, ProgressShowsEachPhaseOnATerminalOnly) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) is not installed";
  const std::string image = P("tall.pgm");
  ASSERT_TRUE(WritePnm(image, GeneratedPage(300, 3000, engine::ColorModel::Gray, 5)));
  const std::string cli = "'" + std::string(INKBAND_CLI_PATH) + "'";
  struct Case {
    std::string args;
    std::vector<const char *> shown;
  };
  // The order matters: preview reads the tall.prn that print has just written. Each text is
  // searched for on its own, so their order on the screen is not checked. The first of each row
  // starts with a carriage return and ESC [K, which clears the line before it is written again.
  const std::vector<Case> cases = {
      {"print '" + image + "' -o '" + P("tall.prn") + "'",
       {"\r\x1b[Kpage 1", "page 1: line 3000/3000", "ending the job", "printed 1 page"}},
      {"preview '" + P("tall.prn") + "' -o '" + P("tall.png") + "'",
       {"\r\x1b[Kdecoding", "page 1/1: line 3000/3000", "wrote 1 page"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const std::string cmd = "script -qec \"" + cli + " " + c.args + "\" /dev/null >'" +
                            P("tty.txt") + "' 2>&1 </dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
    const std::string shown = Slurp(P("tty.txt"));
    for (const char *text : c.shown)
      EXPECT_NE(shown.find(text), std::string::npos) << "no '" << text << "' in " << shown;
    // The same arguments without a terminal, and without -q: silence must come from standard error
    // not being a terminal.
    const RunResult piped = Cli(c.args, dir_);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
  }
}

TEST_F(CliTest, EverySubcommandHasHelp) {
  for (const char *c : {"print", "configs", "inspect", "preview", "demo"}) {
    const RunResult r = Cli(std::string(c) + " --help", dir_);
    EXPECT_EQ(r.status, 0) << c;
    EXPECT_NE(r.out.find("usage: inkband " + std::string(c)), std::string::npos) << r.out;
  }
  const RunResult r = Cli("print --help", dir_);
  // The line break is part of the match, so wrapping this help text differently fails the test.
  EXPECT_NE(r.out.find("Without --icc this is a simple reference rendering,\nnot colour-managed"),
            std::string::npos)
      << r.out;
  // 'help COMMAND' is the command's own help, not the overview.
  EXPECT_EQ(Cli("help print", dir_).out, r.out);
  EXPECT_EQ(Cli("help preview", dir_).out, Cli("preview --help", dir_).out);
  // Without a command name, help must print something other than the help of print.
  EXPECT_NE(Cli("help", dir_).out, r.out);
}

} // namespace
} // namespace inkband::testing

namespace inkband::testing {
namespace {

// Runs the command through the shell with the given standard input (a
// redirection or the tail of a pipe: "<FILE", "cat FILE |").
RunResult CliFed(const std::string &feed, const std::string &args, const fs::path &dir) {
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string cli = std::string("'") + INKBAND_CLI_PATH + "' " + args;
  // A redirection has to follow the command, a pipe has to come before it: "<'a.png'" gives
  // "inkband ... <'a.png'", and "cat 'a.png' |" gives "cat 'a.png' | inkband ...". In both forms
  // the output redirections at the end belong to inkband.
  const std::string cmd = (feed.rfind('<', 0) == 0 ? cli + " " + feed : feed + " " + cli) + " >'" +
                          out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  RunResult r;
  // For a pipe the shell returns the status of the last command, which is inkband. Death by a
  // signal is reported as 128 plus its number, as shells do.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  // The two files are reused by the next call in the same folder, so their content is taken into
  // the result at once.
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// An image on standard input, redirected from its file or piped, prints as
// the file itself does, byte for byte; multi-page files with every page.
TEST_F(CliTest, AnImageOnStandardInputPrintsAsItsFile) {
  using engine::ColorModel;
  ASSERT_TRUE(WritePng8(P("a.png"), GeneratedPage(203, 77, ColorModel::Rgb, 21)));
  ASSERT_TRUE(WritePng16Rgba(P("b.png"), GeneratedPage(90, 60, ColorModel::Rgb, 22)));
  ASSERT_TRUE(WritePnm(P("c.ppm"), GeneratedPage(120, 50, ColorModel::Rgb, 23), true));
  ASSERT_TRUE(WritePnm(P("d.pam"), GeneratedPage(64, 64, ColorModel::Cmyk, 24)));
  ASSERT_TRUE(WriteTiffFile(P("e.tif"), GeneratedPage(100, 40, ColorModel::Cmyk, 25)));
  ASSERT_TRUE(WriteMultiPageTiff(P("f.tif"), {GeneratedPage(50, 40, ColorModel::Rgb, 26),
                                              GeneratedPage(70, 30, ColorModel::Gray, 27)}));
  ASSERT_TRUE(WritePnm(P("g1.pgm"), GeneratedPage(40, 30, ColorModel::Gray, 28)));
  // Two netpbm images one after the other, the second in colour and deeper than the first, make a
  // file of two pages. c.ppm must have been written by now.
  std::ofstream(P("g.pgm"), std::ios::binary) << Slurp(P("g1.pgm")) << Slurp(P("c.ppm"));
  struct Case {
    const char *file;
    // Pages the file prints as: one for a single image, two for the two-page TIFF and the joined
    // file.
    int pages;
  };
  for (const Case c : {Case{"a.png", 1}, Case{"b.png", 1}, Case{"c.ppm", 1}, Case{"d.pam", 1},
                       Case{"e.tif", 1}, Case{"f.tif", 2}, Case{"g.pgm", 2}}) {
    SCOPED_TRACE(c.file);
    const std::string file = "'" + P(c.file) + "'";
    const RunResult direct = Cli("print -q " + file + " --media 26", dir_);
    ASSERT_EQ(direct.status, 0) << direct.err;
    // A redirected file can be sought in, a pipe cannot, so the two feeds ask different things of
    // the reader.
    for (const std::string &feed : {"<" + file, "cat " + file + " |"}) {
      SCOPED_TRACE(feed);
      const RunResult fed = CliFed(feed, "print -q - --media 26", dir_);
      ASSERT_EQ(fed.status, 0) << fed.err;
      EXPECT_TRUE(fed.out == direct.out) << "the stream differs from the file's";
    }
    // Among other images, standard input is one page (or more) in its place.
    const RunResult among = CliFed(
        "<" + file,
        "print -q '" + P("a.png") + "' - '" + P("a.png") + "' -o '" + P("among.prn") + "'", dir_);
    ASSERT_EQ(among.status, 0) << among.err;
    const RunResult listing = Cli("inspect --summary '" + P("among.prn") + "'", dir_);
    // a.png is printed before and after standard input, hence the 2: f.tif with its two pages
    // gives 4 in all.
    EXPECT_NE(listing.out.find(std::to_string(c.pages + 2) + " pages"), std::string::npos)
        << listing.out;
  }
}

// Several netpbm images in one file (PGM, PPM, PAM, PBM one after the
// other, with white space between) print one page each, each page exactly
// the planes the host renders of its image.
TEST_F(CliTest, EachImageOfAConcatenatedPnmFileIsAPage) {
  using engine::ColorModel;
  // Sizes and colour models differ from image to image, so a page decoded with its neighbour's
  // header would not match.
  const std::vector<engine::PageImage> images = {
      GeneratedPage(60, 40, ColorModel::Gray, 31), GeneratedPage(80, 50, ColorModel::Rgb, 32),
      GeneratedPage(50, 70, ColorModel::Cmyk, 33), GeneratedPage(33, 45, ColorModel::Gray, 34)};
  std::string joined;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string part = P("part" + std::to_string(i));
    // The last image goes out as PBM, the others in the form WritePnm chooses for their colour
    // model. The parts have no extension, so they are recognised by content.
    ASSERT_TRUE(i == 3 ? WritePbm(part, images[i]) : WritePnm(part, images[i]));
    // White space is put after the second image only; the other images follow each other directly,
    // so both ways of joining are covered.
    joined += Slurp(part) + (i == 1 ? "\n \n" : "");
  }
  // The newline at the end must not count as the start of a fifth image; the page count below
  // would show it.
  std::ofstream(P("joined.pnm"), std::ios::binary) << joined << "\n";
  const RunResult r = Cli("print -q '" + P("joined.pnm") + "' -o '" + P("joined.prn") + "'", dir_);
  ASSERT_EQ(r.status, 0) << r.err;

  engine::PlaneLayout layout;
  std::string error;
  // Default options, because the print above was given none that alter the job.
  ASSERT_TRUE(host::LayoutOf(host::JobOptions{}, &layout, &error)) << error;
  const std::string bytes = Slurp(P("joined.prn"));
  const stream::DecodedStream decoded =
      stream::DecodeStream(std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
                           cli::DecoderLayoutOf(layout));
  ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
  ASSERT_EQ(decoded.pages.size(), images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    engine::PageImage page;
    // The part is read back from its file, since PBM keeps one bit per pixel and the grey page it
    // came from would render differently.
    ASSERT_TRUE(image::ReadImage(P("part" + std::to_string(i)), &page, &error)) << error;
    std::string difference;
    EXPECT_TRUE(cli::SamePlanes(decoded.pages[i], engine::RenderPage(page, layout), &difference))
        << difference;
  }
}

} // namespace
} // namespace inkband::testing

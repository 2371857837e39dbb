// The inkband command with colour management: a page printed through an ICC
// profile decodes to the planes the host renders through the same profile
// (embedded profiles included), the preview shows the soft proof, and every
// bad profile is refused with one line before anything is written.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/colour_options.h"
#include "cli/plane_check.h"
#include "cli_run.h"
#include "engine/colour_management.h"
#include "engine/ink_preview.h"
#include "engine/plane_render.h"
#include "engine/render_settings.h"
#include "host/job_options.h"
#include "image/image_read.h"
#include "stream/stream_parser.h"
#include "support/jpeg_writer.h"
#include "support/scratch_folder.h"
#include "support/six_colour_profile.h"
#include "test_images.h"

namespace inkband::testing {
namespace {

namespace fs = std::filesystem;

// The tests here drive the built command on generated pages and judge it by its output. A page
// file goes through Cli to a stream, Decode turns the stream back into planes, and HostPlanes
// computes the expected planes in this process from the same image, profile and intent;
// cli::SamePlanes compares the two. Files made by a test are named through P() in its scratch
// folder, while the ICC profiles are read from fixed system paths, so they must be installed. The
// job options given to Decode must describe the same job as the command's option string, because
// the layout is taken from them.
const std::string kDefaultCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
// An RGB profile, used both as a profile embedded in page files and as an explicit --input-icc.
// Its colour space is not sRGB, so equal pixel values stand for other colours under it.
const std::string kAdobeRgb = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

// Binds the fixture's scratch folder to the free Cli function, so that a test passes only the
// argument string.
class CliColourTest : public ScratchFolderTest {
protected:
  // The qualified name is needed: inside the class a plain Cli names this one-argument member,
  // which hides the free function.
  RunResult Cli(const std::string &args) { return testing::Cli(args, dir_); }
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, which
// WritePngWithProfile takes to mean no profile.
std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// An 8-bit RGB PNG of the page, with the profile embedded when given.
void WritePngWithProfile(const std::string &path, const engine::PageImage &page,
                         const std::vector<uint8_t> &profile) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  // A fatal assertion leaves only the function it stands in and needs a void return type, so a
  // caller carries on after a failure here.
  ASSERT_TRUE(f);
  // With null handlers libpng's own error handling applies, and as no setjmp is made here, a
  // libpng error ends the process instead of returning.
  png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(w);
  png_init_io(w, f);
  png_set_IHDR(w, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The profile has to be set before png_write_info, which writes the chunks that come ahead of
  // the pixel data.
  if (!profile.empty())
    png_set_iCCP(w, info, "embedded", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                 static_cast<png_uint_32>(profile.size()));
  png_write_info(w, info);
  for (int y = 0; y < page.height; ++y)
    png_write_row(w, page.Row(y));
  png_write_end(w, info);
  png_destroy_write_struct(&w, &info);
  std::fclose(f);
}

// The same with the profile's bytes put into an iCCP chunk as they are: the
// PNG writer checks a profile and refuses to embed a bad one.
void WritePngWithRawProfile(const std::string &path, const engine::PageImage &page,
                            const std::vector<uint8_t> &profile) {
  // Starts from a valid PNG without a profile and splices the chunk into its bytes, so libpng
  // never sees the profile while writing.
  WritePngWithProfile(path, page, {});
  std::string png = Slurp(path);
  // packedSize goes in as the room available, the worst case from compressBound, and comes back
  // from compress as the length really used. Only that many bytes are copied into the chunk below.
  uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
  std::vector<Bytef> packed(packedSize);
  ASSERT_EQ(
      compress(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size())),
      Z_OK);
  // The chunk's type followed by its data: the profile name "raw", the zero byte that ends the
  // name, a zero for the compression method (deflate), and the zlib stream. The zeros are appended
  // as single characters because a string literal would stop at the first one.
  std::string body = std::string("iCCP") + "raw" + '\0' + '\0' +
                     std::string(packed.begin(), packed.begin() + static_cast<long>(packedSize));
  // PNG stores its integers with the most significant byte first, whatever the byte order of the
  // machine.
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // A PNG chunk's CRC covers the type and the data but not the length field, so it is taken over
  // the whole of body.
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
  // The sum is 33: 8 bytes of signature, then IHDR's length, type, 13 data bytes and CRC. An iCCP
  // chunk must stand before the palette and the pixel data, and directly after IHDR satisfies
  // that.
  const size_t afterHeader = 8 + 4 + 4 + 13 + 4; // signature, IHDR
  // The length field counts the data alone, hence the 4 type bytes are taken off. For 104 bytes of
  // body it holds 100.
  png.insert(afterHeader, be32(static_cast<uint32_t>(body.size() - 4)) + body + be32(crc));
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // command reads it.
  std::ofstream(path, std::ios::binary) << png;
}

// A decoded stream together with the layout it was decoded by, since the expected planes have to
// be rendered for that same layout.
struct Decoded {
  engine::PlaneLayout layout;
  stream::DecodedStream stream;
};

// Parses the stream file by the layout that the options give. Failures are recorded without
// stopping, as a function that returns a value cannot use the fatal assertions, so callers check
// the number of pages before they index the first.
Decoded Decode(const std::string &prn, const host::JobOptions &options) {
  Decoded d;
  std::string error;
  EXPECT_TRUE(host::LayoutOf(options, &d.layout, &error)) << error;
  const std::string bytes = Slurp(prn);
  d.stream = stream::DecodeStream(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                  cli::DecoderLayoutOf(d.layout));
  EXPECT_FALSE(d.stream.fault);
  return d;
}

// What the host renders for the image through the profile and intent.
std::vector<engine::PlaneRaster> HostPlanes(const std::string &image, const std::string &profile,
                                            engine::RenderingIntent intent,
                                            const engine::PlaneLayout &layout) {
  engine::ColourOptions options;
  options.outputProfile = profile;
  options.intent = intent;
  std::unique_ptr<engine::ColourJob> job;
  std::string error;
  EXPECT_TRUE(cli::OpenColourJob(options, layout, &job, &error)) << error;
  engine::PageImage page;
  EXPECT_TRUE(image::ReadImage(image, &page, &error)) << error;
  // ColourManagePage changes the page in place. The test of job keeps a failed OpenColourJob from
  // becoming a null dereference, since the expectation above does not return.
  EXPECT_TRUE(job && cli::ColourManagePage(*job, image, &page, &error)) << error;
  return engine::RenderPage(page, layout);
}

// Each case prints one image file and compares the decoded page twice: it must equal the planes
// rendered through the profile and must differ from those rendered without one. The second check
// keeps a command that ignores --icc from passing.
TEST_F(CliColourTest, PrintedThroughAProfileDecodesToTheHostsPlanes) {
  const engine::PageImage page = GeneratedPage(160, 96, engine::ColorModel::Rgb, 1234);
  WritePngWithProfile(P("page.png"), page, {});
  WritePngWithProfile(P("adobe.png"), page, FileBytes(kAdobeRgb));
  ASSERT_TRUE(WriteJpeg(P("page.jpg"), page));
  ASSERT_TRUE(WriteJpeg(P("adobe.jpg"), page, {.app2 = IccChunks(FileBytes(kAdobeRgb))}));
  // One print job described twice: options is the text for the command line, job the same choice
  // for Decode, and intent the one that HostPlanes should use. The three have to be changed
  // together.
  struct Case {
    const char *image;
    const char *options;
    engine::RenderingIntent intent;
    host::JobOptions job;
  };
  host::JobOptions sixPlanes; // media 0, quality 0: CMYKcm
  host::JobOptions fourPlanes;
  // The counterpart of --quality 10 in the cases below.
  fourPlanes.qualityCode = 10;
  // The second case names no intent and expects Perceptual, so it also pins the command's default.
  // The two adobe files hold the same page with the same embedded profile, once as PNG and once as
  // JPEG.
  const Case cases[] = {
      {"page.png", "--intent relative", engine::RenderingIntent::Relative, sixPlanes},
      {"page.png", "--quality 10", engine::RenderingIntent::Perceptual, fourPlanes},
      {"page.png", "--intent relative-no-bpc --quality 10", engine::RenderingIntent::RelativeNoBpc,
       fourPlanes},
      {"adobe.png", "--intent saturation", engine::RenderingIntent::Saturation, sixPlanes},
      {"adobe.jpg", "--intent saturation", engine::RenderingIntent::Saturation, sixPlanes},
  };
  std::vector<engine::PlaneRaster> first;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + c.options);
    const RunResult r = Cli("print '" + P(c.image) + "' -q -o '" + P("out.prn") + "' --icc '" +
                            kDefaultCmyk + "' " + c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = Decode(P("out.prn"), c.job);
    ASSERT_EQ(d.stream.pages.size(), 1u);
    const auto planes = HostPlanes(P(c.image), kDefaultCmyk, c.intent, d.layout);
    std::string difference;
    EXPECT_TRUE(cli::SamePlanes(d.stream.pages[0], planes, &difference)) << difference;
    // The profile changes what is printed: not the built-in separation.
    engine::PageImage plain;
    std::string error;
    // Read afresh and not colour managed, this page gives the planes of the built-in separation.
    ASSERT_TRUE(image::ReadImage(P(c.image), &plain, &error));
    EXPECT_FALSE(
        cli::SamePlanes(d.stream.pages[0], engine::RenderPage(plain, d.layout), &difference));
    if (first.empty())
      first = planes;
  }
  // The embedded profile is used: the same pixels print otherwise.
  engine::PlaneLayout layout;
  std::string error;
  ASSERT_TRUE(host::LayoutOf(sixPlanes, &layout, &error));
  // Both renderings share pixels, output profile, intent and layout, so a difference can come only
  // from the profile embedded in the second file.
  const auto srgb =
      HostPlanes(P("page.png"), kDefaultCmyk, engine::RenderingIntent::Saturation, layout);
  const auto adobe =
      HostPlanes(P("adobe.png"), kDefaultCmyk, engine::RenderingIntent::Saturation, layout);
  // Comparing the first plane is enough, as one differing plane shows that the embedded profile
  // took effect.
  EXPECT_NE(srgb[0].bytes, adobe[0].bytes);
  // A JPEG's profile too.
  EXPECT_NE(
      HostPlanes(P("page.jpg"), kDefaultCmyk, engine::RenderingIntent::Saturation, layout)[0].bytes,
      HostPlanes(P("adobe.jpg"), kDefaultCmyk, engine::RenderingIntent::Saturation, layout)[0]
          .bytes);
}

// Colour is converted on the job's threads, a band at a time beside the
// reading: the stream is the same on 1, 2 and N threads, from the file and
// from standard input, with either kind of profile and without one, under
// the default halftone and the mask (where conversion and rendering share a
// task); with a profile it decodes to the planes the host renders.
TEST_F(CliColourTest, PrintThroughAProfileGivesTheSameStreamOnAnyThreads) {
  // Nine combinations, three choices of profile by three halftones, are each printed once on one
  // thread as the reference and five more times with other thread counts or input sources: 54
  // prints in all.
  const std::string six = P("six.icc");
  ASSERT_TRUE(WriteSixColourProfile(kDefaultCmyk, six));
  // Several bands of rows, taller than a page band of the diffusion.
  const engine::PageImage page = GeneratedPage(230, 300, engine::ColorModel::Rgb, 2024);
  WritePngWithProfile(P("photo.png"), page, {});
  host::JobOptions options; // CMYKcm
  engine::PlaneLayout layout;
  std::string error;
  ASSERT_TRUE(host::LayoutOf(options, &layout, &error)) << error;
  // Runs the command through the shell directly because the image may have to arrive on standard
  // input. No -o is given, so the stream goes to standard output and is redirected; each run
  // overwrites out.prn and its bytes are returned.
  auto run = [&](const std::string &args, bool fromStandardInput) {
    const std::string image = P("photo.png");
    std::string cmd = std::string("'") + INKBAND_CLI_PATH + "' print -q ";
    cmd += fromStandardInput ? std::string("-") : "'" + image + "'";
    cmd += " " + args + " >'" + P("out.prn") + "' 2>'" + P("stderr.txt") + "' <";
    cmd += fromStandardInput ? "'" + image + "'" : std::string("/dev/null");
    const int raw = std::system(cmd.c_str());
    // std::system returns a wait status, so the exit code must be unpacked, and a command ended by
    // a signal must not count as success.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(P("stderr.txt"));
    return Slurp(P("out.prn"));
  };
  // The empty string stands for printing without a profile, in which case no --icc is added.
  for (const std::string &profile : {std::string(), kDefaultCmyk, six})
    for (const char *halftone : {"raster-diffusion", "banded-diffusion", "blue-noise"}) {
      std::string args = "--halftone ";
      args += halftone;
      if (!profile.empty())
        args += " --icc '" + profile + "'";
      const std::string first = run(args + " --threads 1", false);
      // Without this check, runs that all wrote nothing would compare equal and pass.
      ASSERT_FALSE(first.empty());
      const struct {
        const char *threads;
        bool fromStandardInput;
      } runs[] = {{"2", false}, {"5", false}, {"auto", false}, {"1", true}, {"auto", true}};
      for (const auto &r : runs) {
        SCOPED_TRACE(args + ", threads " + r.threads +
                     (r.fromStandardInput ? ", standard input" : ""));
        // The comparison is made inside EXPECT_TRUE so that a failure prints the short message and
        // not two binary streams.
        EXPECT_TRUE(run(args + " --threads " + r.threads, r.fromStandardInput) == first)
            << "the stream differs from one thread's";
      }
      // The host renders with the default halftone.
      if (profile.empty() ||
          halftone != std::string(engine::HalftoneMethodName(engine::RenderSettings{}.method)))
        continue;
      SCOPED_TRACE(profile);
      // Decode takes a path, and out.prn has been overwritten by the later runs, so the reference
      // stream gets a file of its own.
      std::ofstream(P("first.prn"), std::ios::binary) << first;
      const Decoded d = Decode(P("first.prn"), options);
      ASSERT_EQ(d.stream.pages.size(), 1u);
      std::string difference;
      // The runs pass no --intent, so the expected planes use Perceptual, the default.
      EXPECT_TRUE(cli::SamePlanes(
          d.stream.pages[0],
          HostPlanes(P("photo.png"), profile, engine::RenderingIntent::Perceptual, layout),
          &difference))
          << difference;
    }
}

// A six-colour profile (C M Y K c m) on planes with light inks: its six
// channels go to the planes as they are (red derived as always), the stream
// decodes to what the host renders through it, and its light inks are its
// own, not the built-in split of a CMYK profile's cyan and magenta.
TEST_F(CliColourTest, SixColourProfilePrintsItsOwnLightInks) {
  const std::string six = P("six.icc");
  ASSERT_TRUE(WriteSixColourProfile(kDefaultCmyk, six));
  const engine::PageImage page = GeneratedPage(160, 96, engine::ColorModel::Rgb, 4321);
  WritePngWithProfile(P("page.png"), page, {});
  host::JobOptions sixPlanes;   // media 0, quality 0: CMYKcm
  host::JobOptions sevenPlanes; // CMYKcmR
  // The counterpart of --media 26 in the last case, whose layout adds a red plane to the six inks.
  sevenPlanes.mediaCode = 26;
  struct Case {
    const char *options;
    engine::RenderingIntent intent;
    host::JobOptions job;
    const char *inks;
  };
  const Case cases[] = {
      {"", engine::RenderingIntent::Perceptual, sixPlanes, "CMYKcm"},
      {"--intent relative", engine::RenderingIntent::Relative, sixPlanes, "CMYKcm"},
      {"--media 26 --intent saturation", engine::RenderingIntent::Saturation, sevenPlanes,
       "CMYKcmR"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    const RunResult r = Cli("print '" + P("page.png") + "' -q -o '" + P("out.prn") + "' --icc '" +
                            six + "' " + c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = Decode(P("out.prn"), c.job);
    // Confirms that the job options really give the inks that the case is about before any planes
    // are compared.
    ASSERT_EQ(d.layout.Inks(), c.inks);
    ASSERT_EQ(d.stream.pages.size(), 1u);
    std::string difference;
    EXPECT_TRUE(cli::SamePlanes(d.stream.pages[0],
                                HostPlanes(P("page.png"), six, c.intent, d.layout), &difference))
        << difference;
    // The same page through the CMYK profile must give other planes; otherwise the match above
    // would not show that the profile's own light channels were used.
    EXPECT_FALSE(cli::SamePlanes(d.stream.pages[0],
                                 HostPlanes(P("page.png"), kDefaultCmyk, c.intent, d.layout),
                                 &difference));
    // The host's page holds the profile's six channels.
    engine::ColourOptions options;
    // HostPlanes returns only the finished planes, so its steps are repeated here to look at the
    // page between colour conversion and rendering.
    options.outputProfile = six;
    options.intent = c.intent;
    std::unique_ptr<engine::ColourJob> job;
    std::string error;
    ASSERT_TRUE(cli::OpenColourJob(options, d.layout, &job, &error)) << error;
    engine::PageImage inks;
    ASSERT_TRUE(image::ReadImage(P("page.png"), &inks, &error)) << error;
    ASSERT_TRUE(cli::ColourManagePage(*job, P("page.png"), &inks, &error)) << error;
    EXPECT_EQ(inks.model, engine::ColorModel::CmykLight);
  }
}

// Prints through the six-colour profile, previews that one stream through it and through the CMYK
// profile, and compares the first preview with a proof computed here from the decoded planes.
TEST_F(CliColourTest, SixColourProfilePreviewAndDemoShowItsSoftProof) {
  const std::string six = P("six.icc");
  ASSERT_TRUE(WriteSixColourProfile(kDefaultCmyk, six));
  const engine::PageImage page = GeneratedPage(120, 80, engine::ColorModel::Rgb, 99);
  WritePngWithProfile(P("page.png"), page, {});
  ASSERT_EQ(
      Cli("print '" + P("page.png") + "' -q -o '" + P("out.prn") + "' --icc '" + six + "'").status,
      0);
  const RunResult proof =
      Cli("preview '" + P("out.prn") + "' -q -o '" + P("proof.png") + "' --icc '" + six + "'");
  ASSERT_EQ(proof.status, 0) << proof.err;
  const RunResult cmykProof = Cli("preview '" + P("out.prn") + "' -q -o '" + P("cmyk.png") +
                                  "' --icc '" + kDefaultCmyk + "'");
  ASSERT_EQ(cmykProof.status, 0) << cmykProof.err;

  // The print above had no job options, so default JobOptions give the matching layout.
  const Decoded d = Decode(P("out.prn"), host::JobOptions{});
  int w = 0, h = 0;
  // The extent is taken from the decoded page itself and then used to rebuild planes in the form
  // that ProofPlanes accepts.
  cli::DecodedExtent(d.stream.pages[0], d.layout.bitsPerPixel, &w, &h);
  const auto planes = cli::PlanesFromDecoded(d.stream.pages[0], d.layout, w, h);
  engine::ColourOptions options;
  options.outputProfile = six;
  std::string error;
  auto job = engine::ColourJob::Open(options, engine::DeviceInksOf(d.layout), &error);
  ASSERT_TRUE(job) << error;
  // Opening with the layout's inks must select the six-channel device model, or the expected proof
  // below would not be one of the light inks.
  ASSERT_EQ(job->DeviceModel(), engine::ColorModel::CmykLight);
  engine::PageImage expected, shown, throughCmyk;
  ASSERT_TRUE(job->ProofPlanes(planes, &expected, &error)) << error;
  ASSERT_TRUE(image::ReadImage(P("proof.png"), &shown, &error)) << error;
  // PNG is lossless, so the preview can be held to the exact samples.
  EXPECT_EQ(shown.samples, expected.samples);
  // The light inks show through the profile's own table, not a CMYK one's.
  ASSERT_TRUE(image::ReadImage(P("cmyk.png"), &throughCmyk, &error)) << error;
  // Both previews come from the same stream, so only the profile can make them differ.
  EXPECT_NE(throughCmyk.samples, shown.samples);

  const RunResult demo = Cli("demo -q -o '" + P("demo") + "' --icc '" + six + "'");
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_TRUE(fs::exists(P("demo/demo.png")));
}

// CMYK pages are the printer's inks as they are, unless an input profile of
// CMYK is given; an RGB input profile leaves them alone.
TEST_F(CliColourTest, CmykPagesGoThroughOnlyACmykInputProfile) {
  const engine::PageImage page = GeneratedPage(128, 64, engine::ColorModel::Cmyk, 77);
  ASSERT_TRUE(WriteTiffFile(P("cmyk.tif"), page));
  const std::string psCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
  host::JobOptions options;
  engine::PlaneLayout layout;
  std::string error;
  ASSERT_TRUE(host::LayoutOf(options, &layout, &error)) << error;
  engine::PageImage read;
  ASSERT_TRUE(image::ReadImage(P("cmyk.tif"), &read, &error)) << error;
  // A copy is converted because ColourManagePage works in place, and the unconverted page is still
  // needed as the expected result of two cases.
  engine::PageImage converted = read;
  engine::ColourOptions colour;
  colour.outputProfile = kDefaultCmyk;
  colour.inputProfile = psCmyk;
  auto job = engine::ColourJob::Open(colour, engine::DeviceInksOf(layout), &error);
  ASSERT_TRUE(job) << error;
  ASSERT_TRUE(cli::ColourManagePage(*job, P("cmyk.tif"), &converted, &error)) << error;
  // If the conversion changed nothing, the cases below could not tell a converted page from an
  // untouched one.
  ASSERT_NE(converted.samples, read.samples);

  // Each case points at the page whose rendering the stream must match: the page as read with no
  // input profile or with an RGB one, and the converted page with the CMYK one.
  const struct {
    std::string extra;
    const engine::PageImage *expected;
  } cases[] = {{"", &read},
               {"--input-icc '" + kAdobeRgb + "'", &read},
               {"--input-icc '" + psCmyk + "'", &converted}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.extra);
    const RunResult r = Cli("print '" + P("cmyk.tif") + "' -q -o '" + P("out.prn") + "' --icc '" +
                            kDefaultCmyk + "' " + c.extra);
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = Decode(P("out.prn"), options);
    ASSERT_EQ(d.stream.pages.size(), 1u);
    std::string difference;
    EXPECT_TRUE(
        cli::SamePlanes(d.stream.pages[0], engine::RenderPage(*c.expected, layout), &difference))
        << difference;
  }
}

// Previews one stream with and without a profile. The first must equal the proof computed through
// ColourJob, the second the composite of simulated inks, and the two must differ so that neither
// can stand in for the other.
TEST_F(CliColourTest, PreviewWithAProfileShowsTheSoftProof) {
  const engine::PageImage page = GeneratedPage(120, 80, engine::ColorModel::Rgb, 99);
  WritePngWithProfile(P("page.png"), page, {});
  ASSERT_EQ(
      Cli("print '" + P("page.png") + "' -q -o '" + P("out.prn") + "' --icc '" + kDefaultCmyk + "'")
          .status,
      0);
  const RunResult proof = Cli("preview '" + P("out.prn") + "' -q -o '" + P("proof.png") +
                              "' --icc '" + kDefaultCmyk + "'");
  ASSERT_EQ(proof.status, 0) << proof.err;
  const RunResult plain = Cli("preview '" + P("out.prn") + "' -q -o '" + P("plain.png") + "'");
  ASSERT_EQ(plain.status, 0) << plain.err;

  const Decoded d = Decode(P("out.prn"), host::JobOptions{});
  int w = 0, h = 0;
  cli::DecodedExtent(d.stream.pages[0], d.layout.bitsPerPixel, &w, &h);
  const auto planes = cli::PlanesFromDecoded(d.stream.pages[0], d.layout, w, h);
  engine::ColourOptions options;
  options.outputProfile = kDefaultCmyk;
  std::string error;
  // The profile has four channels, so the job is opened for plain CMYK inks although the planes of
  // this default job are CMYKcm.
  auto job = engine::ColourJob::Open(options, engine::DeviceInks::Cmyk, &error);
  ASSERT_TRUE(job) << error;
  engine::PageImage expected, shown, composite;
  ASSERT_TRUE(job->ProofPlanes(planes, &expected, &error)) << error;
  ASSERT_TRUE(image::ReadImage(P("proof.png"), &shown, &error)) << error;
  EXPECT_EQ(shown.samples, expected.samples);
  // Without a profile the preview stays the simulated inks.
  ASSERT_TRUE(image::ReadImage(P("plain.png"), &composite, &error)) << error;
  EXPECT_EQ(composite.samples, engine::CompositeInks(planes).samples);
  EXPECT_NE(composite.samples, shown.samples);
}

TEST_F(CliColourTest, DemoWithAProfileChecksAndShowsTheProof) {
  const RunResult r = Cli("demo -q -o '" + P("demo") + "' --icc '" + kDefaultCmyk + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(P("demo/demo.png")));
}

// Bad profiles: status 1, one line naming the file and why, and no output.
TEST_F(CliColourTest, BadProfilesAreRefusedBeforeAnythingIsWritten) {
  const engine::PageImage page = GeneratedPage(64, 32, engine::ColorModel::Rgb, 5);
  WritePngWithProfile(P("page.png"), page, {});
  const std::vector<uint8_t> good = FileBytes(kDefaultCmyk);
  // Keeps the first 2000 bytes, so the header is whole but the data it describes is cut off. The
  // source profile must be longer than that for this to be a truncation.
  std::ofstream(P("truncated.icc"), std::ios::binary)
      .write(reinterpret_cast<const char *>(good.data()), 2000);
  std::ofstream(P("words.icc")) << "not a profile, only words in a file that is long enough to "
                                   "hold a profile header of one hundred and twenty-eight bytes, "
                                   "so its signature is what gives it away\n";
  const std::string display = "/usr/share/color/icc/sRGB.icc";
  const std::string six = P("six.icc");
  ASSERT_TRUE(WriteSixColourProfile(kDefaultCmyk, six));
  // A sound stream printed without a profile, so that the preview commands below can fail only
  // because of the profile.
  ASSERT_EQ(Cli("print '" + P("page.png") + "' -q -o '" + P("ok.prn") + "'").status, 0);

  // jobOptions picks a job that the profile does not suit where the profile itself is good; why is
  // a part of the message that must appear.
  struct Case {
    std::string profile;
    std::string jobOptions;
    const char *why;
  };
  const Case cases[] = {
      {P("truncated.icc"), "", "truncated ICC profile"},
      {display, "", "a display profile (class 'mntr'), not a printer profile"},
      {kDefaultCmyk, "--quality 15 --alt-planes", "this job's planes take black ink alone"},
      {P("words.icc"), "", "not an ICC profile"},
      {P("missing.icc"), "", "cannot open"},
      {six, "--quality 10",
       "a 6-colour printer profile (CMYK, light cyan, light magenta); this job's planes have no "
       "light inks (a CMYK printer profile)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.profile);
    const std::string icc = " --icc '" + c.profile + "' " + c.jobOptions;
    // The same profile is tried with all three commands that take --icc, each with an output path
    // that does not exist yet.
    const std::string commands[] = {
        "print '" + P("page.png") + "' -q -o '" + P("out.prn") + "'" + icc,
        "preview '" + P("ok.prn") + "' -q -o '" + P("out.png") + "'" + icc,
        "demo -q -o '" + P("demo") + "'" + icc,
    };
    for (const std::string &command : commands) {
      const RunResult r = Cli(command);
      EXPECT_EQ(r.status, 1) << command;
      // The profile's path must come straight after the first colon of the message, as in "inkband
      // print: <path>: <reason>". Finding it at a later colon would mean that other text came
      // before it.
      EXPECT_EQ(r.err.find(": " + c.profile + ": "), r.err.find(':')) << r.err;
      EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
      // Exactly one newline means exactly one line of message.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Checked after all three commands: neither the two output files nor the demo folder may have
    // been created.
    EXPECT_FALSE(fs::exists(P("out.prn")));
    EXPECT_FALSE(fs::exists(P("out.png")));
    EXPECT_FALSE(fs::exists(P("demo")));
  }
  // A bad intent, or --intent alone, is a wrong command line.
  EXPECT_EQ(Cli("print '" + P("page.png") + "' -o '" + P("out.prn") + "' --icc '" + kDefaultCmyk +
                "' --intent vivid")
                .status,
            2);
  // The intent is valid here, but without --icc there is no profile for it to apply to.
  EXPECT_EQ(Cli("print '" + P("page.png") + "' -o '" + P("out.prn") + "' --intent relative").status,
            2);
  EXPECT_FALSE(fs::exists(P("out.prn")));
}

// Each bad profile is placed in a PNG that is otherwise sound, and the file is printed twice:
// without --icc it must succeed, with --icc it must be refused with libpng's reason and leave no
// output.
TEST_F(CliColourTest, BadProfilesEmbeddedInPngAreRefusedBeforeAnythingIsWritten) {
  const engine::PageImage page = GeneratedPage(48, 16, engine::ColorModel::Rgb, 9);
  const std::vector<uint8_t> srgb = FileBytes("/usr/share/color/icc/sRGB.icc");
  // The truncated case below takes the first 1000 bytes, so the profile has to be longer than
  // that.
  ASSERT_GT(srgb.size(), 1000u);
  std::vector<uint8_t> words(400, 'w');
  // Lab is the colour space of this profile's data, which a PNG cannot hold. Setting the class to
  // abstract alters the header field only.
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsSetDeviceClass(lab, cmsSigAbstractClass);
  cmsUInt32Number labSize = 0;
  // The first call, with a null buffer, only reports the size needed; the second fills the buffer
  // allocated to that size.
  ASSERT_TRUE(cmsSaveProfileToMem(lab, nullptr, &labSize));
  std::vector<uint8_t> abstract(labSize);
  ASSERT_TRUE(cmsSaveProfileToMem(lab, abstract.data(), &labSize));
  cmsCloseProfile(lab);
  struct Case {
    const char *name;
    std::vector<uint8_t> profile;
    const char *why;
  };
  const Case cases[] = {
      {"cmyk.png", FileBytes(kDefaultCmyk), "invalid ICC profile color space"},
      {"truncated.png", std::vector<uint8_t>(srgb.begin(), srgb.begin() + 1000),
       "truncated or damaged"},
      {"words.png", words, "too short"},
      {"abstract.png", abstract, "'Lab ': invalid ICC profile color space"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = P(c.name);
    WritePngWithRawProfile(image, page, c.profile);
    // Without colour management the profile is not needed: the page prints.
    ASSERT_EQ(Cli("print '" + image + "' -q -o '" + P("plain.prn") + "'").status, 0);
    const RunResult r =
        Cli("print '" + image + "' -q -o '" + P("out.prn") + "' --icc '" + kDefaultCmyk + "'");
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the start, so this requires the message to begin
    // with the command, the image and the cause.
    EXPECT_EQ(r.err.rfind("inkband print: " + image + ": its embedded profile is ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("refused by libpng ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(P("out.prn")));
  }
  // A good profile written the same way is used.
  WritePngWithRawProfile(P("adobe.png"), page, FileBytes(kAdobeRgb));
  EXPECT_EQ(Cli("print '" + P("adobe.png") + "' -q -o '" + P("out.prn") + "' --icc '" +
                kDefaultCmyk + "'")
                .status,
            0);
}

} // namespace
} // namespace inkband::testing

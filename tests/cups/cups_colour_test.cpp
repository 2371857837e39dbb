// The CUPS filter with colour management: which profile and intent a job's
// options, the queue's PPD and its cupsICCProfile entries choose, job
// profile names kept inside the profile folders, and CUPS and PWG raster
// pages printed through a profile decoding to the planes the host renders
// through it.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "colour_profile.h"
#include "engine/colour_management.h"
#include "engine/plane_render.h"
#include "filter_options.h"
#include "host/job_options.h"
#include "raster_format.h"
#include "stream/stream_parser.h"
#include "support/row_renderer.h"
#include "support/scratch_folder.h"
#include "support/six_colour_profile.h"

namespace {

namespace fs = std::filesystem;
using inkband::testing::ScratchFolderTest;
using inkband::testing::Slurp;
namespace filter = inkband::filter;
namespace host = inkband::host;
namespace engine = inkband::engine;
namespace stream = inkband::stream;

// Relative names in job options are expected to resolve to this folder plus the name, so
// ghostscript/ps_cmyk.icc must come back as kPsCmyk. The trailing slash matters because names are
// appended without one.
const std::string kIcc = "/usr/share/color/icc/";
// Two different CMYK profiles are needed so that a wrong pick shows: one stands for the printer
// while the other stands for the input pages or for a competing PPD entry.
const std::string kDefaultCmyk = kIcc + "ghostscript/default_cmyk.icc";
const std::string kPsCmyk = kIcc + "ghostscript/ps_cmyk.icc";

// Two kinds of check share this fixture. Colour asks the filter's option code in process, while
// DecodedOutput reads what a run of the filter program left in out.prn, so a test has to run the
// filter before it calls DecodedOutput.
class CupsColourTest : public ScratchFolderTest {
protected:
  // The filter's PPD with these lines added.
  std::string Ppd(const std::string &extra) {
    // The name is the same on each call, so a later call overwrites the earlier PPD. Keep only one
    // variant in use at a time; the path returned earlier then leads to the new text.
    const std::string path = P("queue.ppd");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path reaches a reader. The added lines go after the whole shipped PPD and must
    // bring their own line ends.
    std::ofstream(path) << Slurp(INKBAND_PPD_PATH) << extra;
    return path;
  }

  // The colour options for an option string and PPD.
  bool Colour(const std::string &optionText, const std::string &ppd, engine::ColourOptions *out,
              std::string *error) {
    cups_option_t *options = nullptr;
    const int n = cupsParseOptions(optionText.c_str(), 0, &options);
    // An empty PPD name is passed on as null, which stands for a job without a PPD. The result is
    // kept in a variable because the option array has to outlive this call and still be freed on
    // both outcomes.
    const bool ok =
        filter::ColourOptionsOf({n, options, ppd.empty() ? nullptr : ppd.c_str()}, out, error);
    cupsFreeOptions(n, options);
    return ok;
  }

  // The stream the filter wrote to out.prn, decoded for the job's planes.
  stream::DecodedStream DecodedOutput(const engine::PlaneLayout &layout) {
    // The decoder has its own layout type, which is given the plane count and the plane types
    // here. They are copied in the layout's order, so plane p of a decoded page is
    // layout.planes[p] when rows are compared later.
    stream::PlaneLayout streamLayout;
    streamLayout.planeCount = layout.PlaneCount();
    for (const engine::PlaneSpec &plane : layout.planes)
      streamLayout.planeTypes.push_back(plane.planeType);
    const std::string bytes = Slurp(P("out.prn"));
    return stream::DecodeStream(std::vector<uint8_t>(bytes.begin(), bytes.end()), streamLayout);
  }
};

TEST_F(CupsColourTest, CupsIccProfileEntriesMatchTheJobsChoices) {
  // The first part of an entry's qualifier is held against ColorModel and the third against the
  // resolution; an empty part fits any value. At 600dpi both sRGB entries fit, and the one naming
  // the resolution is expected. The Gray entry has a bare file name, which must be completed with
  // the CUPS profile folder.
  const std::string ppd = Ppd("*cupsICCProfile sRGB.-.600dpi/sRGB 600: \"" + kDefaultCmyk +
                              "\"\n"
                              "*cupsICCProfile sRGB../sRGB any: \"" +
                              kPsCmyk +
                              "\"\n"
                              "*cupsICCProfile Gray../Gray: \"gray.icc\"\n");
  // The input profile defaults to empty, so the rows that do not mention one still check that none
  // was chosen.
  struct Case {
    std::string options;
    std::string profile;
    engine::RenderingIntent intent;
    std::string input = "";
  };
  // The rows also fix the precedence: InkbandColorProfile beats the queue's entries, None switches
  // them off, and a print-rendering-intent beats InkbandRenderingIntent, so relative-bpc together
  // with Saturation gives Relative.
  const Case cases[] = {
      {"ColorModel=sRGB", kDefaultCmyk, engine::RenderingIntent::Perceptual},
      {"ColorModel=sRGB Resolution=1200dpi", kPsCmyk, engine::RenderingIntent::Perceptual},
      {"ColorModel=Gray", "/usr/share/cups/profiles/gray.icc", engine::RenderingIntent::Perceptual},
      {"ColorModel=CMYK", "", engine::RenderingIntent::Perceptual},
      {"ColorModel=sRGB InkbandColorProfile=None", "", engine::RenderingIntent::Perceptual},
      {"ColorModel=sRGB InkbandRenderingIntent=Relative", kDefaultCmyk,
       engine::RenderingIntent::Relative},
      {"ColorModel=sRGB InkbandRenderingIntent=Relative-No-BPC", kDefaultCmyk,
       engine::RenderingIntent::RelativeNoBpc},
      {"InkbandColorProfile=ghostscript/ps_cmyk.icc print-rendering-intent=saturation", kPsCmyk,
       engine::RenderingIntent::Saturation},
      {"ColorModel=sRGB print-rendering-intent=relative-bpc InkbandRenderingIntent=Saturation",
       kDefaultCmyk, engine::RenderingIntent::Relative},
      {"ColorModel=sRGB InkbandInputProfile=ghostscript/ps_cmyk.icc", kDefaultCmyk,
       engine::RenderingIntent::Perceptual, kPsCmyk},
      {"ColorModel=CMYK InkbandColorProfile=ghostscript/ps_cmyk.icc "
       "InkbandInputProfile=ghostscript/default_cmyk.icc",
       kPsCmyk, engine::RenderingIntent::Perceptual, kDefaultCmyk},
      {"ColorModel=sRGB InkbandInputProfile=None", kDefaultCmyk,
       engine::RenderingIntent::Perceptual},
  };
  ::unsetenv("CUPS_DATADIR");
  // CUPS_DATADIR has to be gone before the first call, because the Gray row expects gray.icc under
  // /usr/share/cups/profiles and a value inherited from the environment would move that folder.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    engine::ColourOptions o;
    std::string error;
    ASSERT_TRUE(Colour(c.options, ppd, &o, &error)) << error;
    EXPECT_EQ(o.outputProfile, c.profile);
    EXPECT_EQ(o.intent, c.intent);
    EXPECT_EQ(o.inputProfile, c.input);
  }
  // The filter's own PPD names no profile: the built-in separation, CMYK as is.
  engine::ColourOptions o;
  std::string error;
  ASSERT_TRUE(Colour("", INKBAND_PPD_PATH, &o, &error)) << error;
  EXPECT_TRUE(o.outputProfile.empty());
  EXPECT_TRUE(o.inputProfile.empty());
  // An input profile leads to a printer profile, as --input-icc needs --icc.
  for (const char *options :
       {"ColorModel=CMYK InkbandInputProfile=ghostscript/ps_cmyk.icc",
        "InkbandColorProfile=None InkbandInputProfile=ghostscript/ps_cmyk.icc"}) {
    // The first string lacks a printer profile because the PPD has no entry for CMYK, the second
    // because None turns the queue's entries off. The input profile itself exists in both, so the
    // message must be about the missing printer profile.
    EXPECT_FALSE(Colour(options, ppd, &o, &error)) << options;
    EXPECT_NE(error.find("InkbandInputProfile=ghostscript/ps_cmyk.icc needs a printer profile"),
              std::string::npos)
        << error;
  }
}

// A queue whose default intent is relative keeps it for jobs that send IPP's
// print-rendering-intent=auto, as CUPS does for IPP clients.
TEST_F(CupsColourTest, IppAutoIntentKeepsTheQueuesDefault) {
  // The shipped text is edited in place because Ppd() can only append, which would leave two
  // default lines for the same option in the file.
  std::string text = Slurp(INKBAND_PPD_PATH);
  const std::string perceptual = "*DefaultInkbandRenderingIntent: Perceptual";
  // Without this check a PPD whose default line had changed would make replace() throw on npos,
  // which says far less about the cause.
  ASSERT_NE(text.find(perceptual), std::string::npos);
  text.replace(text.find(perceptual), perceptual.size(),
               "*DefaultInkbandRenderingIntent: Relative");
  std::ofstream(P("relative.ppd")) << text;
  // The value auto counts as no choice at all: it gives the queue's Relative just as an empty
  // option string does, and it lets InkbandRenderingIntent decide. A named IPP intent still
  // overrides the queue.
  const std::pair<const char *, engine::RenderingIntent> cases[] = {
      {"print-rendering-intent=auto", engine::RenderingIntent::Relative},
      {"", engine::RenderingIntent::Relative},
      {"print-rendering-intent=perceptual", engine::RenderingIntent::Perceptual},
      {"print-rendering-intent=auto InkbandRenderingIntent=Saturation",
       engine::RenderingIntent::Saturation},
  };
  for (const auto &[options, intent] : cases) {
    engine::ColourOptions o;
    std::string error;
    ASSERT_TRUE(Colour(options, P("relative.ppd"), &o, &error)) << options << ": " << error;
    EXPECT_EQ(o.intent, intent) << options;
  }
}

// A job names a profile only inside the profile folders.
TEST_F(CupsColourTest, JobProfileNamesStayInsideTheProfileFolders) {
  // With CUPS_DATADIR set to the scratch cups folder, its profiles subfolder becomes one of the
  // folders searched, so the test controls what lies in it.
  fs::create_directories(P("cups/profiles"));
  // The link's own name is inside the folder and only its target is outside, so checking the text
  // of the name would not be enough to refuse it; the resolved path has to be examined.
  fs::create_symlink("/etc/passwd", P("cups/profiles/escape.icc"));
  // A real file next to the link is the counterpart that must be accepted, which shows that the
  // refusals do not come from the folder being ignored.
  fs::copy_file(kPsCmyk, P("cups/profiles/printer.icc"));
  ::setenv("CUPS_DATADIR", P("cups").c_str(), 1);
  // These cover an absolute path, climbing out directly, climbing out after a valid subfolder, a
  // leading dot before a name that would otherwise be found, the link, an absent file and an empty
  // name.
  const char *refused[] = {"/etc/passwd",
                           "../../../../etc/passwd",
                           "ghostscript/../../../../etc/passwd",
                           "./ghostscript/ps_cmyk.icc",
                           "escape.icc",
                           "missing.icc",
                           ""};
  // The input profile's names follow the output profile's rule; the job has
  // a printer profile, so a refusal is the name's own.
  struct Option {
    const char *name;
    const char *others;
    // A pointer to member lets one loop read whichever field the option under test fills.
    std::string engine::ColourOptions::*path;
  };
  const Option kinds[] = {
      {"InkbandColorProfile", "", &engine::ColourOptions::outputProfile},
      {"InkbandInputProfile", "InkbandColorProfile=ghostscript/ps_cmyk.icc ",
       &engine::ColourOptions::inputProfile},
  };
  for (const Option &kind : kinds) {
    SCOPED_TRACE(kind.name);
    for (const char *name : refused) {
      engine::ColourOptions o;
      std::string error;
      // The single quotes are consumed by cupsParseOptions, so the filter sees the bare name. No
      // PPD is given, which leaves the job's own options as the only source of a profile.
      EXPECT_FALSE(Colour(kind.others + std::string(kind.name) + "='" + name + "'", "", &o, &error))
          << name;
      // The message has to name the option under test; otherwise a refusal caused by the
      // accompanying printer profile option would pass as the right one.
      EXPECT_NE(error.find(std::string(kind.name) + "="), std::string::npos) << error;
    }
    engine::ColourOptions o;
    std::string error;
    ASSERT_TRUE(Colour(kind.others + std::string(kind.name) + "=printer.icc", "", &o, &error))
        << error;
    // The accepted path comes back resolved, so the expected one goes through canonical() too; the
    // scratch folder may itself be reached through a link.
    EXPECT_EQ(o.*kind.path, fs::canonical(P("cups/profiles/printer.icc")).string());
    ASSERT_TRUE(Colour(kind.others + std::string(kind.name) + "=ghostscript/default_cmyk.icc", "",
                       &o, &error))
        << error;
    // This file is not in the scratch folder, which shows that the system colour folder is still
    // searched while CUPS_DATADIR points elsewhere.
    EXPECT_EQ(o.*kind.path, kDefaultCmyk);
  }
  engine::ColourOptions o;
  std::string error;
  // An unknown intent is an error in either option, even though these jobs choose no profile for
  // it to act on; it does not fall back to a default.
  EXPECT_FALSE(Colour("InkbandRenderingIntent=Vivid", "", &o, &error));
  EXPECT_FALSE(Colour("print-rendering-intent=vivid", "", &o, &error));
  ::unsetenv("CUPS_DATADIR");
}

TEST(InputSpaceOf, RasterColourSpacesMapToTheirProfiles) {
  // Plain RGB is treated as sRGB and both grey spaces, W and SW, as sgray. K is Device, meaning it
  // is not converted: the raster test below expects its rows to pass through even when an input
  // profile is set.
  const std::pair<cups_cspace_t, engine::InputSpace> cases[] = {
      {CUPS_CSPACE_SRGB, engine::InputSpace::Srgb},
      {CUPS_CSPACE_RGB, engine::InputSpace::Srgb},
      {CUPS_CSPACE_ADOBERGB, engine::InputSpace::AdobeRgb},
      {CUPS_CSPACE_SW, engine::InputSpace::Sgray},
      {CUPS_CSPACE_W, engine::InputSpace::Sgray},
      {CUPS_CSPACE_CMYK, engine::InputSpace::Default}, // the job's input profile, if any
      {CUPS_CSPACE_K, engine::InputSpace::Device}};
  for (const auto &[space, expected] : cases) {
    // The rest of the header stays zero, so the answer has to come from the colour space alone.
    cups_page_header2_t h{};
    h.cupsColorSpace = space;
    EXPECT_EQ(filter::InputSpaceOf(h), expected) << space;
  }
}

// A page of gradients and flat patches, as light values.
std::vector<uint8_t> RasterPixels(int width, int height, int channels) {
  std::vector<uint8_t> px;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        // The left quarter is flat 255; the rest has a different slope and offset for each
        // channel, so swapped channels or lines give other values. With width 300, x 100, y 2 and
        // c 1 the sum is 85 + 28 + 60 = 173. The remainder keeps sums above 255 within a byte.
        const int v = x < width / 4 ? 255 : (x * 255 / width + y * (c + 1) * 7 + c * 60) % 256;
        // Samples are stored pixel by pixel with their channels together and no padding between
        // lines, the layout WriteRaster declares as chunked.
        px.push_back(static_cast<uint8_t>(v));
      }
  return px;
}

// One page of CUPS raster, or of PWG raster with pwgType ("srgb_8", ...).
cups_page_header2_t WriteRaster(const std::string &path, cups_cspace_t space, int channels,
                                int width, int height, const std::vector<uint8_t> &pixels,
                                const char *pwgType = nullptr) {
  // The checks in this function are EXPECTs because the ASSERT macros return without a value and
  // cannot be used where a header must be returned.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  cups_raster_t *r = cupsRasterOpen(fd, pwgType ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE);
  cups_page_header2_t h{};
  if (pwgType) {
    // A page of width x height pixels at 600 dpi (sizes in 2540ths of an inch).
    pwg_media_t media{"custom_small_1x1in", nullptr, nullptr, width * 2540 / 600,
                      height * 2540 / 600};
    // The header gets its pixel size back from the media size, so the division must leave no
    // remainder: 300 pixels become 1270 units and 60 become 254, both exact. That holds for
    // multiples of 30; a width of 50 would be cut to 211 units and fail the size check below.
    EXPECT_TRUE(cupsRasterInitPWGHeader(&h, &media, pwgType, 600, 600, "one-sided", nullptr));
    // In PWG mode the type string sets the colour space, so a table row whose string and space
    // disagree is caught here.
    EXPECT_EQ(h.cupsColorSpace, space);
  } else {
    h.cupsWidth = static_cast<unsigned>(width);
    h.cupsHeight = static_cast<unsigned>(height);
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8u * static_cast<unsigned>(channels);
    h.cupsBytesPerLine = static_cast<unsigned>(width * channels);
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = space;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.NumCopies = 1;
  }
  // The write loop steps through the pixels by the width passed in, so a header of another size
  // would shift each line after the first.
  EXPECT_EQ(h.cupsWidth, static_cast<unsigned>(width));
  EXPECT_EQ(h.cupsHeight, static_cast<unsigned>(height));
  EXPECT_TRUE(cupsRasterWriteHeader2(r, &h));
  // The cast is there because libcups takes a mutable pointer for the pixels.
  for (int y = 0; y < height; ++y)
    cupsRasterWritePixels(r, const_cast<uint8_t *>(pixels.data()) + y * width * channels,
                          h.cupsBytesPerLine);
  // Closing the raster stream does not close the descriptor, so both calls are needed, and the
  // stream has to go first.
  cupsRasterClose(r);
  ::close(fd);
  // The caller feeds this header to RasterFormatOf and InputSpaceOf, so the host's side works from
  // the same description of the page that the filter reads from the file.
  return h;
}

// The filter's output equals the host's rendering of the same raster through
// the same converter, line by line and plane by plane. CMYK pages with an
// input profile also differ from the same page printed as the printer's inks.
TEST_F(CupsColourTest, RasterPrintedThroughAProfileDecodesToTheHostsPlanes) {
  const std::string ppd = Ppd("*cupsICCProfile ../Printer: \"" + kDefaultCmyk + "\"\n");
  struct Case {
    cups_cspace_t space;
    int channels;
    const char *pwgType; // PWG raster; null: CUPS raster
    const char *options;
    engine::RenderingIntent intent;
    std::string inputProfile = ""; // what the options' InkbandInputProfile names
  };
  const Case cases[] = {
      {CUPS_CSPACE_SRGB, 3, nullptr, "", engine::RenderingIntent::Perceptual},
      {CUPS_CSPACE_ADOBERGB, 3, nullptr, "InkbandRenderingIntent=Relative",
       engine::RenderingIntent::Relative},
      {CUPS_CSPACE_SW, 1, nullptr, "InkbandQuality=10", engine::RenderingIntent::Perceptual},
      {CUPS_CSPACE_CMYK, 4, nullptr, "", engine::RenderingIntent::Perceptual},
      {CUPS_CSPACE_SRGB, 3, "srgb_8", "print-rendering-intent=saturation",
       engine::RenderingIntent::Saturation},
      {CUPS_CSPACE_ADOBERGB, 3, "adobe-rgb_8", "", engine::RenderingIntent::Perceptual},
      {CUPS_CSPACE_SW, 1, "sgray_8", "", engine::RenderingIntent::Perceptual},
      {CUPS_CSPACE_K, 1, "black_8", "", engine::RenderingIntent::Perceptual},
      {CUPS_CSPACE_CMYK, 4, "cmyk_8", "", engine::RenderingIntent::Perceptual},
      {CUPS_CSPACE_CMYK, 4, nullptr, "InkbandInputProfile=ghostscript/ps_cmyk.icc",
       engine::RenderingIntent::Perceptual, kPsCmyk},
      {CUPS_CSPACE_CMYK, 4, "cmyk_8",
       "InkbandInputProfile=ghostscript/ps_cmyk.icc InkbandRenderingIntent=Relative",
       engine::RenderingIntent::Relative, kPsCmyk},
      {CUPS_CSPACE_CMYK, 4, nullptr,
       "InkbandInputProfile=ghostscript/default_cmyk.icc print-rendering-intent=saturation",
       engine::RenderingIntent::Saturation, kDefaultCmyk},
      // Black rasters stay black ink: the input profile is CMYK.
      {CUPS_CSPACE_K, 1, "black_8", "InkbandInputProfile=ghostscript/ps_cmyk.icc",
       engine::RenderingIntent::Perceptual, kPsCmyk},
  };
  // The default band height is 16 lines, so 60 lines make three full bands and a last one of 12,
  // which covers the page's partial end. Both sizes are multiples of 30, as the PWG branch of
  // WriteRaster needs.
  const int width = 300, height = 60;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.space) + " " + (c.pwgType ? c.pwgType : "CUPS") + " " +
                 c.options);
    const std::vector<uint8_t> pixels = RasterPixels(width, height, c.channels);
    const cups_page_header2_t header =
        WriteRaster(P("page.ras"), c.space, c.channels, width, height, pixels, c.pwgType);
    // The arguments follow the CUPS filter order: job, user, title, copies, options, file, with
    // the PPD in the environment. The options stand in single quotes for the shell, so a table row
    // must not contain a single quote itself.
    const std::string cmd = "PPD='" + ppd + "' '" + RASTERTOINKBAND_PATH + "' 1 user title 1 '" +
                            c.options + "' '" + P("page.ras") + "' >'" + P("out.prn") + "' 2>'" +
                            P("err.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(P("err.txt"));
    // The log is checked as well as the planes, to show that the filter itself took the profile
    // from the PPD entry.
    EXPECT_NE(Slurp(P("err.txt")).find("colour through " + kDefaultCmyk), std::string::npos);
    if (!c.inputProfile.empty()) {
      EXPECT_NE(Slurp(P("err.txt")).find("CMYK rasters from " + c.inputProfile), std::string::npos);
    }

    // The host's side: options, layout, raster rows, converter, renderer.
    cups_option_t *options = nullptr;
    const int n = cupsParseOptions(c.options, 0, &options);
    host::JobOptions job;
    engine::PlaneLayout layout;
    std::string error;
    ASSERT_TRUE(filter::JobOptionsOf({n, options, ppd.c_str()}, &job, &error)) << error;
    cupsFreeOptions(n, options);
    ASSERT_TRUE(host::LayoutOf(job, &layout, &error)) << error;
    // These fields come from the table and not from ColourOptionsOf, so a filter that picks the
    // wrong profile or intent shows up as different planes. Using the same function on both sides
    // would hide it.
    engine::ColourOptions colour;
    colour.outputProfile = kDefaultCmyk;
    colour.inputProfile = c.inputProfile;
    colour.intent = c.intent;
    auto cm = engine::ColourJob::Open(colour, engine::DeviceInksOf(layout), &error);
    ASSERT_TRUE(cm) << error;
    filter::RasterFormat format;
    ASSERT_TRUE(filter::RasterFormatOf(header, &format, &error)) << error;
    // This is a plain pointer obtained from the colour job, so keep cm in scope for as long as
    // rows are converted.
    const engine::RowConverter *converter =
        cm->ConverterFor(format.model, filter::InputSpaceOf(header), {}, "page", &error);
    ASSERT_TRUE(converter) << error;
    // Two kinds of page go through unconverted: CMYK without an input profile, which already holds
    // the printer's inks, and K with or without one.
    EXPECT_EQ(converter->PassesThrough(),
              (c.space == CUPS_CSPACE_CMYK && c.inputProfile.empty()) || c.space == CUPS_CSPACE_K);
    // The renderer is fed the converter's output, so it must be built for that colour model and
    // not for the raster's own.
    inkband::test::RowRenderer renderer(layout, width, converter->OutputModel());
    // The page as the printer's inks, for a converted CMYK page to differ from.
    const bool compareAsIs = c.space == CUPS_CSPACE_CMYK && !converter->PassesThrough();
    inkband::test::RowRenderer asIs(layout, width, format.model);

    const stream::DecodedStream decoded = DecodedOutput(layout);
    ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
    ASSERT_EQ(decoded.pages.size(), 1u);

    std::vector<std::vector<uint8_t>> rows(layout.planes.size(),
                                           std::vector<uint8_t>(renderer.Stride()));
    // These pointers lead into the row buffers, so rows must not be resized after this point.
    std::vector<uint8_t *> out;
    for (auto &r : rows)
      out.push_back(r.data());
    // The copy has storage of its own. Its pointers are collected separately, since reusing the
    // first set would overwrite the rows it is to be compared with.
    std::vector<std::vector<uint8_t>> asIsRows = rows;
    std::vector<uint8_t *> asIsOut;
    for (auto &r : asIsRows)
      asIsOut.push_back(r.data());
    // Four bytes a pixel suit the widest case here, CMYK in and CMYK out, which is 1200 bytes a
    // line; grey and RGB rows use only the start of the buffer.
    std::vector<uint8_t> samples(static_cast<size_t>(width) * 4), inks(samples.size());
    int inked = 0, differing = 0;
    for (int y = 0; y < height; ++y) {
      filter::ConvertRow(format, pixels.data() + y * width * c.channels, samples.data());
      converter->ConvertRows(samples.data(), 0, inks.data(), 0, width, 1);
      renderer.RenderRow(inks.data(), out);
      if (compareAsIs) {
        asIs.RenderRow(samples.data(), asIsOut);
        // Whole lines are counted: a line adds one however many of its planes differ.
        differing += asIsRows != rows;
      }
      for (size_t p = 0; p < rows.size(); ++p) {
        // A decoded row may be shorter than the renderer's stride, or empty for a blank line, so
        // it is padded with zeros to full length before the comparison.
        std::vector<uint8_t> got(rows[p].size(), 0);
        const auto row = decoded.pages[0].Row(static_cast<int>(p), y);
        std::copy(row.begin(), row.begin() + std::min(row.size(), got.size()), got.begin());
        ASSERT_EQ(got, rows[p]) << "line " << y << " plane " << p;
        inked += !row.empty();
      }
    }
    // If both sides were blank, all comparisons above would succeed; at least one plane row with
    // data is needed for them to mean anything.
    EXPECT_GT(inked, 0);
    if (compareAsIs) {
      // More than 30 of the 60 lines must differ, so an input profile that was accepted but had
      // next to no effect would fail.
      EXPECT_GT(differing, height / 2);
    }
  }
}

TEST_F(CupsColourTest, BadProfileEndsTheJobBeforeAnyOutput) {
  const std::string good = Slurp(kDefaultCmyk);
  // The first 3000 bytes keep the 128-byte header whole, so the signature is still there and the
  // fault has to be found from the missing rest.
  std::ofstream(P("truncated.icc"), std::ios::binary) << good.substr(0, 3000);
  std::ofstream(P("words.icc")) << "not a profile, only words in a file that is long enough to "
                                   "hold a profile header of one hundred and twenty-eight bytes, "
                                   "so its signature is what gives it away\n";
  struct Case {
    std::string ppdLine;
    std::string why;
  };
  // These profiles come from the queue's PPD as absolute paths. Each must be reported by its path
  // and its own reason, including the valid sRGB file, which is refused for its class.
  const Case cases[] = {
      {"*cupsICCProfile ../Cut: \"" + P("truncated.icc") + "\"\n",
       P("truncated.icc") + ": truncated ICC profile"},
      {"*cupsICCProfile ../Display: \"" + kIcc + "sRGB.icc\"\n",
       kIcc + "sRGB.icc: a display profile (class 'mntr'), not a printer profile"},
      {"*cupsICCProfile ../Missing: \"" + P("missing.icc") + "\"\n",
       P("missing.icc") + ": cannot open"},
      {"*cupsICCProfile ../Words: \"" + P("words.icc") + "\"\n",
       P("words.icc") + ": not an ICC profile (no 'acsp' signature"},
  };
  const std::vector<uint8_t> pixels = RasterPixels(50, 8, 3);
  WriteRaster(P("page.ras"), CUPS_CSPACE_SRGB, 3, 50, 8, pixels);
  for (const Case &c : cases) {
    const std::string ppd = Ppd(c.ppdLine);
    const std::string cmd = "PPD='" + ppd + "' '" + RASTERTOINKBAND_PATH + "' 1 user title 1 '' '" +
                            P("page.ras") + "' >'" + P("out.prn") + "' 2>'" + P("err.txt") + "'";
    const int raw = std::system(cmd.c_str());
    // The raw status is split up because being killed by a signal also gives a nonzero value; only
    // a normal exit with status 1 counts as a refusal.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    const std::string err = Slurp(P("err.txt"));
    EXPECT_NE(err.find("ERROR: " + c.why), std::string::npos) << err;
    // The size is checked because a header sent before the profile was read would already have
    // reached the printer.
    EXPECT_EQ(fs::file_size(P("out.prn")), 0u);
  }
  // Bad input profiles, named by the job as files in the profile folders.
  fs::create_directories(P("cups/profiles"));
  fs::copy_file(P("truncated.icc"), P("cups/profiles/truncated.icc"));
  fs::copy_file(P("words.icc"), P("cups/profiles/words.icc"));
  // Opening the stream is what creates the zero-length file; nothing is written to it.
  std::ofstream(P("cups/profiles/empty.icc")).flush();
  // Messages carry the resolved path, so the expected prefix is resolved too. canonical() throws
  // on a missing path, which is why the folder is created first.
  const std::string folder = fs::canonical(P("cups/profiles")).string() + "/";
  const std::vector<uint8_t> cmyk = RasterPixels(50, 8, 4);
  WriteRaster(P("cmyk.ras"), CUPS_CSPACE_CMYK, 4, 50, 8, cmyk);
  // This replaces the queue.ppd left by the loop above with one whose printer profile is good, so
  // each failure below is due to the input profile or to the options.
  const std::string printer = Ppd("*cupsICCProfile ../Printer: \"" + kDefaultCmyk + "\"\n");
  struct Input {
    std::string options;
    std::string why;
  };
  // The rows run from files that are found but unusable, through profiles of the wrong colour
  // space, to names refused before a file is read. In the last row the line break must come out as
  // a question mark, giving x?PPD: within a single message.
  const Input inputs[] = {
      {"InkbandInputProfile=truncated.icc", folder + "truncated.icc: truncated ICC profile"},
      {"InkbandInputProfile=words.icc",
       folder + "words.icc: not an ICC profile (no 'acsp' signature"},
      {"InkbandInputProfile=empty.icc", folder + "empty.icc: empty, not an ICC profile"},
      {"InkbandInputProfile=sRGB.icc",
       kIcc + "sRGB.icc: its colour space is RGB, not CMYK (the input profile is the profile of "
              "CMYK pages)"},
      {"InkbandInputProfile=ghostscript/default_gray.icc",
       kIcc + "ghostscript/default_gray.icc: its colour space is gray, not CMYK"},
      {"InkbandInputProfile=missing.icc", "InkbandInputProfile=missing.icc: no such profile in "},
      {"InkbandInputProfile=../truncated.icc",
       "InkbandInputProfile=../truncated.icc: not a profile name"},
      {"InkbandColorProfile=None InkbandInputProfile=ghostscript/ps_cmyk.icc",
       "option InkbandInputProfile=ghostscript/ps_cmyk.icc needs a printer profile"},
      // A line break in a value must not start a line cupsd would obey.
      {"InkbandInputProfile=\"x\nPPD: *DefaultInkbandColorProfile: None\"",
       "InkbandInputProfile=x?PPD: *DefaultInkbandColorProfile: None: no such profile"},
  };
  ::setenv("CUPS_DATADIR", P("cups").c_str(), 1);
  for (const Input &c : inputs) {
    SCOPED_TRACE(c.options);
    const std::string cmd = "PPD='" + printer + "' '" + RASTERTOINKBAND_PATH +
                            "' 1 user title 1 '" + c.options + "' '" + P("cmyk.ras") + "' >'" +
                            P("out.prn") + "' 2>'" + P("err.txt") + "'";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    const std::string err = Slurp(P("err.txt"));
    EXPECT_NE(err.find("ERROR: " + c.why), std::string::npos) << err;
    // Exactly one line end means the message is the only line logged, so no part of an option's
    // value can stand as a line of its own.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(fs::file_size(P("out.prn")), 0u);
  }
  ::unsetenv("CUPS_DATADIR");

  // A job naming a CMYK profile for black-only planes.
  const std::string cmd = std::string("PPD='") + INKBAND_PPD_PATH + "' '" + RASTERTOINKBAND_PATH +
                          "' 1 user title 1 'InkbandColorProfile=ghostscript/ps_cmyk.icc "
                          "InkbandQuality=15 InkbandPlaneSet=Reduced' '" +
                          P("page.ras") + "' >'" + P("out.prn") + "' 2>'" + P("err.txt") + "'";
  // The page written for the first loop is reused here with the shipped PPD, so the profile comes
  // from the job's option alone.
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_NE(Slurp(P("err.txt")).find("this job's planes take black ink alone"), std::string::npos)
      << Slurp(P("err.txt"));
  EXPECT_EQ(fs::file_size(P("out.prn")), 0u);
}

// A queue's six-colour profile (C M Y K c m): planes with light inks take its
// six channels and decode to the host's rendering of them; a job without
// light inks is refused before any output.
TEST_F(CupsColourTest, SixColourProfileFeedsTheLightInkPlanes) {
  const std::string six = P("six.icc");
  ASSERT_TRUE(inkband::testing::WriteSixColourProfile(kDefaultCmyk, six));
  const std::string ppd = Ppd("*cupsICCProfile ../Printer: \"" + six + "\"\n");
  const int width = 300, height = 60;
  const std::vector<uint8_t> pixels = RasterPixels(width, height, 3);
  const cups_page_header2_t header =
      WriteRaster(P("page.ras"), CUPS_CSPACE_SRGB, 3, width, height, pixels);
  // The value 128 stands for a run that did not exit normally and cannot be mistaken for the 0 or
  // 1 expected below.
  auto run = [&](const std::string &options) {
    const std::string cmd = "PPD='" + ppd + "' '" + RASTERTOINKBAND_PATH + "' 1 user title 1 '" +
                            options + "' '" + P("page.ras") + "' >'" + P("out.prn") + "' 2>'" +
                            P("err.txt") + "'";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
  };
  for (const char *options : {"InkbandQuality=0", "InkbandMedia=26 InkbandQuality=0"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(run(options), 0) << Slurp(P("err.txt"));
    cups_option_t *parsed = nullptr;
    const int n = cupsParseOptions(options, 0, &parsed);
    host::JobOptions job;
    engine::PlaneLayout layout;
    std::string error;
    ASSERT_TRUE(filter::JobOptionsOf({n, parsed, ppd.c_str()}, &job, &error)) << error;
    cupsFreeOptions(n, parsed);
    ASSERT_TRUE(host::LayoutOf(job, &layout, &error)) << error;
    // Only the first six inks are compared because a layout may have more than six planes. The
    // check on planes 4 and 5 further down relies on this order.
    ASSERT_EQ(layout.Inks().substr(0, 6), "CMYKcm");
    engine::ColourOptions colour;
    colour.outputProfile = six;
    auto cm = engine::ColourJob::Open(colour, engine::DeviceInksOf(layout), &error);
    ASSERT_TRUE(cm) << error;
    filter::RasterFormat format;
    ASSERT_TRUE(filter::RasterFormatOf(header, &format, &error)) << error;
    const engine::RowConverter *converter =
        cm->ConverterFor(format.model, filter::InputSpaceOf(header), {}, "page", &error);
    ASSERT_TRUE(converter) << error;
    // This model is what makes the converter write six bytes a pixel, so it is checked before the
    // inks buffer, sized for six, is filled.
    ASSERT_EQ(converter->OutputModel(), engine::ColorModel::CmykLight);
    inkband::test::RowRenderer renderer(layout, width, converter->OutputModel());

    const stream::DecodedStream decoded = DecodedOutput(layout);
    ASSERT_TRUE(decoded.ok()) << stream::Describe(decoded.fault);
    ASSERT_EQ(decoded.pages.size(), 1u);
    std::vector<std::vector<uint8_t>> rows(layout.planes.size(),
                                           std::vector<uint8_t>(renderer.Stride()));
    std::vector<uint8_t *> out;
    for (auto &r : rows)
      out.push_back(r.data());
    // RGB goes in and six inks come out, so a line takes 900 bytes of samples but 1800 bytes of
    // inks.
    std::vector<uint8_t> samples(static_cast<size_t>(width) * 3),
        inks(static_cast<size_t>(width) * 6);
    int lightInked = 0;
    for (int y = 0; y < height; ++y) {
      filter::ConvertRow(format, pixels.data() + y * width * 3, samples.data());
      converter->ConvertRows(samples.data(), 0, inks.data(), 0, width, 1);
      renderer.RenderRow(inks.data(), out);
      for (size_t p = 0; p < rows.size(); ++p) {
        std::vector<uint8_t> got(rows[p].size(), 0);
        const auto row = decoded.pages[0].Row(static_cast<int>(p), y);
        std::copy(row.begin(), row.begin() + std::min(row.size(), got.size()), got.begin());
        ASSERT_EQ(got, rows[p]) << "line " << y << " plane " << p;
        // Counting from zero, planes 4 and 5 are the light cyan and light magenta of CMYKcm.
        // Without this count, light planes left blank on both sides would pass.
        lightInked += (p == 4 || p == 5) && !row.empty();
      }
    }
    EXPECT_GT(lightInked, 0);
  }
  // The PPD and page are unchanged, and only the quality differs. Its planes lack the light inks,
  // so the profile's two extra channels would have nowhere to go.
  EXPECT_EQ(run("InkbandQuality=10"), 1);
  EXPECT_NE(Slurp(P("err.txt"))
                .find("ERROR: " + six +
                      ": a 6-colour printer profile (CMYK, light cyan, light "
                      "magenta); this job's planes have no light inks"),
            std::string::npos)
      << Slurp(P("err.txt"));
  EXPECT_EQ(fs::file_size(P("out.prn")), 0u);
}

} // namespace

// inspect and preview find the job configuration a stream was printed with:
// for every set of planes the contract has, a page printed with it previews
// without options exactly as with them, and options of another set of
// planes are refused, naming the options that fit. A stream that two sets
// of planes fit, decoding it differently, is refused with both named.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/stream_job.h"
#include "cli_run.h"
#include "engine/page_image.h"
#include "support/scratch_folder.h"
#include "test_images.h"

namespace inkband::testing {
namespace {

namespace fs = std::filesystem;

class StreamJobTest : public ScratchFolderTest {};

// The options that name a set of planes, without band height and feed mode.
std::string PlanesOf(const std::string &options) {
  return options.substr(0, std::min(options.find(" --band-height"), options.find(" --feed-mode")));
}

struct Printed {
  const char *options; // what print is given
  const char *found;   // the options inspect and preview name for the stream
  const char *selects; // the part of `options` that chooses the planes
};

// Every set of planes of 'inkband configs' (1, 4, 6 and 7 planes; 1-bit,
// five- and six-level packed, 9- and 16-level plain planes), each named by
// the first configuration that has it, with both band heights, both
// protocols and the feed modes.
const Printed kPrinted[] = {
    {"", "--media plain --quality photo", ""},
    {"--quality normal", "--media plain --quality normal", "--quality normal"},
    {"--quality fast --band-height 8", "--media plain --quality fast --band-height 8",
     "--quality fast"},
    {"--quality draft --alt-planes", "--media plain --quality fast --alt-planes",
     "--quality draft --alt-planes"},
    {"--media 28 --feed-mode 1", "--media media-28 --quality photo --feed-mode 1", "--media 28"},
    {"--media 26 --feed-mode 2", "--media media-26 --quality photo --feed-mode 2", "--media 26"},
    {"--media 26 --quality fine", "--media media-26 --quality fine", "--media 26 --quality fine"},
    {"--media 29 --quality fast", "--media media-29 --quality fast", "--media 29 --quality fast"},
    {"--four-plane --protocol second", "--media plain --quality normal --band-height 8",
     "--four-plane"},
    {"--mode 240 --media 22 --feed-mode 10", "--media media-26 --quality fine --feed-mode 10",
     "--mode 240 --media 22"},
};

TEST_F(StreamJobTest, EveryConfigurationIsFoundInItsStream) {
  // The table names every set of planes of the contract.
  std::vector<std::string> named;
  for (const Printed &p : kPrinted)
    named.push_back(PlanesOf(p.found));
  for (const cli::PlaneChoice &c : cli::KnownPlaneChoices())
    EXPECT_NE(std::find(named.begin(), named.end(), cli::OptionsText(c.options)), named.end())
        << cli::OptionsText(c.options) << " is not in the table";

  uint32_t seed = 71;
  for (const Printed &p : kPrinted) {
    SCOPED_TRACE(p.options);
    ASSERT_TRUE(WritePng8(P("page.png"), GeneratedPage(211, 83, engine::ColorModel::Rgb, seed++)));
    ASSERT_TRUE(
        WriteTiffFile(P("page2.tif"), GeneratedPage(97, 61, engine::ColorModel::Cmyk, seed++)));
    RunResult r = Cli("print -q '" + P("page.png") + "' '" + P("page2.tif") + "' -o '" +
                          P("s.prn") + "' " + p.options,
                      dir_);
    ASSERT_EQ(r.status, 0) << r.err;

    // Found, the pictures are those the printing options give, byte for
    // byte, plane pictures too.
    r = Cli("preview -q '" + P("s.prn") + "' -o '" + P("found.png") + "' --planes '" + P("found") +
                "'",
            dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli("preview -q '" + P("s.prn") + "' -o '" + P("given.png") + "' --planes '" + P("given") +
                "' " + p.options,
            dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *page : {"found.png", "found-2.png"}) {
      std::string given = page;
      given.replace(0, 5, "given");
      EXPECT_TRUE(Slurp(P(page)) == Slurp(P(given))) << page;
      EXPECT_GT(Slurp(P(page)).size(), 100u);
    }
    size_t planes = 0;
    for (const auto &e : fs::directory_iterator(P("found"))) {
      ++planes;
      EXPECT_TRUE(Slurp(e.path()) == Slurp(fs::path(P("given")) / e.path().filename()))
          << e.path().filename();
    }
    EXPECT_GT(planes, 0u);
    fs::remove_all(P("found"));
    fs::remove_all(P("given"));

    r = Cli("inspect --summary '" + P("s.prn") + "'", dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("job configuration: " + std::string(p.found) + " ("), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("), found in the stream\n"), std::string::npos) << r.out;

    // The options of every other set of planes are refused, naming these.
    for (const Printed &other : kPrinted) {
      if (PlanesOf(other.found) == PlanesOf(p.found) || *other.selects == '\0')
        continue;
      SCOPED_TRACE(other.selects);
      for (const std::string &command :
           {"preview '" + P("s.prn") + "' -o '" + P("wrong.png") + "' " + other.selects,
            "inspect --summary '" + P("s.prn") + "' " + other.selects}) {
        r = Cli(command, dir_);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("; the stream fits " + std::string(p.found) + " ("), std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      }
      EXPECT_FALSE(fs::exists(P("wrong.png")));
    }
  }
}

// A five-level page of light tones only: every packed byte is also one a
// six-level packer writes, so the six-level planes fit the stream too, and
// show it otherwise. Neither is chosen.
TEST_F(StreamJobTest, TwoConfigurationsThatShowAStreamDifferentlyAreBothNamed) {
  engine::PageImage light;
  light.width = 120;
  light.height = 40;
  light.model = engine::ColorModel::Gray;
  light.samples.assign(static_cast<size_t>(light.width * light.height), 230);
  ASSERT_TRUE(WritePng8(P("light.png"), light));
  ASSERT_EQ(
      Cli("print -q '" + P("light.png") + "' -o '" + P("l.prn") + "' --media 29 --quality 15", dir_)
          .status,
      0);
  for (const std::string &command :
       {"preview '" + P("l.prn") + "' -o '" + P("l.png") + "'", "inspect '" + P("l.prn") + "'"}) {
    SCOPED_TRACE(command);
    const RunResult r = Cli(command, dir_);
    const std::string why =
        "the stream fits 2 job configurations that decode it differently; give the options of "
        "the one it was printed with: --media media-28 --quality photo (6 planes CMYKcm, levels "
        "6,6,6,6,6,6, 4 bits, packing 666666); --media media-29 --quality fast (6 planes CMYKcm, "
        "levels 5,5,5,5,5,5, 4 bits, packing 555555)";
    if (command.rfind("inspect", 0) == 0) {
      // inspect lists the stream all the same, and says why it has no ink.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("\njob configuration: not known: " + why + "\n"), std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("\nink: not counted"), std::string::npos);
      EXPECT_EQ(r.out.find("dots by level"), std::string::npos);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(P("l.png")));
  // Either one given is taken.
  for (const char *options : {"--media 29 --quality fast", "--media 28"})
    EXPECT_EQ(
        Cli("preview -q '" + P("l.prn") + "' -o '" + P("l.png") + "' " + options, dir_).status, 0)
        << options;
}

// Sets of planes that decode a stream to the same rows are one: a page
// without light inks fits the planes of media 28 (six-level light inks) and
// of media 26 fine (16-level ones) alike; the first in 'inkband configs'
// order is named, and the pictures are the same either way.
TEST_F(StreamJobTest, ConfigurationsThatShowAStreamAlikeCountAsOne) {
  engine::PageImage dark;
  dark.width = 90;
  dark.height = 30;
  dark.model = engine::ColorModel::Cmyk;
  for (int i = 0; i < dark.width * dark.height; ++i)
    for (const uint8_t v : {uint8_t{255}, uint8_t{0}, uint8_t{0}, uint8_t{200}})
      dark.samples.push_back(v);
  ASSERT_TRUE(WritePnm(P("dark.pam"), dark));
  ASSERT_EQ(
      Cli("print -q '" + P("dark.pam") + "' -o '" + P("d.prn") + "' --media 26 --quality 5", dir_)
          .status,
      0);
  RunResult r = Cli("inspect --summary '" + P("d.prn") + "'", dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("plane 4 (c): 2 band blocks, 0 rows with ink"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("job configuration: --media media-28 --quality photo ("), std::string::npos)
      << r.out;
  ASSERT_EQ(Cli("preview -q '" + P("d.prn") + "' -o '" + P("found.png") + "'", dir_).status, 0);
  ASSERT_EQ(
      Cli("preview -q '" + P("d.prn") + "' -o '" + P("given.png") + "' --media 26 --quality 5",
          dir_)
          .status,
      0);
  EXPECT_TRUE(Slurp(P("found.png")) == Slurp(P("given.png")));
}

} // namespace
} // namespace inkband::testing

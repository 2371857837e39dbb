// The printer models against the configuration contract: each prints what
// it advertises, and job values are checked against the -supported lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "driver_models.h"
#include "host/job_options.h"
#include "job_colour.h"
#include "job_settings.h"
#include "support/six_colour_profile.h"

namespace {

namespace papp = inkband::papp;
namespace host = inkband::host;
namespace engine = inkband::engine;

// Runs one job through ResolveJob with the vendor options given as a command line would write
// them, such as "inkband-quality=fast inkband-band-height=rows-8". An empty text gives no options,
// and null defaults stand for a printer without any set.
bool Resolve(const papp::DriverModel &model, ipp_quality_t quality, const char *vendorText,
             ipp_t *defaults, host::JobOptions *options, engine::PlaneLayout *layout,
             std::string *error) {
  cups_option_t *vendor = nullptr;
  const int numVendor = cupsParseOptions(vendorText, 0, &vendor);
  papp::JobRequest request;
  request.printQuality = quality;
  request.numVendor = numVendor;
  request.vendor = vendor;
  request.printerDefaults = defaults;
  // The result is kept so that the parsed options are freed on success and failure alike. The
  // request only borrows them, so they must live until this call is over.
  const bool ok = papp::ResolveJob(model, request, options, layout, error);
  cupsFreeOptions(numVendor, vendor);
  return ok;
}

// Pixels across a PWG media at a resolution.
int WidthOf(const char *media, int dpi) {
  // PWG sizes are in hundredths of a millimetre, hence the 2540 to the inch: A4 at 600 dpi is
  // 21000 * 600 / 2540 = 4960, rounded down. The name must be one CUPS knows, since the result is
  // used directly.
  const pwg_media_t *pwg = pwgMediaForPWG(media);
  return static_cast<int>(static_cast<long long>(pwg->width) * dpi / 2540);
}

TEST(PrinterModels, EveryPrintQualityHasAConfigurationThatCarriesLetterAndA4) {
  for (const papp::DriverModel &model : papp::DriverModels())
    for (ipp_quality_t quality : {IPP_QUALITY_DRAFT, IPP_QUALITY_NORMAL, IPP_QUALITY_HIGH}) {
      host::JobOptions options;
      engine::PlaneLayout layout;
      std::string error;
      ASSERT_TRUE(Resolve(model, quality, "", nullptr, &options, &layout, &error))
          << model.name << " quality " << quality << ": " << error;
      // Finds a character that is not among the model's inks, so npos means the layout's inks are
      // a subset. A lesser quality may use fewer inks than the model names.
      EXPECT_EQ(layout.Inks().find_first_not_of(model.inks), std::string::npos) << model.name;
      // PAPPL gives draft the lowest resolution, normal and high the highest.
      const int dpi =
          model.resolutions[quality == IPP_QUALITY_DRAFT ? 0 : model.resolutionCount - 1];
      // The width check uses the resolution picked just above, which relies on each model listing
      // its resolutions from lowest to highest.
      for (const char *media : {"iso_a4_210x297mm", "na_letter_8.5x11in"})
        EXPECT_LE(WidthOf(media, dpi), host::MaxPageWidth(layout))
            << model.name << " at " << dpi << " dpi on " << media;
    }
}

TEST(PrinterModels, BestQualityUsesEveryInkTheModelNames) {
  for (const papp::DriverModel &model : papp::DriverModels()) {
    host::JobOptions options;
    engine::PlaneLayout layout;
    std::string error;
    ASSERT_TRUE(Resolve(model, IPP_QUALITY_HIGH, "", nullptr, &options, &layout, &error));
    // Compares the whole string, so the order of the inks counts as well as their presence, unlike
    // the subset check in the test before.
    EXPECT_EQ(layout.Inks(), model.inks) << model.name;
  }
}

TEST(JobSettings, EverySupportedValueIsAcceptedAndOthersAreRefusedByName) {
  const papp::DriverModel &model = *papp::FindDriverModel("inkband-six-ink");
  // For each option the default must be one of its listed values, and an unknown value must be
  // refused with a message that names the option and quotes at least the first accepted value. The
  // list must not be empty, because front() is read.
  for (const papp::VendorOption &option : papp::VendorOptionsOf(model)) {
    EXPECT_NE(std::find(option.values.begin(), option.values.end(), option.defaultValue),
              option.values.end())
        << option.name;
    host::JobOptions options;
    engine::PlaneLayout layout;
    std::string error;
    const std::string bad = std::string(option.name) + "=no-such-value";
    EXPECT_FALSE(
        Resolve(model, IPP_QUALITY_NORMAL, bad.c_str(), nullptr, &options, &layout, &error));
    EXPECT_NE(error.find(option.name), std::string::npos) << error;
    EXPECT_NE(error.find(option.values.front()), std::string::npos) << error;
  }
}

TEST(JobSettings, VendorValuesBecomeTheModulesOptions) {
  const papp::DriverModel &model = *papp::FindDriverModel("inkband-six-ink");
  host::JobOptions options;
  engine::PlaneLayout layout;
  std::string error;
  // Three keywords of one job land in different places: two in the options, while the reduced
  // plane set also shows in the layout, which comes down to black alone.
  ASSERT_TRUE(Resolve(model, IPP_QUALITY_DRAFT,
                      "inkband-quality=fast inkband-plane-set=reduced inkband-band-height=rows-8",
                      nullptr, &options, &layout, &error))
      << error;
  EXPECT_EQ(options.qualityCode, 15);
  EXPECT_TRUE(options.altPlanes);
  EXPECT_EQ(host::BandHeightOf(options), 8);
  EXPECT_EQ(layout.Inks(), "K");
  ASSERT_TRUE(Resolve(model, IPP_QUALITY_NORMAL, "inkband-page-end=form-feed", nullptr, &options,
                      &layout, &error));
  EXPECT_EQ(options.protocol, host::Protocol::Second);
  EXPECT_EQ(host::BandHeightOf(options), 8);
}

TEST(JobSettings, AnOmittedValueTakesThePrintersDefault) {
  const papp::DriverModel &model = *papp::FindDriverModel("inkband-four-ink");
  ipp_t *defaults = ippNew();
  // A printer default is looked up under the option's name with "-default" added, in the printer
  // group.
  ippAddString(defaults, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "inkband-band-height-default", nullptr,
               "rows-8");
  host::JobOptions options;
  engine::PlaneLayout layout;
  std::string error;
  // EXPECT rather than ASSERT, so that a failure still reaches ippDelete at the end.
  EXPECT_TRUE(Resolve(model, IPP_QUALITY_NORMAL, "", defaults, &options, &layout, &error));
  EXPECT_EQ(options.bandHeight, 8);
  // The job's own value wins over the default.
  EXPECT_TRUE(Resolve(model, IPP_QUALITY_NORMAL, "inkband-band-height=rows-16", defaults, &options,
                      &layout, &error));
  EXPECT_EQ(options.bandHeight, 16);
  ippDelete(defaults);
}

TEST(JobSettings, AChoiceWithoutAConfigurationIsRefused) {
  const papp::DriverModel &model = *papp::FindDriverModel("inkband-six-ink");
  host::JobOptions options;
  engine::PlaneLayout layout;
  std::string error;
  EXPECT_FALSE(Resolve(model, IPP_QUALITY_NORMAL, "inkband-media=plain inkband-quality=fine",
                       nullptr, &options, &layout, &error));
  // The message has to speak of the missing configuration, which sets this refusal apart from that
  // of an unknown value, where the option is named.
  EXPECT_NE(error.find("no ink configuration"), std::string::npos) << error;
}

// A six-colour profile in CUPS's profile folder is offered to the model with
// light inks alone; a job through it takes the profile's six channels, and a
// job whose planes have no light inks fails with the reason.
TEST(JobColour, SixColourProfilesAreOfferedToTheModelWithLightInks) {
  namespace fs = std::filesystem;
  // The process number keeps test runs at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("inkband-papp-six-" + std::to_string(getpid()));
  fs::create_directories(dir / "profiles");
  const std::string six = (dir / "profiles" / "six-colour.icc").string();
  ASSERT_TRUE(inkband::testing::WriteSixColourProfile(
      "/usr/share/color/icc/ghostscript/default_cmyk.icc", six));
  // CUPS_DATADIR points at the folder above "profiles", and must be set before the profiles are
  // listed. The 1 replaces a value already in the environment.
  ASSERT_EQ(setenv("CUPS_DATADIR", dir.c_str(), 1), 0);
  // The keyword is the file's name without its extension. The path is compared too, so a profile
  // of the same name from another folder does not count.
  auto offers = [&](const char *name) {
    for (const auto &[keyword, path] : papp::PrinterProfiles(*papp::FindDriverModel(name)))
      if (keyword == "six-colour")
        return path == six;
    return false;
  };
  EXPECT_TRUE(offers("inkband-six-ink"));
  EXPECT_FALSE(offers("inkband-four-ink"));
  EXPECT_FALSE(offers("inkband-black"));

  const papp::DriverModel &model = *papp::FindDriverModel("inkband-six-ink");
  struct Case {
    ipp_quality_t quality;
    const char *inks;
    const char *why; // null: printed through the profile
  };
  // The same model and profile give both outcomes: high quality lays out light cyan and light
  // magenta, draft only the four full inks. The profile's fit therefore depends on the job's
  // planes and not on the model alone.
  const Case cases[] = {
      {IPP_QUALITY_HIGH, "CMYKcm", nullptr},
      {IPP_QUALITY_DRAFT, "CMYK", "this job's planes have no light inks"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.inks);
    host::JobOptions options;
    engine::PlaneLayout layout;
    std::string error;
    ASSERT_TRUE(Resolve(model, c.quality, "", nullptr, &options, &layout, &error)) << error;
    ASSERT_EQ(layout.Inks(), c.inks);
    cups_option_t *vendor = nullptr;
    // The request is built again here because Resolve frees its own and hands back only the
    // options and the layout.
    const int numVendor = cupsParseOptions("inkband-icc-profile=six-colour", 0, &vendor);
    papp::JobRequest request;
    request.printQuality = c.quality;
    request.numVendor = numVendor;
    request.vendor = vendor;
    std::unique_ptr<engine::ColourJob> colour;
    const bool opened = papp::OpenJobColour(model, request, layout, &colour, &error);
    // Freed before the checks, since a failed ASSERT would leave the test at once.
    cupsFreeOptions(numVendor, vendor);
    if (!c.why) {
      ASSERT_TRUE(opened) << error;
      ASSERT_TRUE(colour);
      EXPECT_EQ(colour->DeviceModel(), engine::ColorModel::CmykLight);
    } else {
      EXPECT_FALSE(opened);
      // rfind from position 0 can match only at the start, so this asks that the message begin
      // with the profile's path. The reason may stand anywhere after it.
      EXPECT_EQ(error.rfind(six + ": a 6-colour printer profile", 0), 0u) << error;
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
  }
  // Later tests in this process must not look for profiles in a folder that is about to be
  // removed.
  unsetenv("CUPS_DATADIR");
  fs::remove_all(dir);
}

// A document's text, with roff's escaped hyphens made plain.
std::string DocumentText(const std::string &name) {
  // A file that cannot be opened gives an empty string, which the caller has to check.
  std::ifstream in(std::string(INKBAND_DOCS_DIR) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  std::string plain = text.str();
  // Only the backslash is erased, so "band\-height" becomes "band-height". The search goes on from
  // the hyphen now at that position, and the loop ends when no pair is left.
  for (size_t at = 0; (at = plain.find("\\-", at)) != std::string::npos;)
    plain.erase(at, 1);
  return plain;
}

// Each document lists the options its own way: the man page as NAME=VALUES
// items, the guide as a table of `NAME`.
TEST(JobSettings, EveryVendorOptionIsInTheManPageAndTheGuide) {
  struct Document {
    const char *file, *before, *after;
  };
  // The text on both sides of a name makes the match exact: "inkband-media" is sought as
  // "inkband-media=" at the start of a .BR line in the man page and as a whole table cell in the
  // guide. A longer name that merely contains it does not pass.
  for (const Document &document : {Document{"inkband-printer-app.1", "\n.BR ", "="},
                                   Document{"printer-app.md", "| `", "` |"}}) {
    const std::string text = DocumentText(document.file);
    ASSERT_FALSE(text.empty()) << document.file;
    for (const papp::DriverModel &model : papp::DriverModels()) {
      // A model's options come from two lists, the job settings and the colour settings. They are
      // joined so that a new option in either must be documented in both files.
      std::vector<papp::VendorOption> options = papp::VendorOptionsOf(model);
      for (papp::VendorOption &option : papp::ColourVendorOptions(model))
        options.push_back(std::move(option));
      for (const papp::VendorOption &option : options)
        EXPECT_NE(text.find(document.before + std::string(option.name) + document.after),
                  std::string::npos)
            << option.name << " is not listed in " << document.file;
    }
  }
}

} // namespace

// No exception leaves a callback of the application: GuardCallback turns
// each kind into a failed callback (PAPPL's job functions take the null job
// of these tests as no job), and the Ghostscript limits of the server's
// options are parsed with a reason for every bad value.
#include "callback_guard.h"

#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ghostscript_limits.h"
#include "raster_job.h"

namespace inkband::papp {
namespace {

TEST(CallbackGuard, EveryExceptionBecomesAFailedCallback) {
  EXPECT_TRUE(GuardCallback(nullptr, "a test", [] { return true; }));
  EXPECT_FALSE(GuardCallback(nullptr, "a test", [] { return false; }));
  EXPECT_FALSE(GuardCallback(nullptr, "a test", []() -> bool {
    // What the PDF filter once did with the file of a job canceled before
    // it ran.
    const char *file = nullptr;
    return std::string(file).empty();
  }));
  EXPECT_FALSE(GuardCallback(nullptr, "a test", []() -> bool { throw std::bad_alloc(); }));
  EXPECT_FALSE(GuardCallback(nullptr, "a test", []() -> bool { throw 42; }));
}

// The raster callbacks refuse a job they do not know, without throwing.
TEST(CallbackGuard, RasterCallbacksOfNoJobFail) {
  pappl_pr_options_t options{};
  const unsigned char line[4] = {};
  EXPECT_FALSE(StartRasterJob(nullptr, &options, nullptr));
  EXPECT_FALSE(StartRasterPage(nullptr, &options, nullptr, 1));
  EXPECT_FALSE(WriteRasterLine(nullptr, &options, nullptr, 0, line));
  EXPECT_FALSE(EndRasterPage(nullptr, &options, nullptr, 1));
  EXPECT_FALSE(EndRasterJob(nullptr, &options, nullptr));
}

struct LimitsCase {
  const char *options;
  bool ok;
  int seconds;
  uint64_t mib;
  const char *error; // a part of the message
};

TEST(GhostscriptLimits, ServerOptionsWithDefaultsAndRanges) {
  const LimitsCase cases[] = {
      {"", true, 120, 2048, ""},
      {"server-port=8631", true, 120, 2048, ""},
      {"ghostscript-seconds-per-page=1 ghostscript-memory-mib=16", true, 1, 16, ""},
      {"ghostscript-seconds-per-page=86400 ghostscript-memory-mib=1048576", true, 86400, 1048576,
       ""},
      {"ghostscript-seconds-per-page=0", false, 0, 0,
       "Bad 'ghostscript-seconds-per-page' value '0': a whole number of seconds from 1 to 86400."},
      {"ghostscript-seconds-per-page=86401", false, 0, 0, "from 1 to 86400"},
      {"ghostscript-seconds-per-page=5s", false, 0, 0, "'5s'"},
      {"ghostscript-seconds-per-page=-5", false, 0, 0, "'-5'"},
      {"ghostscript-seconds-per-page=+5", false, 0, 0, "'+5'"},
      {"ghostscript-seconds-per-page=", false, 0, 0, "''"},
      {"ghostscript-memory-mib=15", false, 0, 0,
       "Bad 'ghostscript-memory-mib' value '15': a whole number of MiB from 16 to 1048576."},
      {"ghostscript-memory-mib=99999999999999999999", false, 0, 0, "from 16 to 1048576"},
      {"ghostscript-memory-mib=2G", false, 0, 0, "'2G'"},
  };
  for (const LimitsCase &c : cases) {
    cups_option_t *options = nullptr;
    const int count = cupsParseOptions(c.options, 0, &options);
    host::GhostscriptLimits limits;
    limits.secondsPerPage = -1;
    std::string error;
    const bool ok = GhostscriptLimitsFrom(count, options, &limits, &error);
    cupsFreeOptions(count, options);
    EXPECT_EQ(ok, c.ok) << c.options;
    if (ok) {
      EXPECT_EQ(limits.secondsPerPage, c.seconds) << c.options;
      EXPECT_EQ(limits.memoryMiB, c.mib) << c.options;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.options << ": " << error;
      EXPECT_EQ(limits.secondsPerPage, -1) << "changed on failure: " << c.options;
    }
  }
}

} // namespace
} // namespace inkband::papp

// Ghostscript's command line, the reading of how a run ended, and real runs
// through the supervised child: a raster on standard output, a page that
// never ends stopped by the budget, a memory limit it cannot live with.
#include "host/ghostscript.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/supervised_child.h"
#include "support/scratch_folder.h"

namespace inkband::host {
namespace {

using namespace std::chrono_literals;

// Matches a whole argument, never a part: "-r1200" would not be found where the list holds
// "-r1200x1200".
bool Has(const std::vector<std::string> &args, const std::string &arg) {
  for (const std::string &a : args)
    if (a == arg)
      return true;
  return false;
}

TEST(GhostscriptArgs, AreTheJobsSizeResolutionColourAndRange) {
  GhostscriptRasterJob job;
  job.input = "-dangerous name.pdf";
  job.xdpi = job.ydpi = 1200;
  job.width = 9920;
  job.height = 14032;
  job.colorSpace = 18;
  job.firstPage = 2;
  job.lastPage = 5;
  const std::vector<std::string> args = GhostscriptRasterArgs(job);
  // Stops the test here on a short list, because front(), back() and args[args.size() - 2] below
  // are undefined without enough elements.
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args.front(), "gs");
  for (const char *arg :
       {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r1200x1200", "-g9920x14032",
        "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-dFirstPage=2", "-dLastPage=5",
        "-sOutputFile=%stdout", "-sstdout=%stderr"})
    EXPECT_TRUE(Has(args, arg)) << arg;
  // The file, whatever its name, comes after "--".
  EXPECT_EQ(args[args.size() - 2], "--");
  EXPECT_EQ(args.back(), job.input);

  // The same job again with only the device and the last page changed. A last page of 0 means no
  // upper bound, so the option has to be absent, not present with a 0.
  job.device = RasterDevice::Cups;
  job.lastPage = 0;
  const std::vector<std::string> cups = GhostscriptRasterArgs(job);
  EXPECT_TRUE(Has(cups, "-sDEVICE=cups"));
  // rfind from position 0 matches only at the start, so a -dLastPage argument fails here whatever
  // number follows it.
  for (const std::string &a : cups)
    EXPECT_NE(a.rfind("-dLastPage", 0), 0u) << a;
}

ChildExit Exited(int code) {
  ChildExit e;
  e.exited = true;
  e.code = code;
  return e;
}

// Leaves exited at its default, which is how a death by signal differs from an exit status.
ChildExit Signalled(int signal) {
  ChildExit e;
  e.signal = signal;
  return e;
}

TEST(GhostscriptFailure, NamesTheMemoryLimitOnlyWhenItWasReached) {
  GhostscriptLimits limits;
  limits.memoryMiB = 256;
  const uint64_t limit = limits.MemoryBytes();
  struct Case {
    const char *what;
    ChildExit exit;
    const char *errorOutput;
    uint64_t peak;
    // Empty when the run counts as a success.
    std::string expected;
  };
  const std::string memory = "Ghostscript ran out of its memory limit (256 MiB) on page 2.";
  // Peak use alone is no failure: exit 0 at limit - 1 with no error text gives "". A VMerror in
  // the text is enough by itself, even with exit 0 and a peak of 0. Other errors and crashes are
  // put down to memory only near the limit, and limit - (limit >> 5), one 32nd below it, still
  // counts as near while 100 << 20 does not. Otherwise the message quotes the "Error:" line from
  // among the INFO lines, with the escape byte turned into '?' and the trailing line end dropped.
  const Case cases[] = {
      {"clean", Exited(0), "INFO: Processing page 1...\n", 100 << 20, ""},
      {"clean at the limit", Exited(0), "", limit - 1, ""},
      {"VMerror", Exited(1), "Error: /VMerror in --runpdf--\nLast OS error: 12\n", 100 << 20,
       memory},
      {"VMerror reported, exit 0", Exited(0), "Error: /VMerror in --runpdf--\n", 0, memory},
      {"libraries", Exited(127),
       "gs: error while loading shared libraries: libgs.so.10: failed to map segment from shared "
       "object\n",
       0, memory},
      {"a drawing error at the limit", Exited(0),
       "   **** Error: Page drawing error occurred.\n               Output may be incorrect.\n",
       limit - (limit >> 5), memory},
      {"a crash at the limit", Signalled(11), "", limit, memory},
      {"a crash below it", Signalled(11), "", 100 << 20,
       "Ghostscript could not render page 2 (signal 11 (Segmentation fault))."},
      {"a bad document", Exited(1),
       "INFO: Start rendering...\nError: /undefined in --nostringval--\nINFO: Rendering "
       "completed\n",
       50 << 20,
       "Ghostscript could not render page 2 (exit status 1: Error: /undefined in "
       "--nostringval--)."},
      {"control characters", Exited(1), "bad\x1b[2Jthing\r\n", 0,
       "Ghostscript could not render page 2 (exit status 1: bad?[2Jthing)."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(GhostscriptFailure(c.exit, c.errorOutput, c.peak, limits, 2), c.expected) << c.what;
  // Without a limit nothing is blamed on it.
  EXPECT_FALSE(RanOutOfMemory(Exited(1), "Error: /VMerror", 0, 0));
}

TEST(GhostscriptFailure, TheLimitsInWords) {
  GhostscriptLimits limits;
  // Pins the default limits, 120 s and 2048 MiB, along with the wording.
  EXPECT_EQ(TimeLimitMessage(limits, 3), "Ghostscript took longer than 120 s on page 3.");
  EXPECT_EQ(MemoryLimitMessage(limits, 1),
            "Ghostscript ran out of its memory limit (2048 MiB) on page 1.");
}

class GhostscriptRun : public testing::ScratchFolderTest {
protected:
  void SetUp() override {
    // The shell's status is non-zero when it cannot find gs. The skip returns from SetUp at once,
    // so no scratch folder is set up and the test body does not run.
    if (std::system("gs --version >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "gs is not installed";
    ScratchFolderTest::SetUp();
  }
  std::string WriteFile(const char *name, const char *text) {
    const std::string path = P(name);
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    return path;
  }
};

// At 72 dpi one PostScript unit is one pixel, so the 100 by 120 page is small and quick to render.
GhostscriptRasterJob SmallPage(const std::string &input) {
  GhostscriptRasterJob job;
  job.input = input;
  job.xdpi = job.ydpi = 72;
  job.width = 100;
  job.height = 120;
  return job;
}

// Reads until the end, the budget or a failure; the bytes in *out.
ReadStatus Drain(SupervisedChild &child, std::chrono::nanoseconds *budget, std::string *out) {
  char buffer[65536];
  size_t got = 0;
  ReadStatus status;
  // Only the first got bytes of the buffer are valid after each read. The same budget goes into
  // each call, so it bounds the whole output and not a single read.
  while ((status = child.Read(buffer, sizeof buffer, &got, budget, {})) == ReadStatus::Data)
    out->append(buffer, got);
  return status;
}

TEST_F(GhostscriptRun, RendersAPageToPwgRasterOnStandardOutput) {
  const std::string ps = WriteFile("page.ps", "%!PS\n0 0 50 50 rectfill showpage\n");
  std::string error;
  auto gs = SupervisedChild::Start(GhostscriptRasterArgs(SmallPage(ps)),
                                   {GhostscriptLimits{}.MemoryBytes()}, &error);
  ASSERT_TRUE(gs) << error;
  std::string raster;
  std::chrono::nanoseconds budget = 60s;
  // The output is read to its end before the wait, since a child blocked on a full pipe would
  // never exit.
  ASSERT_EQ(Drain(*gs, &budget, &raster), ReadStatus::End) << gs->Error();
  const ChildExit exit = gs->Wait(10s);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe() << gs->ErrorOutput();
  ASSERT_GT(raster.size(), 4u + 1796u); // the sync word, a page header and rows
  EXPECT_EQ(raster.substr(0, 4), "RaS2");
  // The page number 2 has no effect here, as a successful run gives the empty string for any page.
  EXPECT_EQ(GhostscriptFailure(exit, gs->ErrorOutput(), gs->PeakAddressSpace(), {}, 2), "");
  EXPECT_GT(gs->PeakAddressSpace(), 0u);
}

TEST_F(GhostscriptRun, APageThatNeverEndsUsesUpItsBudget) {
  // Each turn pushes a number and pops it again, so the stack does not grow and time is the only
  // limit the program can meet.
  const std::string ps = WriteFile("loop.ps", "%!PS\n{ 1 pop } loop\n");
  std::string error;
  auto gs = SupervisedChild::Start(GhostscriptRasterArgs(SmallPage(ps)), {}, &error);
  ASSERT_TRUE(gs) << error;
  std::string raster;
  std::chrono::nanoseconds budget = 500ms;
  EXPECT_EQ(Drain(*gs, &budget, &raster), ReadStatus::TimedOut);
  // The program never reaches showpage, so no byte of a page may have come out.
  EXPECT_TRUE(raster.empty());
  // Taken while the child still runs, for the check after Stop.
  const pid_t pid = gs->Pid();
  EXPECT_TRUE(gs->Stop().stopped);
  // The exe link no longer resolves once the process has ended, so this shows that Stop ended the
  // child and did not merely ask it to.
  EXPECT_NE(access(("/proc/" + std::to_string(pid) + "/exe").c_str(), F_OK), 0);
}

TEST_F(GhostscriptRun, TooLittleMemoryIsNamedAsTheReason) {
  const std::string ps = WriteFile("page.ps", "%!PS\nshowpage\n");
  GhostscriptLimits limits;
  limits.memoryMiB = kMinGhostscriptMemoryMiB;
  std::string error;
  auto gs =
      SupervisedChild::Start(GhostscriptRasterArgs(SmallPage(ps)), {limits.MemoryBytes()}, &error);
  ASSERT_TRUE(gs) << error;
  std::string raster;
  std::chrono::nanoseconds budget = 60s;
  // Running out of memory looks like an ordinary end of output to the reader. The failure only
  // shows in the exit and the error output below.
  EXPECT_EQ(Drain(*gs, &budget, &raster), ReadStatus::End);
  const ChildExit exit = gs->Wait(10s);
  EXPECT_FALSE(exit.Succeeded());
  // Whether gs reports a VMerror, fails to load its libraries or crashes under this limit, the
  // message has to be the same.
  EXPECT_EQ(GhostscriptFailure(exit, gs->ErrorOutput(), gs->PeakAddressSpace(), limits, 1),
            MemoryLimitMessage(limits, 1))
      << gs->ErrorOutput();
}

} // namespace
} // namespace inkband::host

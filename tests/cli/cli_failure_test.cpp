// The inkband command when things go wrong: a failed command never costs
// the user's existing file (a regular file, a link, a device node, a FIFO),
// every write error is an error naming the output and the system's reason,
// hostile images are refused from their header within a small memory bound,
// a tall image prints in memory of a few rows, and undecodable data is an
// error, never a blank page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/standard_input.h"
#include "engine/page_image.h"
#include "host/job_driver.h"
#include "support/jpeg_writer.h"
#include "support/scratch_folder.h"
#include "test_images.h"

namespace inkband::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string err;
  long maxRssKb = 0;
};

// Runs one shell line in which "inkband" stands for the command under test;
// the shell execs the command, so the resident size is the command's.
Outcome Shell(const std::string &line, const fs::path &dir) {
  const std::string cli = std::string("'") + INKBAND_CLI_PATH + "'";
  std::string cmd = "exec " + line;
  for (size_t at = 0; (at = cmd.find("inkband ", at)) != std::string::npos;) {
    cmd.replace(at, 7, cli);
    at += cli.size();
  }
  const fs::path err = dir / "stderr.txt";
  cmd += " 2>'" + err.string() + "'";
  Outcome r;
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int raw = 0;
  struct rusage usage {};
  wait4(pid, &raw, 0, &usage);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.maxRssKb = usage.ru_maxrss;
  r.err = Slurp(err);
  return r;
}

class CliFailureTest : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    ASSERT_TRUE(WritePng8(P("good.png"), GeneratedPage(60, 40, engine::ColorModel::Rgb, 5)));
    std::ofstream(P("not-an-image.png")) << "hello";
  }
  std::string Q(const std::string &name) const {
    std::string quoted = P(name);
    quoted.insert(quoted.begin(), '\'');
    quoted.push_back('\'');
    return quoted;
  }
  // Files in the folder whose names start with a dot: left-over temporaries.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(dir_))
      if (e.path().filename().string().rfind(".", 0) == 0)
        found.push_back(e.path().string());
    return found;
  }
};

// What the target is before the failing command, and how to tell it is
// unharmed after it.
enum class Target { RegularFile, LinkToFile, DeviceNode, Fifo };

TEST_F(CliFailureTest, AFailedCommandLeavesTheOutputAsItWas) {
  ASSERT_EQ(Shell("inkband print -q " + Q("good.png") + " -o " + Q("stream.prn"), dir_).status, 0);
  const std::string kept = "the user's own bytes\n";
  const bool root = geteuid() == 0;
  struct Failing {
    const char *name;
    std::string args; // OUT stands for the target
  };
  const Failing commands[] = {
      {"print_missing_input", "print -q " + Q("missing.png") + " -o OUT"},
      {"print_second_input_bad",
       "print -q " + Q("good.png") + " " + Q("not-an-image.png") + " -o OUT"},
      {"print_no_configuration", "print -q " + Q("good.png") + " --media 33 -o OUT"},
      {"preview_wrong_options", "preview " + Q("stream.prn") + " --quality 15 -o OUT"},
      {"preview_not_a_stream", "preview " + Q("good.png") + " -o OUT"},
  };
  for (const Target target :
       {Target::RegularFile, Target::LinkToFile, Target::DeviceNode, Target::Fifo}) {
    if (target == Target::DeviceNode && !root)
      continue; // mknod of a character device needs root
    for (const Failing &c : commands) {
      SCOPED_TRACE(std::string(c.name) + " target " + std::to_string(static_cast<int>(target)));
      const std::string out = P("out"), real = P("real");
      fs::remove(out);
      fs::remove(real);
      switch (target) {
      case Target::RegularFile:
        std::ofstream(out) << kept;
        break;
      case Target::LinkToFile:
        std::ofstream(real) << kept;
        fs::create_symlink(real, out);
        break;
      case Target::DeviceNode: // the null device's numbers
        ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        break;
      case Target::Fifo:
        ASSERT_EQ(mkfifo(out.c_str(), 0666), 0);
        break;
      }
      std::string args = c.args;
      args.replace(args.find("OUT"), 3, "'" + out + "'");
      // A FIFO gets a reader (this process, which never blocks opening it
      // for reading and writing), so that a command that does open it goes on.
      const int reader = target == Target::Fifo ? open(out.c_str(), O_RDWR | O_NONBLOCK) : -1;
      const Outcome r = Shell("inkband " + args, dir_);
      if (reader >= 0)
        close(reader);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      struct stat st {};
      ASSERT_EQ(lstat(out.c_str(), &st), 0) << "the output was removed";
      switch (target) {
      case Target::RegularFile:
        EXPECT_EQ(Slurp(out), kept);
        break;
      case Target::LinkToFile:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(Slurp(real), kept);
        break;
      case Target::DeviceNode:
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        break;
      case Target::Fifo:
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        break;
      }
      EXPECT_TRUE(Temporaries().empty()) << Temporaries()[0];
    }
  }
}

// A name that leads to a pipe through a link (/dev/stdout) is written in
// place, as the pipe itself would be.
TEST_F(CliFailureTest, ALinkToAPipeIsWrittenInPlace) {
  ASSERT_EQ(Shell("inkband print -q " + Q("good.png") + " -o " + Q("direct.prn"), dir_).status, 0);
  const Outcome r = Shell("sh -c \"inkband print -q " + Q("good.png") + " -o /dev/stdout | cat >" +
                              Q("piped.prn") + "\"",
                          dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(P("piped.prn")), Slurp(P("direct.prn")));
}

TEST_F(CliFailureTest, PlanePicturesAndDemoFilesSurviveAFailedRun) {
  // Planes of an earlier run, then a run whose second page fails.
  ASSERT_EQ(
      Shell("inkband print -q " + Q("good.png") + " -o " + Q("a.prn") + " --planes " + Q("planes"),
            dir_)
          .status,
      0);
  const std::string picture = P("planes/page1-plane0-cyan.png");
  const std::string before = Slurp(picture);
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(WritePng8(P("other.png"), GeneratedPage(60, 40, engine::ColorModel::Rgb, 77)));
  const Outcome r = Shell("inkband print -q " + Q("other.png") + " " + Q("not-an-image.png") +
                              " -o " + Q("a.prn") + " --planes " + Q("planes"),
                          dir_);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Slurp(picture), before);
  EXPECT_TRUE(Temporaries().empty());

  // The demo's stream stays as it was when its picture cannot be written.
  ASSERT_EQ(Shell("inkband demo -q -o " + Q("demo") + " >/dev/null", dir_).status, 0);
  const std::string stream = Slurp(P("demo/demo.prn"));
  fs::remove(P("demo/demo.png"));
  fs::create_directory(P("demo/demo.png"));
  const Outcome demo =
      Shell("inkband demo -q --quality fast -o " + Q("demo") + " >/dev/null", dir_);
  EXPECT_EQ(demo.status, 1) << demo.err;
  EXPECT_NE(demo.err.find("demo.png: cannot write: Is a directory"), std::string::npos) << demo.err;
  EXPECT_EQ(Slurp(P("demo/demo.prn")), stream);
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(CliFailureTest, WriteErrorsNameTheOutputAndTheReason) {
  ASSERT_EQ(Shell("inkband print -q " + Q("good.png") + " -o " + Q("s.prn"), dir_).status, 0);
  const std::string streamArg = Q("s.prn");
  struct Case {
    std::string line;
    const char *expect;
  };
  std::vector<Case> cases;
  // Every command that prints to standard output, onto a full device and
  // onto a closed descriptor.
  for (const std::string &cmd : std::vector<std::string>{
           "configs", "--help", "help print", "print --help", "--version", "inspect " + streamArg,
           "demo -q -o " + Q("demo"), "print -q " + Q("good.png")})
    for (const char *redirect : {">/dev/full", ">&-"})
      cases.push_back({"inkband " + cmd + " " + redirect, nullptr});
  cases.push_back({"inkband print -q " + Q("good.png") + " -o /dev/full",
                   "/dev/full: cannot write: No space left on device"});
  cases.push_back({"inkband preview " + streamArg + " -o /dev/full", "/dev/full: cannot write"});
  cases.push_back({"inkband print -q " + Q("good.png") + " -o " + Q("missing/x.prn"),
                   "missing/x.prn: cannot create: No such file or directory"});
  cases.push_back(
      {"inkband print -q " + Q("good.png") + " -o " + Q("."), ": cannot write: Is a directory"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome r = Shell(c.line + " </dev/null", dir_);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (c.expect)
      EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    else if (c.line.find("/dev/full") != std::string::npos)
      EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    else
      EXPECT_NE(r.err.find("Bad file descriptor"), std::string::npos) << r.err;
  }
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps shadow memory for what every thread touches, so the
// engine's band buffers weigh several times their size there.
constexpr long kMemoryScale = 4;
#else
constexpr long kMemoryScale = 1;
#endif

// Files of a few hundred bytes that declare pages of billions of pixels.
TEST_F(CliFailureTest, ImagesDeclaringHugeSizesAreRefusedFromTheirHeader) {
  const Outcome small = Shell("inkband print -q " + Q("good.png") + " -o " + Q("s.prn"), dir_);
  ASSERT_EQ(small.status, 0) << small.err;
  ASSERT_TRUE(WritePngHeaderOnly(P("huge.png"), 65535, 65535));
  ASSERT_TRUE(WritePngHeaderOnly(P("wide.png"), 40000, 65535));
  // Wide enough to be printed: its missing data shows at the first row.
  ASSERT_TRUE(WritePngHeaderOnly(P("tall.png"), 8000, 65535));
  std::ofstream(P("huge.ppm"), std::ios::binary) << "P6\n65535 65535\n255\n"
                                                 << std::string(16, 'x');
  std::ofstream(P("huge.pam"), std::ios::binary)
      << "P7\nWIDTH 65535\nHEIGHT 65535\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"
      << std::string(8, 'x');
  std::ofstream(P("tall.pgm"), std::ios::binary) << "P5\n100 4000000\n255\n" << std::string(8, 'x');
  ASSERT_TRUE(WriteTiffRawStrip(P("huge.tif"), 65535, 65535, COMPRESSION_ADOBE_DEFLATE,
                                std::string(4000, '\0')));
  const engine::PageImage picture = GeneratedPage(64, 48, engine::ColorModel::Rgb, 7);
  ASSERT_TRUE(WriteJpeg(P("huge.jpg"), picture) && SetJpegSize(P("huge.jpg"), 65000, 65000));
  // Within the page's width, but libjpeg would hold 40000 x 65000 pixels' coefficients.
  ASSERT_TRUE(WriteJpeg(P("huge-progressive.jpg"), picture, {.progressive = true}) &&
              SetJpegSize(P("huge-progressive.jpg"), 6000, 65000));
  struct Case {
    const char *file;
    const char *expect;
  };
  const Case cases[] = {
      {"huge.png", "65535 pixels wide"},
      {"wide.png", "40000 pixels wide"},
      {"tall.png", "bad PNG"},
      {"huge.ppm", "65535 pixels wide"},
      {"huge.pam", "65535 pixels wide"},
      {"huge.tif", "65535 pixels wide"},
      {"tall.pgm", "4000000 lines high"},
      {"huge.jpg", "65000 pixels wide"},
      {"huge-progressive.jpg", "progressive JPEG of 6000x65000 pixels needs"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome r = Shell("inkband print -q " + Q(c.file) + " -o " + Q("x.prn"), dir_);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(P(c.file)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    EXPECT_LT(r.maxRssKb, small.maxRssKb + kMemoryScale * 16 * 1024)
        << "the header's size was trusted";
  }
}

// 2000 x 20000 gray pixels are 40 MB whole, their plane 5 MB; read and
// rendered row by row the command stays within a few MB of a tiny job.
TEST_F(CliFailureTest, ATallImagePrintsInMemoryOfAFewRows) {
  const std::string options = " --quality 15 --alt-planes -q -o " + Q("tall.prn");
  const Outcome small = Shell("inkband print " + Q("good.png") + options, dir_);
  ASSERT_EQ(small.status, 0) << small.err;
  ASSERT_TRUE(WriteTallPng(P("tall.png"), 2000, 20000));
  const Outcome r = Shell("inkband print " + Q("tall.png") + options, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.maxRssKb, small.maxRssKb + kMemoryScale * 12 * 1024);
  const Outcome listing =
      Shell("inkband inspect --summary " + Q("tall.prn") + " >" + Q("l.txt"), dir_);
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(Slurp(P("l.txt")).find("1 page"), std::string::npos);
}

TEST_F(CliFailureTest, UndecodableImageDataIsAnErrorNamingTheFile) {
  ASSERT_TRUE(
      WriteTiffRawStrip(P("garbage-lzw.tif"), 64, 64, COMPRESSION_LZW, std::string(200, '\xA5')));
  ASSERT_TRUE(WriteTiffRawStrip(P("garbage-deflate.tif"), 64, 64, COMPRESSION_ADOBE_DEFLATE,
                                std::string(200, '\x5A')));
  ASSERT_TRUE(WriteTiffRawStrip(P("unknown-codec.tif"), 64, 64, 50123, std::string(200, '\0')));
  ASSERT_TRUE(
      WriteTiffRawStrip(P("short-strip.tif"), 64, 64, COMPRESSION_NONE, std::string(100, '\0')));
  std::ofstream(P("long-tuple.pam"), std::ios::binary)
      << "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE " << std::string(600, 'G')
      << "\nENDHDR\n"
      << std::string(4, '\0');
  // The library takes a comment only at the start of a line, and a header
  // line in pieces of 255 bytes.
  std::ofstream(P("indented-comment.pam"), std::ios::binary)
      << "P7\nWIDTH 2\nHEIGHT 2\n\t# note\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"
      << std::string(4, '\0');
  std::ofstream(P("long-comment.pam"), std::ios::binary)
      << "P7\nWIDTH 2\nHEIGHT 2\n#" << std::string(300, 'c')
      << "\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"
      << std::string(4, '\0');
  std::ofstream(P("no-endhdr.pam"), std::ios::binary)
      << "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n"
      << std::string(4, '\0');
  std::ofstream(P("cut.pgm"), std::ios::binary) << "P5\n64 64\n255\n" << std::string(100, '\0');
  // libjpeg pads a JPEG cut short with grey rows: an error here.
  for (const bool progressive : {false, true}) {
    const std::string jpeg = P(progressive ? "cut-progressive.jpg" : "cut.jpg");
    ASSERT_TRUE(WriteJpeg(jpeg, GeneratedPage(200, 150, engine::ColorModel::Rgb, 9),
                          {.progressive = progressive}));
    fs::resize_file(jpeg, fs::file_size(jpeg) / 2);
  }
  fs::create_directory(P("a-folder"));
  for (const char *file :
       {"garbage-lzw.tif", "garbage-deflate.tif", "unknown-codec.tif", "short-strip.tif",
        "long-tuple.pam", "indented-comment.pam", "long-comment.pam", "no-endhdr.pam", "cut.pgm",
        "cut.jpg", "cut-progressive.jpg", "a-folder"}) {
    SCOPED_TRACE(file);
    // Run under the sanitizers, a leak would change the status.
    const Outcome r = Shell("inkband print -q " + Q(file) + " -o " + Q("x.prn"), dir_);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(P(file)), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(P("x.prn")));
  }
}

TEST_F(CliFailureTest, EveryPageOfAMultiPageTiffPrints) {
  const std::vector<engine::PageImage> pages = {GeneratedPage(50, 40, engine::ColorModel::Rgb, 1),
                                                GeneratedPage(70, 30, engine::ColorModel::Gray, 2),
                                                GeneratedPage(40, 20, engine::ColorModel::Rgb, 3)};
  ASSERT_TRUE(WriteMultiPageTiff(P("three.tif"), pages));
  const Outcome r = Shell("inkband print -q " + Q("three.tif") + " " + Q("good.png") + " -o " +
                              Q("m.prn") + " --planes " + Q("planes"),
                          dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Shell("inkband inspect --summary " + Q("m.prn") + " >" + Q("l.txt"), dir_).status, 0);
  EXPECT_NE(Slurp(P("l.txt")).find("4 pages"), std::string::npos) << Slurp(P("l.txt"));
  EXPECT_TRUE(fs::exists(P("planes/page3-plane0-cyan.png")));
  EXPECT_TRUE(fs::exists(P("planes/page4-plane0-cyan.png")));
}

} // namespace
} // namespace inkband::testing

namespace inkband::testing {
namespace {

// Rows that do not decode under preview's options are refused, never drawn
// as garbage; page sizes past the job's limits are refused before anything
// is allocated.
TEST_F(CliFailureTest, PreviewRefusesWhatDoesNotDecodeUnderItsOptions) {
  ASSERT_TRUE(WritePng8(P("page.png"), GeneratedPage(200, 200, engine::ColorModel::Rgb, 11)));
  ASSERT_EQ(Shell("inkband print -q " + Q("page.png") + " -o " + Q("s.prn"), dir_).status, 0);
  // The same stream with its first skip repeated: a page far taller than
  // any the host prints, in a few more kilobytes.
  std::string bytes = Slurp(P("s.prn"));
  const size_t skip = bytes.find("\x1b(e");
  ASSERT_NE(skip, std::string::npos);
  const size_t length =
      static_cast<uint8_t>(bytes[skip + 3]) | static_cast<uint8_t>(bytes[skip + 4]) << 8;
  const std::string command = bytes.substr(skip, 5 + length);
  std::string tall = bytes.substr(0, skip);
  for (int i = 0; i < 5000; ++i)
    tall += command;
  tall += bytes.substr(skip);
  std::ofstream(P("tall.prn"), std::ios::binary) << tall;

  struct Case {
    std::string args;
    int status;
    const char *expect;
  };
  const Case cases[] = {
      // Six planes either way; the fourth plain (9 levels) or six-level packed.
      {Q("s.prn") + " --media 28 --size 200x200", 1, "past the page's width of 200"},
      // Six-level packed planes read as five-level ones.
      {Q("s.prn") + " --media 29 --quality 15", 1, "five-level group"},
      {Q("tall.prn"), 1, "a page of this job is at most"},
      {Q("s.prn") + " --size 100000x100000", 2, "is larger than a page of this job"},
      {Q("s.prn") + " --size 200x70000", 2, "is larger than a page of this job"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r =
        Shell("inkband preview " + c.args + " -o " + Q("x.png") + " --planes " + Q("planes"), dir_);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("x.png")));
    EXPECT_FALSE(fs::exists(P("planes/page1-plane0-cyan.png")));
  }
  // With the options it was printed with, the same stream previews.
  EXPECT_EQ(
      Shell("inkband preview " + Q("s.prn") + " --size 200x200 -o " + Q("x.png"), dir_).status, 0);
}

} // namespace
} // namespace inkband::testing

namespace inkband::testing {
namespace {

// Starts one shell line as Shell does, without waiting; the three signals
// the tests send have their default action in the command whatever this
// process was given.
pid_t Start(const std::string &line, const fs::path &dir) {
  const std::string cli = std::string("'") + INKBAND_CLI_PATH + "'";
  std::string cmd = "exec " + line;
  for (size_t at = 0; (at = cmd.find("inkband ", at)) != std::string::npos;) {
    cmd.replace(at, 7, cli);
    at += cli.size();
  }
  cmd += " 2>'" + (dir / "stderr.txt").string() + "' </dev/null";
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int s : {SIGTERM, SIGHUP, SIGINT})
      signal(s, SIG_DFL);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  return pid;
}

// The default job's stream of one page whose only ink is one row of 8100
// pixels of level 8 on its K plane below `skipped` blank bands: a few
// hundred bytes for a page of up to 8100 x 65535 pixels, as the module
// writes it (preview takes only what the module writes).
std::string SparseStream(int skipped) {
  std::string bytes;
  host::JobDriver job([&](std::span<const uint8_t> b) {
    bytes.append(reinterpret_cast<const char *>(b.data()), b.size());
    return true;
  });
  const std::vector<uint8_t> row(4050, 0x88);
  std::vector<const uint8_t *> rows(6, nullptr);
  EXPECT_TRUE(job.Open({}));
  EXPECT_TRUE(job.StartPage());
  EXPECT_TRUE(job.FeedLine(0, rows, 8100));
  rows[3] = row.data();
  EXPECT_TRUE(job.FeedLine(skipped * 16, rows, 8100));
  EXPECT_TRUE(job.EndPage());
  EXPECT_TRUE(job.EndJob());
  return bytes;
}

class CliSignalTest : public CliFailureTest {};

// A print or preview ended by a signal while it writes leaves no temporary
// file and no folder it made; the signal still ends it.
TEST_F(CliSignalTest, ASignalEndsTheCommandAndRemovesItsTemporaries) {
  ASSERT_TRUE(WriteTallPng(P("tall.png"), 4000, 20000));
  std::ofstream(P("sparse.prn"), std::ios::binary) << SparseStream(4095);
  struct Case {
    const char *name;
    std::string line;
    size_t temporaries; // once this many exist, the command is writing them all
  };
  const Case cases[] = {
      {"print",
       "inkband print -q --threads 1 " + Q("tall.png") + " -o " + Q("out/job.prn") + " --planes " +
           Q("planes"),
       7},
      {"preview",
       "inkband preview -q --max-megapixels 600 " + Q("sparse.prn") + " -o " + Q("out/page.png") +
           " --planes " + Q("planes"),
       7},
  };
  fs::create_directory(P("out"));
  for (const Case &c : cases)
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + " signal " + std::to_string(signal));
      const pid_t pid = Start(c.line, dir_);
      ASSERT_GT(pid, 0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (Temporaries().size() < c.temporaries && std::chrono::steady_clock::now() < deadline)
        usleep(1000);
      EXPECT_EQ(Temporaries().size(), c.temporaries);
      kill(pid, signal);
      int raw = 0;
      ASSERT_EQ(waitpid(pid, &raw, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw << Slurp(P("stderr.txt"));
      EXPECT_TRUE(Temporaries().empty()) << Temporaries()[0];
      EXPECT_FALSE(fs::exists(P("planes"))) << "the plane folder the command made stayed";
      EXPECT_TRUE(fs::is_empty(P("out")));
    }
}

} // namespace
} // namespace inkband::testing

namespace inkband::testing {
namespace {

// Everything under the folder, but the error output the tests capture: each
// entry's kind and, for a file its bytes, for a link where it leads.
std::map<std::string, std::string> Listing(const fs::path &dir) {
  std::map<std::string, std::string> entries;
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    if (name == "stderr.txt")
      continue;
    if (fs::is_symlink(e.symlink_status()))
      entries[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (fs::is_directory(e.symlink_status()))
      entries[name] = "folder";
    else
      entries[name] = "file " + Slurp(e.path());
  }
  return entries;
}

// A palette TIFF of 8 bits whose directory has no ColorMap.
bool WritePaletteTiffWithoutColourMap(const std::string &path) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (!tif)
    return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  uint8_t row[16];
  for (int x = 0; x < 16; ++x)
    row[x] = static_cast<uint8_t>(x * 16);
  bool ok = true;
  for (uint32_t y = 0; y < 4 && ok; ++y)
    ok = TIFFWriteScanline(tif, row, y, 0) >= 0;
  TIFFClose(tif);
  return ok;
}

// Bad input of every kind: the status and the message, and the folder
// exactly as it was before (no temporary file, no new folder, no file
// changed or replaced).
TEST_F(CliSignalTest, BadInputIsRefusedAndLeavesTheFolderAsItWas) {
  const std::string sparse = SparseStream(4095);
  std::ofstream(P("sparse.prn"), std::ios::binary) << sparse;
  std::string hundred;
  for (int i = 0; i < 100; ++i)
    hundred += sparse;
  std::ofstream(P("sparse100.prn"), std::ios::binary) << hundred;
  ASSERT_TRUE(WritePaletteTiffWithoutColourMap(P("palette.tif")));
  ASSERT_TRUE(WritePnm(P("a.pgm"), GeneratedPage(30, 20, engine::ColorModel::Gray, 4)));
  std::ofstream(P("junk-after.pgm"), std::ios::binary)
      << Slurp(P("a.pgm")) << Slurp(P("a.pgm")) << "junk";
  fs::create_directory(P("demo"));
  std::ofstream(P("demo/demo.prn")) << "an earlier demo's stream";
  fs::create_symlink("missing/x.prn", P("to-missing-folder"));
  fs::create_symlink("loop-b", P("loop-a"));
  fs::create_symlink("loop-a", P("loop-b"));

  struct Case {
    std::string line;
    int status;
    std::string expect;
    std::string absent = ""; // not in the message
  };
  const std::string good = Q("good.png");
  const std::vector<Case> cases = {
      {"inkband print -q " + good + " --threads 0", 2,
       "--threads must be auto or a count from 1 to 256, not '0'"},
      {"inkband print -q " + good + " --threads 257", 2,
       "must be auto or a count from 1 to 256, not '257'"},
      // Offered are only the media that have planes for the other choices.
      {"inkband print -q " + good + " --media glossy", 2,
       "--media must be one of plain (0), media-28 (28), ", "media-33"},
      {"inkband print -q " + good + " --media glossy", 2,
       "(the media with planes for mode 239, "
       "quality photo (0), plane set 0), not 'glossy'",
       "media-103"},
      {"inkband print -q " + good + " --media 5 --quality draft --alt-planes", 2,
       "--media must be one of plain (0) (the media with planes for mode 239, quality draft (20), "
       "plane set 1), not '5'"},
      {"inkband print -q " + good + " --media media-36", 1,
       "no plane configuration for mode 239, media 36, ", "media-36 (36)"},
      {"inkband print -q " + good + " --media media-36", 1,
       "; media with planes for mode 239, quality photo (0), plane set 0: plain (0), "},
      {"inkband print -q " + Q("palette.tif"), 1,
       P("palette.tif") + ": palette TIFF without a colour map"},
      {"inkband print -q " + Q("junk-after.pgm"), 1, P("junk-after.pgm") + ": bad PNM (image 3)"},
      {"inkband print -q - - <" + good, 2, "standard input ('-') can be read only once"},
      {"inkband print -q - <" + Q("not-an-image.png"), 1,
       "standard input: not a PNG, JPEG, PNM or TIFF image"},
      {"inkband print -q - </dev/null", 1, "standard input: empty file, not an image"},
      {"inkband print -q - <" + Q("junk-after.pgm"), 1, "standard input: bad PNM (image 3)"},
      // A failing print or preview takes back the plane folder it made.
      {"inkband print -q " + good + " " + Q("not-an-image.png") + " --planes " + Q("planes"), 1,
       "not a PNG, JPEG, PNM or TIFF image"},
      {"inkband print -q " + good + " --planes " + Q("planes") + " >/dev/full", 1,
       "standard output: cannot write: No space left on device"},
      {"inkband preview " + Q("sparse.prn") + " --quality 15 -o " + Q("x.png") + " --planes " +
           Q("planes"),
       1, "the job options give 4 planes"},
      // A few bytes of stream for pictures of billions of pixels.
      {"inkband preview " + Q("sparse.prn") + " -o " + Q("x.png") + " --planes " + Q("planes"), 1,
       P("sparse.prn") + ": its 1 page makes pictures of 531 megapixels (8100x65521) from 149 "
                         "bytes of stream; a stream this size may ask for 256 megapixels (give "
                         "--max-megapixels 531 to draw them)"},
      {"inkband preview " + Q("sparse100.prn") + " -o " + Q("x.png"), 1,
       "its 100 pages make pictures of 53073 megapixels from 14900 bytes of stream"},
      {"inkband preview " + Q("sparse.prn") + " --max-megapixels 100 -o " + Q("x.png"), 1,
       "--max-megapixels allows 100 (give --max-megapixels 531 to draw them)"},
      {"inkband preview " + Q("sparse.prn") + " --max-megapixels 0 -o " + Q("x.png"), 2,
       "--max-megapixels must be a count from 1 to 1000000, not '0'"},
      // The demo commits nothing when its summary cannot be written.
      {"inkband demo -q -o " + Q("new-demo") + " >/dev/full", 1,
       "standard output: No space left on device"},
      {"inkband demo -q -o " + Q("demo") + " >/dev/full", 1,
       "standard output: No space left on device"},
      // Links that lead nowhere a file can be made.
      {"inkband print -q " + good + " -o " + Q("to-missing-folder"), 1,
       P("to-missing-folder") + ": cannot create: No such file or directory"},
      {"inkband print -q " + good + " -o " + Q("loop-a"), 1,
       P("loop-a") + ": cannot create: Too many levels of symbolic links"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const std::map<std::string, std::string> before = Listing(dir_);
    const std::string line =
        c.line.find('>') == std::string::npos && c.line.find(" -o ") == std::string::npos
            ? c.line + " -o " + Q("o.prn")
            : c.line;
    const Outcome r =
        Shell(line.find('<') == std::string::npos ? line + " </dev/null" : line, dir_);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    if (!c.absent.empty()) {
      EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::map<std::string, std::string> after = Listing(dir_);
    EXPECT_TRUE(after == before) << (after.size() > before.size() ? "new files" : "changed files");
    for (const auto &[name, what] : after)
      if (before.count(name) == 0)
        ADD_FAILURE() << "left behind: " << name;
  }
}

// Standard input is spooled up to a limit, with a clear error past it.
TEST(StandardInputSpool, RefusesMoreThanItsLimit) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::string bytes(100000, 'x');
  ASSERT_EQ(write(pipeEnds[1], bytes.data(), 60000), 60000);
  close(pipeEnds[1]);
  cli::SpooledInput spooled;
  std::string error;
  EXPECT_FALSE(spooled.Spool(pipeEnds[0], 50000, &error));
  close(pipeEnds[0]);
  EXPECT_NE(error.find("standard input: more than"), std::string::npos) << error;
  EXPECT_NE(error.find("print it from a file"), std::string::npos) << error;

  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], bytes.data(), 50000), 50000);
  close(pipeEnds[1]);
  cli::SpooledInput fits;
  EXPECT_TRUE(fits.Spool(pipeEnds[0], 50000, &error)) << error;
  close(pipeEnds[0]);
  EXPECT_EQ(fits.Size(), 50000u);
  EXPECT_EQ(Slurp(fits.Path()), bytes.substr(0, 50000));
}

// A link that leads to a name not made yet: the file is made there, and the
// link stays, through a chain of links and relative to each link's folder.
TEST_F(CliFailureTest, ALinkToAFileNotMadeYetKeepsTheLink) {
  ASSERT_EQ(Shell("inkband print -q " + Q("good.png") + " -o " + Q("direct.prn"), dir_).status, 0);
  fs::create_directory(P("jobs"));
  fs::create_symlink("../jobs/today.prn", P("jobs/next"));
  fs::create_symlink("jobs/next", P("out.prn"));
  const Outcome r = Shell("inkband print -q " + Q("good.png") + " -o " + Q("out.prn"), dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(P("out.prn")));
  EXPECT_TRUE(fs::is_symlink(P("jobs/next")));
  EXPECT_EQ(Slurp(P("jobs/today.prn")), Slurp(P("direct.prn")));
  EXPECT_TRUE(Temporaries().empty());
}

} // namespace
} // namespace inkband::testing

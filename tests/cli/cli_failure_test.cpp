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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/page_image.h"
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
    ASSERT_TRUE(WritePng8(P("good.png"), GeneratedPage(60, 40, render::ColorModel::Rgb, 5)));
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
  ASSERT_TRUE(WritePng8(P("other.png"), GeneratedPage(60, 40, render::ColorModel::Rgb, 77)));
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
  const render::PageImage picture = GeneratedPage(64, 48, render::ColorModel::Rgb, 7);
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
    ASSERT_TRUE(WriteJpeg(jpeg, GeneratedPage(200, 150, render::ColorModel::Rgb, 9),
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
  const std::vector<render::PageImage> pages = {GeneratedPage(50, 40, render::ColorModel::Rgb, 1),
                                                GeneratedPage(70, 30, render::ColorModel::Gray, 2),
                                                GeneratedPage(40, 20, render::ColorModel::Rgb, 3)};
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
  ASSERT_TRUE(WritePng8(P("page.png"), GeneratedPage(200, 200, render::ColorModel::Rgb, 11)));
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

// inkband print of PDF and PostScript documents: the pages Ghostscript
// renders print exactly as Ghostscript's own PNGs of the same pages do (so
// the stream decodes to those pages' planes), for a page range, PostScript,
// standard input and a black-only job; a damaged PDF and one that renders
// for minutes fail with Ghostscript's reason and commit nothing; a signal
// ends Ghostscript with the command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace inkband::testing {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string err;
};

// Runs one shell line in which "inkband " stands for the command under test.
RunResult Shell(const std::string &line, const fs::path &dir) {
  std::string cmd = line;
  const std::string cli = std::string("'") + INKBAND_CLI_PATH + "' ";
  for (size_t at = 0; (at = cmd.find("inkband ", at)) != std::string::npos; at += cli.size())
    cmd.replace(at, 8, cli);
  const fs::path err = dir / "stderr.txt";
  cmd = "(" + cmd + ") 2>'" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.err = Slurp(err);
  return r;
}

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

// The pages are 40 x 30 mm: 944 x 708 pixels at 600 dpi.
constexpr const char *kPageSize = "--page-size 40x30mm";
constexpr int kPages = 4;

// A PostScript program of kPages pages of flat colour patches, each page
// its own colours. The page is the printed page to the pixel, and the
// patches' edges run through pixel centres (at 300.5, 600.5 and 900.5
// pixels across, 350.5 up): Ghostscript's raster devices place a page a
// fraction of a pixel apart, and an edge near a pixel's border would fall
// on either side of it.
std::string PatchesProgram() {
  constexpr double kAcross[] = {0, 36.06, 72.06, 108.06};
  constexpr double kUp[] = {0, 42.06, 84.96};
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n<< /PageSize [113.28 84.96] >> setpagedevice\n";
  for (int page = 0; page < kPages; ++page) {
    ps << "0.9 0.8 " << page / 4.0 << " setrgbcolor 0 0 113.28 84.96 rectfill\n";
    for (int patch = 0; patch < 6; ++patch) {
      const int k = page * 7 + patch * 3, column = patch % 3, row = patch / 3;
      ps << (k % 5) / 4.0 << ' ' << (k % 3) / 2.0 << ' ' << (k % 7) / 6.0 << " setrgbcolor "
         << kAcross[column] << ' ' << kUp[row] << ' ' << kAcross[column + 1] - kAcross[column]
         << ' ' << kUp[row + 1] - kUp[row] << " rectfill\n";
    }
    ps << "showpage\n";
  }
  return ps.str();
}

// A PDF whose one page draws a form of ten copies of a form of ten copies
// ... nine deep: 10^8 fills, minutes of Ghostscript's time.
std::string EndlessPdf() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 113 85] /Resources << /XObject << /X 5 0 R "
      ">> >> /Contents 4 0 R >>",
      "<< /Length 5 >>\nstream\n/X Do\nendstream"};
  constexpr int kDepth = 9;
  for (int level = 0; level < kDepth; ++level) {
    std::string body, resources;
    if (level + 1 < kDepth) {
      for (int i = 0; i < 10; ++i)
        body += "q 1 0 0 1 0.1 0 cm /X Do Q ";
      resources = "/Resources << /XObject << /X " + std::to_string(6 + level) + " 0 R >> >> ";
    } else {
      body = "0 0 1 rg 0 0 1 1 re f";
    }
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 113 85] " + resources +
                      "/Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Ghostscript processes whose command line names path and that have not
// ended (zombies awaiting their reaper have).
int RunningWith(const std::string &path) {
  int found = 0;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string cmdline = Slurp(entry.path() / "cmdline");
    const std::string stat = Slurp(entry.path() / "stat");
    const size_t close = stat.rfind(") ");
    if (cmdline.find(path) != std::string::npos && close != std::string::npos &&
        stat[close + 2] != 'Z' && cmdline.rfind("gs", 0) == 0)
      ++found;
  }
  return found;
}

class CliDocumentTest : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    std::ofstream(P("doc.ps"), std::ios::binary) << PatchesProgram();
    ASSERT_EQ(Shell("ps2pdf " + Quoted(P("doc.ps")) + " " + Quoted(P("doc.pdf")), dir_).status, 0)
        << Slurp(dir_ / "stderr.txt");
  }

  // Ghostscript's own PNGs of the document's pages, as inkband print
  // arguments; empty when it made none.
  std::string GhostscriptPngs(const std::string &document, const std::string &range, bool gray) {
    const fs::path folder = dir_ / "gs-pages";
    fs::remove_all(folder);
    fs::create_directory(folder);
    std::string first = "1", last;
    if (!range.empty()) {
      const size_t dash = range.find('-');
      first = range.substr(0, dash);
      last = dash == std::string::npos ? first : range.substr(dash + 1);
    }
    const std::string line =
        std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -dNOINTERPOLATE -sDEVICE=") +
        (gray ? "pnggray" : "png16m") +
        " -r600 -g944x708 -dFIXEDMEDIA -dPDFFitPage -dFirstPage=" + first +
        (last.empty() ? "" : " -dLastPage=" + last) +
        " -sOutputFile=" + Quoted((folder / "page-%02d.png").string()) + " -- " +
        Quoted(P(document));
    EXPECT_EQ(Shell(line, dir_).status, 0) << Slurp(dir_ / "stderr.txt");
    std::vector<std::string> pages;
    for (const auto &e : fs::directory_iterator(folder))
      pages.push_back(e.path().string());
    std::sort(pages.begin(), pages.end());
    std::string args;
    for (const std::string &page : pages)
      args += " " + Quoted(page);
    pageCount_ = static_cast<int>(pages.size());
    return args;
  }

  int pageCount_ = 0;
};

TEST_F(CliDocumentTest, PagesPrintAsGhostscriptsOwnPngsOfThem) {
  struct Case {
    const char *name;
    const char *document;
    const char *range; // "" every page
    bool viaStandardInput;
    const char *job; // the job options; black-only planes render gray
    bool gray;
    int pages;
  };
  const Case cases[] = {
      {"pdf", "doc.pdf", "", false, "", false, kPages},
      {"pdf_range", "doc.pdf", "2-3", false, "", false, 2},
      {"pdf_one_page_stdin", "doc.pdf", "4", true, "", false, 1},
      {"postscript", "doc.ps", "", false, "", false, kPages},
      {"postscript_range_stdin", "doc.ps", "2-", true, "", false, 3},
      {"pdf_black_only", "doc.pdf", "1-2", false, "--quality 15 --alt-planes", true, 2},
      {"pdf_through_a_profile", "doc.pdf", "1-2", false,
       "--icc /usr/share/color/icc/ghostscript/default_cmyk.icc --quality 10", false, 2},
      {"pdf_four_inks_diffused", "doc.pdf", "3", false, "--quality 10 --halftone error-diffusion",
       false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string range = *c.range ? std::string(" --pages ") + c.range : "";
    const std::string input =
        c.viaStandardInput ? "- < " + Quoted(P(c.document)) : Quoted(P(c.document));
    const RunResult printed = Shell("inkband print -q " + std::string(kPageSize) + range + " " +
                                        c.job + " -o " + Quoted(P("doc.prn")) + " " + input,
                                    dir_);
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::string pngs = GhostscriptPngs(c.document, c.range, c.gray);
    ASSERT_EQ(pageCount_, c.pages);
    const RunResult reference = Shell(
        "inkband print -q " + std::string(c.job) + " -o " + Quoted(P("pngs.prn")) + pngs, dir_);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string stream = Slurp(P("doc.prn"));
    EXPECT_GT(stream.size(), 1000u);
    EXPECT_TRUE(stream == Slurp(P("pngs.prn")))
        << "the document's stream differs from that of Ghostscript's PNGs of its pages";
  }
}

// Failures: Ghostscript's reason, status 1, the output as it was.
TEST_F(CliDocumentTest, ADocumentGhostscriptCannotRenderFailsWithItsReason) {
  std::ofstream(P("damaged.pdf"), std::ios::binary)
      << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\nthis is no PDF at all\n%%EOF\n";
  std::ofstream(P("endless.pdf"), std::ios::binary) << EndlessPdf();
  const std::string full = Slurp(P("doc.pdf"));
  struct Case {
    const char *name;
    std::string args;
    std::string says;
  };
  const Case cases[] = {
      {"damaged", Quoted(P("damaged.pdf")), "damaged.pdf: Ghostscript made no page (Error"},
      {"damaged_stdin", "- < " + Quoted(P("damaged.pdf")),
       "standard input: Ghostscript made no page (Error"},
      {"past_its_end", "--pages 5-9 " + Quoted(P("doc.pdf")),
       "doc.pdf: Ghostscript made no page in pages 5-9"},
      {"endless", "--ghostscript-seconds-per-page 1 " + Quoted(P("endless.pdf")),
       "endless.pdf: Ghostscript took longer than 1 s on page 1 (--ghostscript-seconds-per-page)"},
      {"too_little_memory", "--ghostscript-memory-mib 16 " + Quoted(P("doc.pdf")),
       "doc.pdf: Ghostscript ran out of its memory limit (16 MiB) on page 1"},
      // Wider than the default planes carry: refused before Ghostscript runs.
      {"too_wide", "--resolution 1200 " + Quoted(P("doc.pdf")),
       "doc.pdf: A4 at 1200 dpi is 9921 x 14031 pixels; the job's planes (CMYKcm) carry lines "
       "of at most"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(P("out.prn")) << "before";
    const auto start = std::chrono::steady_clock::now();
    const RunResult r =
        Shell("inkband print -q " +
                  (c.name == std::string("too_wide") ? "" : kPageSize + std::string(" ")) + c.args +
                  " -o " + Quoted(P("out.prn")),
              dir_);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Slurp(P("out.prn")), "before");
    // The limit stopped Ghostscript, well before it would have finished.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(RunningWith(P("endless.pdf")), 0);
  }
  EXPECT_EQ(Slurp(P("doc.pdf")), full);
}

TEST_F(CliDocumentTest, BadDocumentOptionsAreUsageErrors) {
  const char *cases[] = {"--pages 0",
                         "--pages 3-2",
                         "--pages 2-x",
                         "--pages -4",
                         "--resolution 300",
                         "--page-size a5",
                         "--page-size 5x50mm",
                         "--page-size 100x",
                         "--ghostscript-seconds-per-page 0",
                         "--ghostscript-memory-mib 15"};
  for (const char *option : cases) {
    SCOPED_TRACE(option);
    const RunResult r = Shell("inkband print -q " + std::string(option) + " -o " +
                                  Quoted(P("out.prn")) + " " + Quoted(P("doc.pdf")),
                              dir_);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(std::string(option).substr(0, std::string(option).find(' '))),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(P("out.prn")));
  }
}

// SIGTERM, SIGINT or SIGHUP while Ghostscript renders ends the command,
// removes its temporary output, and Ghostscript dies with it.
TEST_F(CliDocumentTest, ASignalEndsGhostscriptWithTheCommand) {
  std::ofstream(P("endless.pdf"), std::ios::binary) << EndlessPdf();
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const pid_t pid = fork();
    if (pid == 0) {
      for (const int s : {SIGTERM, SIGHUP, SIGINT})
        std::signal(s, SIG_DFL);
      const std::string out = P("out.prn");
      const std::string input = P("endless.pdf");
      execl(INKBAND_CLI_PATH, "inkband", "print", "-q", "--page-size", "40x30mm", "-o", out.c_str(),
            input.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (RunningWith(P("endless.pdf")) == 0 && std::chrono::steady_clock::now() < deadline)
      usleep(10000);
    ASSERT_EQ(RunningWith(P("endless.pdf")), 1);
    kill(pid, signal);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw;
    // It is killed as its parent dies; its reaper may take a moment.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RunningWith(P("endless.pdf")) != 0 && std::chrono::steady_clock::now() < gone)
      usleep(10000);
    EXPECT_EQ(RunningWith(P("endless.pdf")), 0);
    for (const auto &e : fs::directory_iterator(dir_))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    EXPECT_FALSE(fs::exists(P("out.prn")));
  }
}

} // namespace
} // namespace inkband::testing

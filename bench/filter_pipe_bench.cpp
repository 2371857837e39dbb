// The CUPS filter on real pages, reading its raster from a pipe (as in a
// CUPS queue), against the same raster read from a file and against
// Ghostscript rendering the same pages into that CUPS raster
// (-sDEVICE=cups, to /dev/null). Pages: CUPS's test page, two pages of a
// text manual (the lcms2 tutorial), a photo page; CMYK and black, 600 and
// 1200 dpi; every process on all CPUs, and pinned to CPUs 0 and 1 (the
// pipe's writer too). Wall-clock time of whole processes; bench/run prints
// the ratios. A document that cannot be made on this machine is left out.
//
// The pipe is fed from the raster mapped in memory, one write(2) copy, as
// Ghostscript feeds it in a queue.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_support.h"

namespace inkband::bench {
namespace {

namespace fs = std::filesystem;

struct Document {
  std::string name;
  std::string pdf;
  int firstPage = 1, lastPage = 1;
};

struct Format {
  std::string name;
  int space;         // cupsColorSpace
  const char *model; // the PPD's ColorModel
};

// Writes a mapped raster into the pipe fd, as its producer would, and
// closes it.
void Feed(int fd, const uint8_t *bytes, size_t size, bool pinned) {
  if (pinned) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    CPU_SET(1, &cpus);
    pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus);
  }
  constexpr size_t kWrite = 128 * 1024;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, bytes + done, std::min(kWrite, size - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

struct Mapped {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
};

Mapped Map(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0)
    return {};
  void *p =
      mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  close(fd);
  if (p == MAP_FAILED)
    return {};
  return {static_cast<const uint8_t *>(p), static_cast<size_t>(st.st_size)};
}

// A photo page: an RGB image of smooth gradients and grain, 8 x 10.5 in at
// 300 pixels per inch, in PostScript with the pixels inline, made a PDF.
std::string MakePhotoPdf(const fs::path &dir) {
  constexpr int kW = 2400, kH = 3150;
  const fs::path ps = dir / "photo.ps", pdf = dir / "photo.pdf";
  std::FILE *f = std::fopen(ps.c_str(), "wb");
  if (!f)
    return {};
  std::fprintf(f,
               "%%!PS-Adobe-3.0\n<< /PageSize [612 792] >> setpagedevice\n"
               "gsave 18 18 translate 576 756 scale\n%d %d 8 [%d 0 0 -%d 0 %d] currentfile "
               "false 3 colorimage\n",
               kW, kH, kW, kH, kH);
  std::mt19937 rng(99);
  std::vector<uint8_t> row(static_cast<size_t>(kW) * 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        const double v = 128 + 90 * std::sin((x * (2 + c) + y * (3 - c)) * 0.0021 + c) +
                         30 * std::cos(x * 0.013 * (c + 1)) * std::sin(y * 0.009) +
                         static_cast<int>(rng() % 13) - 6;
        row[static_cast<size_t>(x * 3 + c)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fputs("\ngrestore showpage\n", f);
  if (std::fclose(f) != 0 || Run({"ps2pdf", ps.string(), pdf.string()}) != 0)
    return {};
  return pdf.string();
}

std::vector<Document> MakeDocuments(const fs::path &dir) {
  std::vector<Document> docs;
  // CUPS's test page: the banner file through cups-filters' bannertopdf,
  // or the template it fills in.
  const fs::path banner = "/usr/share/cups/data/testprint";
  const fs::path bannertopdf = "/usr/lib/cups/filter/bannertopdf";
  const std::string testpage = (dir / "testpage.pdf").string();
  if (fs::exists(banner) && fs::exists(bannertopdf) &&
      std::system(("'" + bannertopdf.string() + "' 1 bench testpage 1 '' '" + banner.string() +
                   "' >'" + testpage + "' 2>/dev/null")
                      .c_str()) == 0 &&
      fs::file_size(testpage) > 0)
    docs.push_back({"testpage", testpage});
  else if (fs::exists("/usr/share/cups/data/default-testpage.pdf"))
    docs.push_back({"testpage", "/usr/share/cups/data/default-testpage.pdf"});
  // Two pages of running text with headings and a table of contents.
  const std::string manual = (dir / "manual.pdf").string();
  if (std::system(("zcat '/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz' >'" + manual +
                   "' 2>/dev/null")
                      .c_str()) == 0 &&
      fs::file_size(manual) > 0)
    docs.push_back({"manual", manual, 10, 11});
  if (const std::string photo = MakePhotoPdf(dir); !photo.empty())
    docs.push_back({"photo", photo});
  return docs;
}

std::vector<std::string> GhostscriptArgs(const Document &doc, int dpi, const Format &format,
                                         const std::string &out) {
  return {"gs",
          "-q",
          "-dNOPAUSE",
          "-dBATCH",
          "-dSAFER",
          "-sDEVICE=cups",
          "-r" + std::to_string(dpi),
          "-dcupsColorSpace=" + std::to_string(format.space),
          "-dcupsBitsPerColor=8",
          "-dcupsColorOrder=0",
          "-dFirstPage=" + std::to_string(doc.firstPage),
          "-dLastPage=" + std::to_string(doc.lastPage),
          "-sOutputFile=" + out,
          doc.pdf};
}

struct Case {
  std::string name;
  std::vector<std::string> ghostscript; // to /dev/null
  std::vector<std::string> filter;      // without the file argument
  std::string raster;
  Mapped mapped;
};

void RegisterCase(const Case *c, bool pinned) {
  const std::string kase = c->name + (pinned ? "/2cores" : "/all");
  const auto bytes = static_cast<int64_t>(c->mapped.size);
  auto finish = [bytes](benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  };
  Register("Pipe", kase, "gs_cups",
           [c, pinned, finish](benchmark::State &state) {
             for (auto _ : state)
               if (Run(c->ghostscript, pinned) != 0) {
                 state.SkipWithError("Ghostscript failed");
                 return;
               }
             finish(state);
           })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  Register("Pipe", kase, "file",
           [c, pinned, finish](benchmark::State &state) {
             std::vector<std::string> args = c->filter;
             args.push_back(c->raster);
             for (auto _ : state)
               if (Run(args, pinned) != 0) {
                 state.SkipWithError("the filter failed on the file");
                 return;
               }
             finish(state);
           })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  Register("Pipe", kase, "inkband",
           [c, pinned, finish](benchmark::State &state) {
             for (auto _ : state) {
               int ends[2];
               if (pipe2(ends, O_CLOEXEC) != 0) {
                 state.SkipWithError("no pipe");
                 return;
               }
               const pid_t pid = Spawn(c->filter, ends[0], pinned);
               close(ends[0]);
               std::thread writer(Feed, ends[1], c->mapped.bytes, c->mapped.size, pinned);
               const int status = pid < 0 ? -1 : Wait(pid);
               writer.join();
               if (status != 0) {
                 state.SkipWithError("the filter failed on the pipe");
                 return;
               }
             }
             finish(state);
           })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

struct Setup {
  fs::path dir;
  std::vector<Case> cases;

  Setup() {
    std::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/inkband-pipe-bench-XXXXXX";
    if (!mkdtemp(pattern))
      return;
    dir = pattern;
    setenv("PPD", INKBAND_PPD_PATH, 1);
    const Format formats[] = {{"cmyk", 6, "CMYK"}, {"black", 3, "Black"}};
    for (const Document &doc : MakeDocuments(dir))
      for (const Format &format : formats)
        for (int dpi : {600, 1200}) {
          Case c;
          c.name = doc.name + "_" + format.name + std::to_string(dpi);
          c.raster = (dir / (c.name + ".ras")).string();
          if (Run(GhostscriptArgs(doc, dpi, format, c.raster)) != 0 ||
              !(c.mapped = Map(c.raster)).bytes) {
            std::fprintf(stderr, "pipe bench: no raster for %s\n", c.name.c_str());
            continue;
          }
          c.ghostscript = GhostscriptArgs(doc, dpi, format, "/dev/null");
          c.filter = {RASTERTOINKBAND_PATH,
                      "1",
                      "bench",
                      c.name,
                      "1",
                      std::string("ColorModel=") + format.model};
          cases.push_back(std::move(c));
        }
  }
  ~Setup() {
    for (const Case &c : cases)
      munmap(const_cast<uint8_t *>(c.mapped.bytes), c.mapped.size);
    if (!dir.empty())
      fs::remove_all(dir);
  }
};

const Setup kSetup;

const bool kRegistered = [] {
  for (const Case &c : kSetup.cases)
    for (bool pinned : {false, true})
      RegisterCase(&c, pinned);
  return true;
}();

} // namespace
} // namespace inkband::bench

BENCHMARK_MAIN();

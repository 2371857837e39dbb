// The printer application on whole jobs: a server on loopback with a file:
// device in a temporary folder, each job sent with Print-Job and timed from
// its submission to its completed state (Get-Job-Attributes polled every
// millisecond). References in the same process: Ghostscript alone with the
// arguments the application gave it (read from the server's log), to
// /dev/null, for an 8-page PDF (the lcms2 tutorial's first pages); and
// libjpeg-turbo decoding the A4 600-dpi photo JPEG the image job prints.
// Every case on all CPUs and with the server (and so Ghostscript) and the
// reference on CPUs 0 and 1; bench/run prints the ratios.
#include <cups/cups.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_support.h"

// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>

namespace inkband::bench {
namespace {

namespace fs = std::filesystem;

// Times whole print jobs and the references they are compared with. Before main, RegisterCases
// builds the one static Setup, which makes the documents, starts two servers (one free to use all
// CPUs, one pinned) and prints the PDF once on each to learn the Ghostscript arguments from the
// log. The benchmark bodies hold pointers into that Setup, so it has to be complete before they
// are registered and has to outlive them. If any step of it fails, no case is registered. At exit
// its destructor stops the servers and then removes their folder.
int FreePort() {
  std::random_device seed;
  return 20000 + static_cast<int>(seed() % 40000);
}

// A photo of smooth gradients and grain, 4960 x 7016 (A4 at 600 dpi).
bool WriteJpeg(const fs::path &path) {
  constexpr int kW = 4960, kH = 7016;
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler must be in place before jpeg_create_compress, which may itself report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset quality and
  // density, so those two calls must come after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  // Unit 1 means dots per inch: 4960 / 600 is 8.27 inches and 7016 / 600 is 11.69, the size of A4.
  c.density_unit = 1;
  c.X_density = c.Y_density = 600;
  jpeg_start_compress(&c, TRUE);
  // The fixed seed gives the same grain, and so the same decoding work, in every run.
  std::mt19937 rng(7);
  std::vector<uint8_t> row(static_cast<size_t>(kW) * 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) {
        // The waves add at most 90 + 30 and the grain at most 4, so the sum stays between 4 and
        // 252 and the clamp is only a guard for changed amplitudes.
        const double v = 128 + 90 * std::sin((x * (2 + k) + y * (3 - k)) * 0.0011 + k) +
                         30 * std::cos(x * 0.007 * (k + 1)) * std::sin(y * 0.005) +
                         static_cast<int>(rng() % 9) - 4;
        row[static_cast<size_t>(x * 3 + k)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// The whole image decoded row by row into one row's buffer.
bool DecodeJpeg(const fs::path &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The output size is known only after jpeg_start_decompress. For three components a row takes
  // 4960 * 3 = 14880 bytes.
  std::vector<uint8_t> row(static_cast<size_t>(d.output_width) * d.output_components);
  // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter.
  // jpeg_finish_decompress expects the rows to have been read to the end.
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&d, rows, 1);
  }
  benchmark::DoNotOptimize(row.data());
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return true;
}

// One server with a six-ink printer printing into a file: device.
struct Server {
  fs::path dir;
  int port = 0;
  pid_t pid = -1;
  // Null until a server has answered; both loops in Start end on it.
  http_t *http = nullptr;
  int jobs = 0;

  // True only when the server answers and the printer could be added. If adding fails, the server
  // keeps running until Stop is called, which Setup's destructor does.
  bool Start(const fs::path &root, bool pinned) {
    // The servers get separate folders, so that the log read by GhostscriptArgs and the output
    // removed by Print belong to one server alone.
    dir = root / (pinned ? "two" : "all");
    fs::create_directories(dir / "spool");
    fs::create_directories(dir / "out");
    for (int attempt = 0; attempt < 10 && !http; ++attempt) {
      // A random port from 20000 to 59999. A server that cannot be reached is stopped and the next
      // attempt draws another port.
      port = FreePort();
      pid = Spawn({INKBAND_PRINTER_APP_PATH, "server", "-o", "server-port=" + std::to_string(port),
                   "-o", "spool-directory=" + (dir / "spool").string(), "-o", "log-level=info",
                   "-o", "dns-sd=no", "-o", "file-device-folders=" + (dir / "out").string()},
                  -1, pinned);
      // 100 waits of 50 ms give the server at least 5 seconds to start listening.
      for (int i = 0; i < 100 && !http; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        http = httpConnect2("localhost", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 1000,
                            nullptr);
      }
      if (!http) {
        // The child has to be ended here, because the next attempt overwrites pid and would lose
        // track of it.
        Stop();
        continue;
      }
    }
    if (!http)
      return false;
    const std::string system = "ipp://localhost:" + std::to_string(port) + "/ipp/system";
    return Run({INKBAND_PRINTER_APP_PATH, "add", "-u", system, "-d", "bench", "-m",
                "inkband-six-ink", "-v", "file://" + (dir / "out").string() + "?ext=prn"}) == 0;
  }

  // May be called repeatedly, or when nothing was started: the connection and the pid are reset
  // once dealt with.
  void Stop() {
    if (http)
      httpClose(http);
    http = nullptr;
    // The guard matters: kill with a pid of -1 would signal every process this user may signal.
    if (pid > 0) {
      kill(pid, SIGTERM);
      Wait(pid);
    }
    pid = -1;
  }

  // Print-Job of the file, then Get-Job-Attributes until the job ends:
  // whether it completed.
  bool Print(const std::string &file, const char *format) {
    const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/print/bench";
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    // IPP wants the target URI straight after the charset and language, which ippNewRequest adds,
    // so this attribute comes first.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "bench");
    const std::string name = "job" + std::to_string(++jobs);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    // cupsDoFileRequest frees the request; the response is ours to delete.
    ipp_t *response = cupsDoFileRequest(http, request, "/ipp/print/bench", file.c_str());
    ipp_attribute_t *id =
        response ? ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) : nullptr;
    // 0 stands for no response or no job-id, and counts as a failed job.
    const int job = id ? ippGetInteger(id, 0) : 0;
    // Deleted only after the number is copied out, since id points into the response.
    ippDelete(response);
    if (job <= 0)
      return false;
    int state = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The final states, canceled, aborted and completed, have the highest values, so one
    // comparison finds the end: processing (5) polls on, completed (9) stops. A poll without an
    // answer leaves state as it was, and the deadline ends a job that hangs.
    while (state < IPP_JSTATE_CANCELED && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ipp_t *get = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
      ippAddString(get, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
      ippAddInteger(get, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
      ippAddString(get, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                   "job-state");
      ipp_t *answer = cupsDoRequest(http, get, "/ipp/print/bench");
      if (ipp_attribute_t *s =
              answer ? ippFindAttribute(answer, "job-state", IPP_TAG_ENUM) : nullptr)
        state = ippGetInteger(s, 0);
      ippDelete(answer);
    }
    // Whatever the result, the output is removed, so that many iterations do not fill the disk.
    // This is part of the measured time.
    for (const auto &entry : fs::directory_iterator(dir / "out"))
      fs::remove(entry.path());
    return state == IPP_JSTATE_COMPLETED;
  }

  // The arguments the application last started Ghostscript with.
  std::vector<std::string> GhostscriptArgs() const {
    std::ifstream log(dir / "spool" / "inkband-printer-app.log");
    std::string line, last;
    const std::string mark = "Ghostscript command: ";
    while (std::getline(log, line))
      if (const size_t at = line.find(mark); at != std::string::npos)
        last = line.substr(at + mark.size());
    // With no matching line the list stays empty, which Setup treats as a failure.
    std::vector<std::string> args;
    std::istringstream words(last);
    for (std::string w; words >> w;)
      args.push_back(w);
    return args;
  }
};

// The constructor returns early on a failure and leaves ok false. The object still counts as
// constructed, so the destructor cleans up what had been made by then.
struct Setup {
  fs::path dir;
  std::string pdf, jpeg;
  Server servers[2]; // all CPUs, CPUs 0 and 1
  std::vector<std::string> ghostscript[2];
  bool ok = false;

  Setup() {
    // Without this, writing to a connection the server has closed would kill the benchmark instead
    // of returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/inkband-papp-bench-XXXXXX";
    if (!mkdtemp(pattern))
      return;
    // Set only once the folder exists; the destructor takes an empty dir to mean there is nothing
    // to remove.
    dir = pattern;
    const fs::path manual = dir / "manual.pdf";
    pdf = (dir / "manual8.pdf").string();
    jpeg = (dir / "photo.jpg").string();
    if (std::system(("zcat '/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz' >'" +
                     manual.string() + "' 2>/dev/null")
                        .c_str()) != 0 ||
        Run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dFirstPage=1",
             "-dLastPage=8", "-sOutputFile=" + pdf, manual.string()}) != 0 ||
        !WriteJpeg(jpeg)) {
      std::fprintf(stderr, "printer app bench: cannot make the documents\n");
      return;
    }
    for (int pinned = 0; pinned < 2; ++pinned) {
      Server &s = servers[pinned];
      // This untimed job shows that the server prints and puts the Ghostscript command into its
      // log, which the next step reads.
      if (!s.Start(dir, pinned == 1) || !s.Print(pdf, "application/pdf")) {
        std::fprintf(stderr, "printer app bench: the server does not print\n");
        return;
      }
      ghostscript[pinned] = s.GhostscriptArgs();
      std::fprintf(stderr, "printer app bench: Ghostscript as the application runs it:");
      for (const auto &a : ghostscript[pinned])
        std::fprintf(stderr, " %s", a.c_str());
      std::fprintf(stderr, "\n");
      // The spooled copy is gone with its job: the same document. Its
      // standard output is /dev/null.
      if (ghostscript[pinned].empty())
        return;
      // Relies on the document being the last argument. back() on an empty vector is undefined, so
      // the check above must stay.
      ghostscript[pinned].back() = pdf;
    }
    ok = true;
  }
  // The servers work in this folder, so they are stopped before it is removed.
  ~Setup() {
    for (Server &s : servers)
      s.Stop();
    if (!dir.empty())
      fs::remove_all(dir);
  }
};

Setup &TheSetup() {
  static Setup setup;
  return setup;
}

void RegisterCases() {
  Setup &setup = TheSetup();
  if (!setup.ok)
    return;
  for (int pinned = 0; pinned < 2; ++pinned) {
    const std::string cores = pinned ? "/2cores" : "/all";
    // These pointers stay valid while the benchmarks run, because Setup is a function's static
    // object.
    Server *server = &setup.servers[pinned];
    const std::vector<std::string> *gs = &setup.ghostscript[pinned];
    // The file name is copied into the inner lambda, which runs long after this function has
    // returned; format points to a string literal.
    auto job = [server](const std::string &file, const char *format) {
      return [server, file, format](benchmark::State &state) {
        for (auto _ : state)
          if (!server->Print(file, format)) {
            state.SkipWithError("the job did not complete");
            return;
          }
      };
    };
    Register("PrinterApp", "pdf8" + cores, "inkband", job(setup.pdf, "application/pdf"))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    Register("PrinterApp", "pdf8" + cores, "gs",
             [gs, pinned](benchmark::State &state) {
               for (auto _ : state)
                 if (Run(*gs, pinned == 1) != 0) {
                   state.SkipWithError("Ghostscript failed");
                   return;
                 }
             })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    Register("PrinterApp", "jpeg_a4_600" + cores, "inkband", job(setup.jpeg, "image/jpeg"))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    const std::string file = setup.jpeg;
    Register("PrinterApp", "jpeg_a4_600" + cores, "decode",
             [file, pinned](benchmark::State &state) {
               // Decoding runs in this process, so its CPU set is saved and put back. Otherwise
               // later cases, and the children they start, would stay on two CPUs.
               cpu_set_t before;
               sched_getaffinity(0, sizeof before, &before);
               if (pinned)
                 PinToTwo();
               for (auto _ : state)
                 if (!DecodeJpeg(file)) {
                   state.SkipWithError("no JPEG");
                   // Leaves only the loop, so that the CPU set is still restored below; a return
                   // would skip that.
                   break;
                 }
               sched_setaffinity(0, sizeof before, &before);
             })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// The comma expression runs the registration during static initialisation, before main looks for
// benchmarks.
const bool kRegistered = (RegisterCases(), true);

} // namespace
} // namespace inkband::bench

BENCHMARK_MAIN();

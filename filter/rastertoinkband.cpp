// rastertoinkband - CUPS filter: CUPS raster in, the printer's command stream
// out.
//
//   rastertoinkband job-id user title copies options [file]
//
// Reads the raster from file or standard input and writes the stream to
// standard output. The ink configuration comes from the Inkband* options
// (filter_options.h); each raster page becomes one printer page, rendered
// for the job's planes and driven through libinkband by the host library.
// With an ICC profile (colour_profile.h) the raster's colours go through it
// to the printer's inks first; a profile that cannot be used ends the job
// before any output.
// Messages on standard error follow CUPS: PAGE: per page, INFO: progress,
// ERROR: with a DEBUG: line giving page and line for every failure. Exits 0,
// or 1 on failure. SIGTERM (a cancelled job) ends the current page through
// the page-end export, so the printer still receives a well-formed stream,
// and the filter exits 0.
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "colour_profile.h"
#include "filter_options.h"
#include "host/job_driver.h"
#include "host/job_options.h"
#include "host/segment_feeder.h"
#include "host/segment_join.h"
#include "raster_file_rows.h"
#include "raster_format.h"
#include "render/band_renderer.h"
#include "render/colour_management.h"
#include "render/render_settings.h"
#include "stream_output.h"

namespace {

using inkband::filter::RasterFormat;
namespace host = inkband::host;
namespace render = inkband::render;

// Set by the SIGTERM handler and read by the render stage's thread too: a
// lock-free atomic is safe in a signal handler and between threads, where
// a volatile sig_atomic_t is only the former.
std::atomic<bool> g_cancelled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Rows rendered at a time: enough to keep every thread busy, few enough that
// a band of the widest raster stays a few megabytes.
constexpr int kBandRows = 128;
// Bands are coded in segments of whole module bands (8 or 16 rows).
static_assert(kBandRows % 16 == 0);
constexpr int kDiffusionBands = 4;
// Parts of a page read straight from its file at once (at most one a CPU):
// beyond that the kernel's copies contend.
constexpr int kReadParts = 8;

void OnTerminate(int) { g_cancelled = true; }

struct RasterSource {
  int fd = STDIN_FILENO;
  long long bytesRead = 0;
  int readError = 0; // errno of a failed read
  // A file's pages can be read straight from it (raster_file_rows.h).
  bool regularFile = false;
  long long position = 0; // file offset of the next byte libcups gets
  uint32_t sync = 0;      // the stream's first word
  size_t lastRead = 0;    // bytes libcups last asked for, when it got them all
};

// Raster input that gives up waiting once the job is cancelled: a read that
// SIGTERM interrupts ends the input instead of being retried.
ssize_t ReadRaster(void *context, unsigned char *buffer, size_t length) {
  RasterSource &source = *static_cast<RasterSource *>(context);
  for (;;) {
    const ssize_t n = read(source.fd, buffer, length);
    if (n >= 0) {
      if (source.position == 0 && n >= 4)
        std::memcpy(&source.sync, buffer, 4);
      source.bytesRead += n;
      source.position += n;
      source.lastRead = static_cast<size_t>(n) == length ? length : 0;
      return n;
    }
    if (errno != EINTR && errno != EAGAIN) {
      source.readError = errno;
      return -1;
    }
    if (g_cancelled)
      return 0;
  }
}

void Message(const char *prefix, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Message(const char *prefix, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Texts carry job option values; a line break in one would start a line
  // that cupsd reads as the filter's own (PPD:, ATTR:, STATE:).
  for (char *c = text; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
      *c = '?';
  std::fprintf(stderr, "%s: %s\n", prefix, text);
}

// cupsd sends SIGTERM to every filter of a cancelled job at once; when the
// input ends early the signal may still be on its way.
bool CancelledWithin(int milliseconds) {
  for (int waited = 0; !g_cancelled && waited < milliseconds; waited += 10) {
    const timespec step{0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  return g_cancelled;
}

enum class PageResult { Printed, Cancelled, InputEnded, Failed };

class RasterFilter {
public:
  RasterFilter(RasterSource &source, const host::JobOptions &options,
               const render::PlaneLayout &layout, render::ColourJob *colour,
               const render::RenderSettings &settings)
      : source_(source), options_(options), layout_(layout), colour_(colour), settings_(settings),
        driver_([this](std::span<const uint8_t> bytes) { return output_.Write(bytes); }) {
    // The job's threads, made once and shared by its pages.
    if (!settings_.pool)
      settings_.pool =
          std::make_shared<render::WorkerPool>(render::ThreadCountFor(settings_.threads));
  }

  // Every page of one pass over the raster. False after a failure (already
  // reported).
  bool PrintDocument(cups_raster_t *raster);
  // Ends the job. False after a failure (already reported).
  bool Finish();

  [[nodiscard]] int Pages() const { return pages_; }

private:
  PageResult PrintPage(cups_raster_t *raster, const cups_page_header2_t &header,
                       const RasterFormat &format, int copies);
  bool Fail(int line, const char *user, const std::string &detail);

  RasterSource &source_;
  // Reads the rows of pages taken straight from the file; made when needed.
  std::unique_ptr<render::WorkerPool> readers_;
  host::JobOptions options_;
  render::PlaneLayout layout_;
  render::ColourJob *colour_; // null: the built-in separation
  render::RenderSettings settings_;
  // The driver's own text for a sink that refused bytes says only that; the
  // output knows why (the printer's pipe, or TMPDIR for the copies).
  std::string DriverError() const {
    if (!output_.Error().empty())
      return output_.Error();
    return feedError_.empty() ? driver_.Error() : feedError_;
  }
  const char *DriverFailure(const char *otherwise) const {
    if (output_.Error().rfind("cannot keep", 0) == 0)
      return "Unable to keep the page for its copies (is the temporary folder full?).";
    return output_.Error().empty() ? otherwise : "Unable to send the printer stream.";
  }

  inkband::filter::StreamOutput output_{STDOUT_FILENO, &g_cancelled};
  // The job's own instance opens and ends the job and its pages; the bands
  // are coded by the segment instances, one for each of the job's threads.
  host::JobDriver driver_;
  host::SegmentFeeder segments_;
  std::string feedError_; // why a segment failed
  bool opened_ = false;
  bool failed_ = false;
  int pages_ = 0; // raster pages begun
};

bool RasterFilter::Fail(int line, const char *user, const std::string &detail) {
  failed_ = true;
  if (g_cancelled)
    return false; // a cancelled job's broken pipe is no failure to report
  Message("ERROR", "%s", user);
  if (line >= 0)
    Message("DEBUG", "page %d, line %d: %s", pages_, line, detail.c_str());
  else
    Message("DEBUG", "page %d: %s", pages_, detail.c_str());
  return false;
}

bool RasterFilter::PrintDocument(cups_raster_t *raster) {
  cups_page_header2_t header;
  while (!g_cancelled && cupsRasterReadHeader2(raster, &header)) {
    ++pages_;
    RasterFormat format;
    std::string error;
    if (!inkband::filter::RasterFormatOf(header, &format, &error))
      return Fail(-1, "Unsupported raster data.", error);
    const int widest = host::MaxPageWidth(layout_);
    if (format.width > widest) {
      Message("ERROR",
              "Page %d is %d pixels wide; this ink configuration carries at most %d pixels per "
              "line (choose a lower resolution or a smaller page).",
              pages_, format.width, widest);
      Message("DEBUG", "page %d: %u x %u pixels at %u x %u dpi, %s; planes %s at %d bits", pages_,
              header.cupsWidth, header.cupsHeight, header.HWResolution[0], header.HWResolution[1],
              format.name.c_str(), layout_.Inks().c_str(), layout_.bitsPerPixel);
      failed_ = true;
      return false;
    }
    if (!opened_) {
      if (!driver_.Open(options_))
        return Fail(-1, "Unable to set up the printer job.", driver_.Error());
      if (!segments_.Open(options_, settings_.pool->Size()))
        return Fail(-1, "Unable to set up the printer job.", segments_.Error());
      opened_ = true;
    }
    const int copies =
        header.NumCopies > 1 ? static_cast<int>(std::min(header.NumCopies, 999u)) : 1;
    switch (PrintPage(raster, header, format, copies)) {
    case PageResult::Printed:
      break;
    case PageResult::Cancelled:
      return true;
    case PageResult::InputEnded:
    case PageResult::Failed:
      return false;
    }
  }
  return true;
}

PageResult RasterFilter::PrintPage(cups_raster_t *raster, const cups_page_header2_t &header,
                                   const RasterFormat &format, int copies) {
  Message("INFO", "Printing page %d.", pages_);
  Message("DEBUG", "page %d: %d x %d pixels at %u x %u dpi, %s, %d cop%s; planes %s at %d bits",
          pages_, format.width, format.height, header.HWResolution[0], header.HWResolution[1],
          format.name.c_str(), copies, copies == 1 ? "y" : "ies", layout_.Inks().c_str(),
          layout_.bitsPerPixel);

  // Further copies repeat the page's bytes: the module's output for a page
  // depends only on its lines.
  if (copies > 1 && !output_.StartRecording()) {
    Fail(-1, "Unable to keep the page for its copies.", output_.Error());
    return PageResult::Failed;
  }
  if (!driver_.StartPage()) {
    Fail(0, DriverFailure("Unable to start the printer page."), DriverError());
    return PageResult::Failed;
  }

  // Colour management turns the raster's rows into the printer's inks.
  const render::RowConverter *converter = nullptr;
  if (colour_) {
    std::string error;
    converter = colour_->ConverterFor(format.model, inkband::filter::InputSpaceOf(header), {},
                                      "page " + std::to_string(pages_), &error);
    if (!converter) {
      Fail(-1, "Unable to convert the page's colours.", error);
      return PageResult::Failed;
    }
  }
  const bool convert = converter && !converter->PassesThrough();
  const render::ColorModel model = converter ? converter->OutputModel() : format.model;

  // The page goes through the engine in segments of whole module bands,
  // each rendered and then coded by an instance of its own on the job's
  // threads (the module takes one line at a time), and a write thread joins
  // the segments in page order into the stream. Rows come from libcups a
  // band at a time, read while the band before is rendered; the rows of a
  // file's page, where each row renders alone, are read by the thread that
  // renders them, while they are in that core's cache.
  render::BandRenderer renderer(layout_, format.width, model, settings_);
  const size_t rowBytes =
      static_cast<size_t>(format.width) * static_cast<size_t>(render::ChannelsOf(format.model));
  const size_t inkRowBytes =
      static_cast<size_t>(format.width) * static_cast<size_t>(render::ChannelsOf(model));
  const size_t stride = renderer.Stride();
  const int h = segments_.BandHeight();
  const int threads = settings_.pool->Size();
  // Eight-bit chunked rows are read as they are: the renderer's samples
  // already, or black ink amounts, turned into its grey values in place.
  const bool direct = format.bytesPerLine == rowBytes;
  const bool blackInk = format.layout == inkband::filter::RasterLayout::Black8;
  // An uncompressed page of a file is read straight from it, when libcups
  // has read exactly up to the page's rows (its last read was the header).
  const bool fromFile = direct && source_.regularFile &&
                        inkband::filter::IsPlainRasterSync(source_.sync) &&
                        source_.lastRead == sizeof(cups_page_header2_t);
  const long long pageStart = source_.position;
  if (fromFile)
    Message("DEBUG", "page %d: rows read straight from the file", pages_);

  host::PageJoin join{segments_.PlaneCount()};
  int lastQuarter = 0;
  std::atomic<int> failedLine{-1}; // set by the write thread
  std::atomic<int> fed{0};         // lines in the stream
  // Joins one coded segment, ending at line end, into the stream; false
  // when the page cannot go on (failedLine then says where it failed).
  auto writeSegment = [&](const host::SegmentStream &part, int first, int end) {
    // A cancelled job ends its page at the segment it reached.
    if (g_cancelled)
      return false;
    std::string error;
    if (part.failedLine >= 0 ||
        !host::JoinSegment(
            join, part.bytes, [this](std::span<const uint8_t> b) { return output_.Write(b); },
            &error)) {
      if (!g_cancelled) {
        feedError_ = part.failedLine >= 0 ? part.error : error;
        failedLine = part.failedLine >= 0 ? part.failedLine : first;
      }
      return false;
    }
    fed = end;
    const int quarter = static_cast<int>(4LL * end / format.height);
    if (quarter > lastQuarter && quarter < 4) {
      lastQuarter = quarter;
      Message("INFO", "Printing page %d, %d%% complete.", pages_, quarter * 25);
    }
    return true;
  };
  // Codes rows [first, first + count) of rendered planes; a blank line goes
  // to the module without rows: nothing to scan.
  auto code = [&](int worker, int first, int count, std::span<uint8_t *const> planes,
                  const uint8_t *blank, host::SegmentStream *out) {
    auto rowsOf = [&](int y, std::span<const uint8_t *> planeRows) {
      const auto i = static_cast<size_t>(y - first);
      for (size_t p = 0; p < planeRows.size(); ++p)
        planeRows[p] = blank[i] ? nullptr : planes[p] + stride * i;
    };
    if (g_cancelled || !segments_.Feed(worker, first, count, format.width, rowsOf, out))
      out->failedLine = std::max(out->failedLine, first);
  };
  // Samples to what the renderer takes: black ink amounts inverted in
  // place, or the colour transform into inks; returns the rows to render.
  auto prepare = [&](uint8_t *rows, int count, uint8_t *inks) -> const uint8_t * {
    if (blackInk)
      for (int i = 0; i < count; ++i)
        inkband::filter::ConvertRow(format, rows + rowBytes * static_cast<size_t>(i),
                                    rows + rowBytes * static_cast<size_t>(i));
    if (!convert)
      return rows;
    converter->ConvertRows(rows, rowBytes, inks, inkRowBytes, format.width, count);
    return inks;
  };
  const size_t renderedRowBytes = convert ? inkRowBytes : rowBytes;

  PageResult result = PageResult::Printed;
  int y = 0; // rows read
  if (fromFile && renderer.RendersRowsAlone()) {
    // Each thread reads, renders and codes one segment after another. A
    // segment waits while the one kRing before it is unwritten, so the page
    // holds at most kRing coded segments.
    const int segmentCount = (format.height + h - 1) / h;
    const int ring = 2 * threads + 2;
    struct Slot {
      host::SegmentStream stream;
      int rows = 0;  // rows read
      int error = 0; // errno of a failed read
      bool done = false;
    };
    struct Buffers {
      std::vector<uint8_t> samples, inks, blank;
      std::vector<std::vector<uint8_t>> planes;
      std::vector<uint8_t *> out;
    };
    std::vector<Slot> slots(static_cast<size_t>(ring));
    std::vector<Buffers> buffers(static_cast<size_t>(threads));
    for (Buffers &b : buffers) {
      b.samples.resize(rowBytes * static_cast<size_t>(h));
      b.inks.resize(convert ? inkRowBytes * static_cast<size_t>(h) : 0);
      b.blank.resize(static_cast<size_t>(h));
      b.planes.assign(static_cast<size_t>(layout_.PlaneCount()),
                      std::vector<uint8_t>(stride * static_cast<size_t>(h)));
      for (auto &plane : b.planes)
        b.out.push_back(plane.data());
    }
    std::mutex mutex;
    std::condition_variable coded, freed; // a slot for the writer; for the threads
    int written = 0;                      // segments the write thread is done with
    bool stop = false;                    // the page ends before its last segment
    int endedAt = -1;                     // where the file ended, or -1
    std::thread writer([&] {
      for (int s = 0; s < segmentCount; ++s) {
        Slot &slot = slots[static_cast<size_t>(s % ring)];
        {
          std::unique_lock lock(mutex);
          coded.wait(lock, [&] { return slot.done; });
        }
        const int first = s * h, want = std::min(h, format.height - first);
        const bool ok = writeSegment(slot.stream, first, first + slot.rows);
        std::lock_guard lock(mutex);
        if (!ok || slot.rows < want) {
          if (ok) {
            endedAt = first + slot.rows;
            source_.readError = slot.error;
          }
          stop = true;
        }
        slot.done = false;
        written = s + 1;
        freed.notify_all();
        if (stop)
          return;
      }
    });
    settings_.pool->Run(segmentCount, [&](int s, int worker) {
      Slot &slot = slots[static_cast<size_t>(s % ring)];
      {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] { return stop || written > s - ring; });
        if (stop)
          return;
      }
      Buffers &b = buffers[static_cast<size_t>(worker)];
      const int first = s * h, want = std::min(h, format.height - first);
      int error = 0;
      const long long got =
          g_cancelled ? 0
                      : inkband::filter::ReadFileBytes(
                            source_.fd, pageStart + static_cast<long long>(rowBytes) * first,
                            b.samples.data(), rowBytes * static_cast<size_t>(want), &error);
      const int rows = got < 0 ? 0 : static_cast<int>(got / static_cast<long long>(rowBytes));
      slot.stream.bytes.clear();
      slot.stream.failedLine = -1;
      if (rows > 0) {
        renderer.RenderRows(first, prepare(b.samples.data(), rows, b.inks.data()), renderedRowBytes,
                            rows, b.out, b.blank.data(), worker);
        code(worker, first, rows, b.out, b.blank.data(), &slot.stream);
      }
      std::lock_guard lock(mutex);
      slot.rows = rows;
      slot.error = error;
      slot.done = true;
      coded.notify_one();
    });
    writer.join();
    y = endedAt >= 0 ? endedAt : fed.load();
    if (endedAt >= 0)
      result = CancelledWithin(1000) ? PageResult::Cancelled : PageResult::InputEnded;
    else if (g_cancelled && fed < format.height)
      result = PageResult::Cancelled;
  } else {
    // Banded diffusion renders its page bands in parallel, planes times
    // page bands: a band of several of them keeps every thread busy. Other
    // methods take a band of one segment for every thread.
    const int bandRows = std::min(
        format.height, settings_.method == render::HalftoneMethod::BandedDiffusion
                           ? kBandRows * kDiffusionBands
                           : std::clamp(h * threads, kBandRows, kBandRows * kDiffusionBands));
    const int bandParts = (bandRows + h - 1) / h;
    std::vector<uint8_t> line(direct ? 0 : format.bytesPerLine);
    std::vector<uint8_t> samples[2];
    for (auto &band : samples)
      band.resize(rowBytes * static_cast<size_t>(bandRows));
    std::vector<uint8_t> inks(convert ? inkRowBytes * static_cast<size_t>(bandRows) : 0);
    // Two sets of rendered planes: one being written, one being rendered.
    struct Rendered {
      std::vector<std::vector<uint8_t>> planes;
      std::vector<uint8_t *> out;
      std::vector<uint8_t> blank;
      std::vector<host::SegmentStream> segments;
    };
    Rendered rendered[2];
    for (Rendered &r : rendered) {
      r.planes.assign(static_cast<size_t>(layout_.PlaneCount()),
                      std::vector<uint8_t>(stride * static_cast<size_t>(bandRows)));
      for (auto &plane : r.planes)
        r.out.push_back(plane.data());
      r.blank.resize(static_cast<size_t>(bandRows));
      r.segments.resize(static_cast<size_t>(bandParts));
    }
    std::thread stage, writer;
    auto write = [&](Rendered &r, int first, int count) {
      for (int i = 0; i * h < count; ++i)
        if (!writeSegment(r.segments[static_cast<size_t>(i)], first + i * h,
                          first + std::min(count, (i + 1) * h)))
          return;
    };
    auto inksAt = [&](int row) {
      return convert ? inks.data() + inkRowBytes * static_cast<size_t>(row) : nullptr;
    };
    auto renderThenCode = [&](uint8_t *band, int first, int count, Rendered &r) {
      const int parts = (count + h - 1) / h;
      // The rows of a part and its planes.
      auto planesOf = [&](int part) {
        std::vector<uint8_t *> out;
        for (auto &plane : r.planes)
          out.push_back(plane.data() + stride * static_cast<size_t>(part * h));
        return out;
      };
      if (renderer.RendersRowsAlone()) {
        // Each part is rendered and coded on one thread.
        settings_.pool->Run(parts, [&](int part, int worker) {
          const int from = part * h, n = std::min(h, count - from);
          const auto out = planesOf(part);
          const uint8_t *rows =
              prepare(band + rowBytes * static_cast<size_t>(from), n, inksAt(from));
          renderer.RenderRows(first + from, rows, renderedRowBytes, n, out, r.blank.data() + from,
                              worker);
          code(worker, first + from, n, out, r.blank.data() + from,
               &r.segments[static_cast<size_t>(part)]);
        });
      } else {
        settings_.pool->Run(parts, [&](int part, int) {
          const int from = part * h;
          prepare(band + rowBytes * static_cast<size_t>(from), std::min(h, count - from),
                  inksAt(from));
        });
        renderer.RenderBand(convert ? inks.data() : band, renderedRowBytes, count, r.out,
                            r.blank.data());
        settings_.pool->Run(parts, [&](int part, int worker) {
          const int from = part * h;
          code(worker, first + from, std::min(h, count - from), planesOf(part),
               r.blank.data() + from, &r.segments[static_cast<size_t>(part)]);
        });
      }
      // The band before this one, in the other set, must be written first.
      if (writer.joinable())
        writer.join();
      if (failedLine < 0 && !g_cancelled)
        writer = std::thread(write, std::ref(r), first, count);
    };
    // Waits for the stage in flight; false when the module failed.
    auto settle = [&] {
      if (stage.joinable())
        stage.join();
      return failedLine < 0;
    };
    if (fromFile && !readers_)
      readers_ =
          std::make_unique<render::WorkerPool>(std::min(kReadParts, render::ThreadCountFor(0)));
    // Reads rows [y, y + wanted) of the file's page; returns the rows it got.
    auto readFromFile = [&](uint8_t *into, int from, int wanted, PageResult *ended) {
      int error = 0;
      const long long got = inkband::filter::ReadFileRange(
          source_.fd, pageStart + static_cast<long long>(rowBytes) * from, into,
          rowBytes * static_cast<size_t>(wanted), *readers_, &error);
      if (got < 0)
        source_.readError = error;
      const int rows = got < 0 ? 0 : static_cast<int>(got / static_cast<long long>(rowBytes));
      if (rows < wanted)
        *ended = CancelledWithin(1000) ? PageResult::Cancelled : PageResult::InputEnded;
      return rows;
    };

    for (int cur = 0; y < format.height && result == PageResult::Printed; cur ^= 1) {
      int count = 0;
      if (fromFile) {
        if (g_cancelled)
          result = PageResult::Cancelled;
        else
          count =
              readFromFile(samples[cur].data(), y, std::min(bandRows, format.height - y), &result);
      }
      for (; !fromFile && count < bandRows && y + count < format.height; ++count) {
        if (g_cancelled) {
          result = PageResult::Cancelled;
          break;
        }
        uint8_t *row = samples[cur].data() + rowBytes * static_cast<size_t>(count);
        uint8_t *into = direct ? row : line.data();
        if (cupsRasterReadPixels(raster, into, static_cast<unsigned>(format.bytesPerLine)) !=
            format.bytesPerLine) {
          result = CancelledWithin(1000) ? PageResult::Cancelled : PageResult::InputEnded;
          break;
        }
        if (!direct)
          inkband::filter::ConvertRow(format, line.data(), row);
      }
      if (!settle())
        break;
      // Band i is read into samples[i % 2] and rendered into rendered[i % 2].
      if (count > 0)
        stage = std::thread(renderThenCode, samples[cur].data(), y, count, std::ref(rendered[cur]));
      y += count;
    }
    settle();
    if (writer.joinable())
      writer.join();
  }
  if (failedLine >= 0) {
    Fail(failedLine, DriverFailure("Unable to produce the printer stream."), DriverError());
    return PageResult::Failed;
  }
  if (g_cancelled && fed < y) {
    result = PageResult::Cancelled;
    y = fed;
  }

  // Whatever happened, the page ends through the page-end export.
  if (!driver_.EndPage()) {
    Fail(y, DriverFailure("Unable to end the printer page."), DriverError());
    return PageResult::Failed;
  }
  // libcups reads the next page's header from where its rows end.
  if (fromFile && result == PageResult::Printed) {
    const long long end = pageStart + static_cast<long long>(rowBytes) * format.height;
    if (lseek(source_.fd, static_cast<off_t>(end), SEEK_SET) != end) {
      Fail(-1, "Unable to read the print data.", std::strerror(errno));
      return PageResult::Failed;
    }
    source_.position = end;
  }
  if (result == PageResult::InputEnded) {
    Fail(y, "The print data ended in the middle of a page.",
         "raster ended after " + std::to_string(y) + " of " + std::to_string(format.height) +
             " lines; the page was ended there");
    return result;
  }
  if (result == PageResult::Cancelled) {
    Message("INFO", "Job canceled; page %d ended after %d of %d lines.", pages_, y, format.height);
    output_.StopRecording();
    Message("PAGE", "%d 1", pages_);
    return result;
  }
  int printed = 1;
  if (copies > 1) {
    for (; printed < copies && !g_cancelled; ++printed)
      if (!output_.Replay()) {
        Fail(-1, "Unable to print the copies of the page.", output_.Error());
        return PageResult::Failed;
      }
    output_.StopRecording();
  }
  Message("PAGE", "%d %d", pages_, printed);
  return g_cancelled ? PageResult::Cancelled : PageResult::Printed;
}

bool RasterFilter::Finish() {
  bool ok = !failed_;
  if (opened_ && !driver_.EndJob() && ok)
    ok = Fail(-1, DriverFailure("Unable to end the printer job."), DriverError());
  if (!output_.Flush() && ok)
    ok = Fail(-1, "Unable to send the printer stream.", output_.Error());
  return ok || g_cancelled;
}

} // namespace

int main(int argc, char *argv[]) {
  setbuf(stderr, nullptr);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction term {};
  term.sa_handler = OnTerminate;
  sigemptyset(&term.sa_mask);
  term.sa_flags = 0; // no SA_RESTART: a blocked read must see the cancel
  sigaction(SIGTERM, &term, nullptr);

  if (argc != 6 && argc != 7) {
    std::fputs("Usage: rastertoinkband job-id user title copies options [file]\n", stderr);
    return 1;
  }

  RasterSource source;
  if (argc == 7 && (source.fd = open(argv[6], O_RDONLY)) < 0) {
    Message("ERROR", "Unable to open the print file.");
    Message("DEBUG", "page 0: cannot open %s: %s", argv[6], std::strerror(errno));
    return 1;
  }
  struct stat inputStat {};
  if (argc == 7 && fstat(source.fd, &inputStat) == 0 && S_ISDIR(inputStat.st_mode)) {
    Message("ERROR", "Unable to open the print file.");
    Message("DEBUG", "page 0: %s is a folder, not a print file", argv[6]);
    close(source.fd);
    return 1;
  }

  cups_option_t *options = nullptr;
  const int numOptions = cupsParseOptions(argv[5], 0, &options);
  host::JobOptions jobOptions;
  render::PlaneLayout layout;
  render::RenderSettings settings;
  std::string error;
  const inkband::filter::JobOptionSource optionSource{numOptions, options, std::getenv("PPD")};
  const bool configured = inkband::filter::JobOptionsOf(optionSource, &jobOptions, &error) &&
                          inkband::filter::RenderSettingsOf(optionSource, &settings, &error) &&
                          host::LayoutOf(jobOptions, &layout, &error);
  render::ColourOptions colourOptions;
  const bool coloured =
      configured && inkband::filter::ColourOptionsOf(optionSource, &colourOptions, &error);
  cupsFreeOptions(numOptions, options);
  if (!configured) {
    Message("ERROR", "The printer options select no ink configuration.");
    Message("DEBUG", "page 0: %s", error.c_str());
    return 1;
  }
  // The profile is checked before anything is written.
  std::unique_ptr<render::ColourJob> colour;
  if (coloured && !colourOptions.outputProfile.empty())
    colour = render::ColourJob::Open(colourOptions, render::DeviceInksOf(layout), &error);
  if (!coloured || (!colourOptions.outputProfile.empty() && !colour)) {
    Message("ERROR", "%s", error.c_str());
    return 1;
  }
  if (colour)
    Message("DEBUG", "rastertoinkband: colour through %s, %s intent%s%s",
            colourOptions.outputProfile.c_str(), render::IntentName(colourOptions.intent),
            colourOptions.inputProfile.empty() ? "" : "; CMYK rasters from ",
            colourOptions.inputProfile.c_str());
  Message("DEBUG", "rastertoinkband: %s; planes %s at %d bits per pixel; %s halftoning, %d threads",
          host::Describe(jobOptions).c_str(), layout.Inks().c_str(), layout.bitsPerPixel,
          render::HalftoneMethodName(settings.method), render::ThreadCountFor(settings.threads));

  // Given a file, the filter makes the job's copies itself, collated: one
  // pass over the raster per copy. From standard input the filters before it
  // have made them.
  int documentCopies = 1;
  if (argc == 7)
    documentCopies = std::clamp(std::atoi(argv[4]), 1, 999);

  source.regularFile = fstat(source.fd, &inputStat) == 0 && S_ISREG(inputStat.st_mode);
  if (source.regularFile)
    source.position = lseek(source.fd, 0, SEEK_CUR);
  RasterFilter filter(source, jobOptions, layout, colour.get(), settings);
  bool ok = true;
  for (int pass = 0; ok && pass < documentCopies && !g_cancelled; ++pass) {
    if (pass > 0 && (source.position = lseek(source.fd, 0, SEEK_SET)) != 0) {
      Message("ERROR", "Unable to print the copies of the document.");
      Message("DEBUG", "page %d: cannot rewind %s: %s", filter.Pages(), argv[6],
              std::strerror(errno));
      ok = false;
      break;
    }
    cups_raster_t *raster = cupsRasterOpenIO(ReadRaster, &source, CUPS_RASTER_READ);
    if (!raster) {
      if (g_cancelled)
        break;
      // libcups reads the sync word as it opens the stream.
      if (source.readError != 0) {
        Message("ERROR", "Unable to read the print data.");
        Message("DEBUG", "page %d: %s", filter.Pages(), std::strerror(source.readError));
      } else if (source.bytesRead == 0) {
        Message("ERROR", "No pages found.");
        Message("DEBUG", "page 0: the print data is empty");
      } else {
        Message("ERROR", "The print data is not CUPS raster.");
        Message("DEBUG", "page %d: no CUPS raster sync word after %lld bytes", filter.Pages(),
                source.bytesRead);
      }
      ok = false;
      break;
    }
    ok = filter.PrintDocument(raster);
    cupsRasterClose(raster);
  }
  ok = filter.Finish() && ok;
  if (source.fd != STDIN_FILENO)
    close(source.fd);

  if (g_cancelled)
    return 0;
  if (ok && filter.Pages() == 0) {
    Message("ERROR", "No pages found.");
    Message("DEBUG", "page 0: the raster holds no page header");
    return 1;
  }
  if (ok)
    Message("INFO", "Ready to print.");
  return ok ? 0 : 1;
}

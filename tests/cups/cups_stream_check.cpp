// cups_stream_check - test tool for the CUPS filter.
//
//   cups_stream_check check --raster FILE --stream FILE [--options "k=v ..."]
//       [--ppd FILE] [--document-copies N] [--partial] [--expect-pages N]
//       [--expect-inks LETTERS] [--expect-band-height N] [--ink-log FILE]
//     Decodes the filter's stream with the stream library and compares every
//     page, plane and line with the host library's own rendering of the same
//     raster for the same options. Pages with NumCopies > 1, and document
//     copies, must repeat their first copy byte for byte in decoded form.
//     --ink-log: the filter's messages; each page of the first pass must
//     have its INFO: and DEBUG: ink lines, and their numbers must be the
//     dots of the page's decoded rows, counted here, and their share of the
//     raster page.
//     --partial: the stream of a cancelled job: it must decode cleanly, may
//     stop early, and its last page is compared up to its last coded line.
//
//   cups_stream_check inspect --stream FILE [--options "k=v ..."] [--ppd FILE]
//       [--expect-pages N] [--inked LETTERS] [--blank LETTERS]
//     For a stream whose raster is not at hand (a real print queue's): it
//     must decode cleanly, every page must have the options' band height,
//     planes, colour set and feed byte; the inks in --inked must have rows
//     somewhere, those in --blank none at all.
//
//   cups_stream_check make-raster --out FILE --format F --width W --height H
//       [--pages N] [--num-copies N] [--resolution DPI] [--seed S] [--vary]
//       [--compressed] [--damage header|garbage|cut|space]
//     Writes seeded synthetic pages (blank stretches, filled rectangles,
//     gradients, noise) in format cmyk8, k8, k1, w8, sw8, rgb8 or srgb8.
//     --vary: each page another size, and every other page twice the
//     resolution. --compressed: raster v2 (RaS2) instead of v3. --damage:
//     the second page's header refused by libcups, garbage after the first
//     page, the file cut inside the second header, or its colour space a
//     number of none (support/raster_damage.h).
//
// Exit status 0 when everything matches, 1 on a mismatch, 2 on bad usage.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/halftone.h"
#include "engine/plane_layout.h"
#include "engine/plane_render.h"
#include "filter_options.h"
#include "host/job_options.h"
#include "raster_format.h"
#include "stream/stream_parser.h"
#include "support/raster_damage.h"
#include "support/row_renderer.h"
#include "support/stream_compare.h"
#include "support/test_page_boxes.h"

namespace {

namespace host = inkband::host;
namespace engine = inkband::engine;
namespace stream = inkband::stream;
namespace test = inkband::test;
using inkband::filter::RasterFormat;

int Usage(const char *why) {
  std::fprintf(stderr, "cups_stream_check: %s\n", why);
  return 2;
}

int Mismatch(const std::string &what) {
  std::fprintf(stderr, "MISMATCH: %s\n", what.c_str());
  return 1;
}

std::map<std::string, std::string> Args(int argc, char **argv, int first) {
  std::map<std::string, std::string> args;
  for (int i = first; i < argc; ++i) {
    std::string key = argv[i];
    // Values are built as strings first: gcc 12 reports a false overlap for
    // a short literal assigned to a map's string at -O2.
    std::string value;
    if (key == "--partial" || key == "--vary" || key == "--compressed")
      value = std::string(1, '1');
    else if (i + 1 < argc)
      value = std::string(argv[++i]);
    args.insert_or_assign(key, std::move(value));
  }
  return args;
}

int ExpectedFeedByte(uint16_t feedMode) {
  return feedMode == 10 ? -1 : feedMode == 1 ? 1 : feedMode == 2 ? 3 : 0;
}

bool SamePage(const stream::DecodedPage &a, const stream::DecodedPage &b) {
  if (a.planes.size() != b.planes.size() || a.colorSet != b.colorSet ||
      a.bandHeight != b.bandHeight)
    return false;
  for (size_t p = 0; p < a.planes.size(); ++p)
    if (a.planes[p].rows != b.planes[p].rows)
      return false;
  return true;
}

using Args_t = std::map<std::string, std::string>;

std::string Get(const Args_t &args, const char *key, const char *fallback) {
  auto it = args.find(key);
  return it == args.end() ? fallback : it->second;
}

// The job as the filter sees it, and its stream decoded for those planes.
struct Job {
  host::JobOptions options;
  engine::PlaneLayout layout;
  engine::RenderSettings render; // the halftone method; rendered here on one thread
  stream::DecodedStream decoded;
};

bool LoadJob(const Args_t &args, Job *job, std::string *error) {
  const std::string optionText = Get(args, "--options", "");
  const std::string ppdPath = Get(args, "--ppd", "");
  cups_option_t *options = nullptr;
  const int numOptions = cupsParseOptions(optionText.c_str(), 0, &options);
  const inkband::filter::JobOptionSource source{numOptions, options,
                                                ppdPath.empty() ? nullptr : ppdPath.c_str()};
  const bool configured = inkband::filter::JobOptionsOf(source, &job->options, error) &&
                          inkband::filter::RenderSettingsOf(source, &job->render, error) &&
                          host::LayoutOf(job->options, &job->layout, error);
  job->render.threads = 1;
  cupsFreeOptions(numOptions, options);
  return configured &&
         test::DecodeStreamFile(Get(args, "--stream", ""), job->layout, &job->decoded, error);
}

// Band height, planes, colour set and feed byte of one decoded page.
std::string PageFault(const Job &job, const stream::DecodedPage &page) {
  const int bandHeight = host::BandHeightOf(job.options);
  const std::string &colorSet = job.layout.colorSet;
  const int feedByte = ExpectedFeedByte(job.options.feedMode);
  // A page without a band block (no line with ink, or a job cancelled as
  // the page began) gives no colour set and so no planes.
  const bool noBlocks = page.blocks.empty() && page.planeCount == 0 && page.colorSet.empty();
  if (page.bandHeight == bandHeight && page.feedMode == feedByte &&
      (noBlocks || (page.planeCount == job.layout.PlaneCount() &&
                    (page.colorSet.empty() || page.colorSet == colorSet))))
    return "";
  return "bands of " + std::to_string(page.bandHeight) + ", " + std::to_string(page.planeCount) +
         " planes, colour set '" + page.colorSet + "', feed byte " + std::to_string(page.feedMode) +
         "; expected " + std::to_string(bandHeight) + ", " +
         std::to_string(job.layout.PlaneCount()) + ", '" + colorSet + "', " +
         std::to_string(feedByte);
}

int Inspect(const Args_t &args) {
  Job job;
  std::string error;
  if (!LoadJob(args, &job, &error))
    return Usage(error.c_str());
  if (!job.decoded.ok())
    return Mismatch("the stream does not decode: " + stream::Describe(job.decoded.fault));
  const size_t pages = job.decoded.pages.size();
  if (args.count("--expect-pages") &&
      pages != static_cast<size_t>(std::atoi(Get(args, "--expect-pages", "").c_str())))
    return Mismatch("the stream has " + std::to_string(pages) + " pages");
  std::map<char, long long> rows;
  for (size_t i = 0; i < pages; ++i) {
    const stream::DecodedPage &page = job.decoded.pages[i];
    if (const std::string fault = PageFault(job, page); !fault.empty())
      return Mismatch("page " + std::to_string(i + 1) + ": " + fault);
    for (size_t p = 0; p < page.planes.size(); ++p)
      rows[job.layout.planes[p].ink] += static_cast<long long>(page.planes[p].rows.size());
  }
  if (const std::string fault =
          test::InkRowsFault(rows, Get(args, "--inked", ""), Get(args, "--blank", ""));
      !fault.empty())
    return Mismatch(fault);
  std::printf("ok: %zu pages, inks %s, bands of %d rows; rows with ink:", pages,
              job.layout.Inks().c_str(), host::BandHeightOf(job.options));
  for (const auto &[ink, n] : rows)
    std::printf(" %c %lld", ink, n);
  std::printf("\n");
  return 0;
}

// Each plane's dots by level, pixel by pixel from the decoded rows.
std::vector<std::vector<uint64_t>> DotsOf(const stream::DecodedPage &page,
                                          const engine::PlaneLayout &layout) {
  std::vector<std::vector<uint64_t>> dots;
  for (const engine::PlaneSpec &plane : layout.planes)
    dots.emplace_back(static_cast<size_t>(plane.levelCount), 0);
  for (size_t p = 0; p < page.planes.size() && p < dots.size(); ++p)
    for (const auto &[line, row] : page.planes[p].rows) {
      const int pixels = static_cast<int>(row.size()) * 8 / layout.bitsPerPixel;
      for (int x = 0; x < pixels; ++x) {
        const auto level = static_cast<size_t>(engine::LevelAt(row.data(), x, layout.bitsPerPixel));
        if (level < dots[p].size())
          ++dots[p][level];
      }
    }
  return dots;
}

// The filter's ink lines for page `number` against the dots of its decoded
// page and the raster page's pixels; "" when they agree.
std::string InkLogFault(const std::string &log, int number, const stream::DecodedPage &page,
                        const engine::PlaneLayout &layout, uint64_t pixels) {
  const std::string name = "page " + std::to_string(number) + ": ";
  const std::string debugHead = "\nDEBUG: page " + std::to_string(number) + " ink dots by level:";
  const std::string infoHead = "\nINFO: Page " + std::to_string(number) + " ink: ";
  const size_t debug = log.find(debugHead), info = log.find(infoHead);
  if (debug == std::string::npos || info == std::string::npos)
    return name + "no ink lines in the log";
  const auto lineAt = [&](size_t at, size_t skip) {
    return log.substr(at + skip, log.find('\n', at + 1) - at - skip);
  };
  const std::vector<std::vector<uint64_t>> dots = DotsOf(page, layout);
  // "C 1 2 3 4 5; M ..."
  std::istringstream planes(lineAt(debug, debugHead.size()));
  std::string part;
  for (size_t p = 0; p < layout.planes.size(); ++p) {
    if (!std::getline(planes, part, ';'))
      return name + "the DEBUG: line lacks plane " + std::to_string(p);
    std::istringstream in(part);
    char ink = 0;
    in >> ink;
    if (ink != layout.planes[p].ink)
      return name + "plane " + std::to_string(p) + " is named " + std::string(1, ink);
    for (size_t level = 1; level < dots[p].size(); ++level) {
      uint64_t logged = 0;
      if (!(in >> logged) || logged != dots[p][level])
        return name + "plane " + std::to_string(p) + ", level " + std::to_string(level) + ": " +
               std::to_string(logged) + " dots logged, " + std::to_string(dots[p][level]) +
               " decoded";
    }
  }
  // "C 4.63%, M 3.02% (0.001 ml), ... of a full-coverage page."
  const std::string shares = lineAt(info, infoHead.size());
  size_t at = 0;
  for (size_t p = 0; p < layout.planes.size(); ++p) {
    char ink = 0;
    double percent = -1;
    if (std::sscanf(shares.c_str() + at, "%c %lf%%", &ink, &percent) != 2 ||
        ink != layout.planes[p].ink)
      return name + "the INFO: line lacks plane " + std::to_string(p) + ": " + shares;
    double full = 0;
    const int top = layout.planes[p].levelCount - 1;
    for (size_t level = 1; level < dots[p].size(); ++level)
      full += static_cast<double>(dots[p][level]) * static_cast<double>(level) / top;
    const double expected = 100.0 * full / static_cast<double>(pixels);
    if (std::fabs(percent - expected) > 0.0051)
      return name + "plane " + std::to_string(p) + ": " + std::to_string(percent) + "% logged, " +
             std::to_string(expected) + "% decoded";
    at = shares.find(", ", at);
    at = at == std::string::npos ? shares.size() : at + 2;
  }
  return "";
}

int Check(const Args_t &args) {
  auto get = [&](const char *key, const char *fallback) { return Get(args, key, fallback); };
  const std::string rasterPath = get("--raster", "");
  if (rasterPath.empty() || get("--stream", "").empty())
    return Usage("check needs --raster and --stream");
  const bool partial = args.count("--partial") > 0;
  const int documentCopies = std::atoi(get("--document-copies", "1").c_str());

  Job job;
  std::string error;
  if (!LoadJob(args, &job, &error))
    return Usage(error.c_str());
  const engine::PlaneLayout &layout = job.layout;
  const stream::DecodedStream &decoded = job.decoded;
  if (!decoded.ok())
    return Mismatch("the stream does not decode: " + stream::Describe(decoded.fault));
  const int bandHeight = host::BandHeightOf(job.options);
  if (args.count("--expect-band-height") &&
      bandHeight != std::atoi(get("--expect-band-height", "").c_str()))
    return Mismatch("the options give bands of " + std::to_string(bandHeight) + " rows");
  if (args.count("--expect-inks") && layout.Inks() != get("--expect-inks", ""))
    return Mismatch("the options give inks " + layout.Inks());

  const int fd = open(rasterPath.c_str(), O_RDONLY);
  if (fd < 0)
    return Usage("cannot open the raster");
  size_t next = 0; // next decoded page
  long long linesCompared = 0;
  std::vector<size_t> firstPass; // decoded page of each copy-1 page of pass 0
  std::vector<uint64_t> firstPassPixels;
  bool stopped = false;
  for (int pass = 0; pass < documentCopies && !stopped; ++pass) {
    lseek(fd, 0, SEEK_SET);
    const std::unique_ptr<cups_raster_t, void (*)(cups_raster_t *)> opened(
        cupsRasterOpen(fd, CUPS_RASTER_READ), cupsRasterClose);
    cups_raster_t *raster = opened.get();
    cups_page_header2_t header;
    size_t rasterPage = 0;
    while (!stopped && cupsRasterReadHeader2(raster, &header)) {
      RasterFormat format;
      if (!inkband::filter::RasterFormatOf(header, &format, &error))
        return Usage(error.c_str());
      const int copies = header.NumCopies > 1 ? static_cast<int>(header.NumCopies) : 1;
      const std::string name = "page " + std::to_string(next + 1);

      if (next >= decoded.pages.size()) {
        if (partial) {
          stopped = true;
          break;
        }
        return Mismatch("the stream has " + std::to_string(decoded.pages.size()) +
                        " pages, the raster more");
      }
      const stream::DecodedPage &page = decoded.pages[next];
      if (const std::string fault = PageFault(job, page); !fault.empty())
        return Mismatch(name + ": " + fault);

      const bool last = next + 1 == decoded.pages.size();
      const int64_t lastLine = partial && last ? test::LastCodedLine(page) : format.height - 1;
      std::vector<uint8_t> line(format.bytesPerLine);
      if (pass == 0) {
        // The host's own rendering of this raster page, line by line.
        test::RowRenderer renderer(layout, format.width, format.model, job.render);
        std::vector<uint8_t> samples(static_cast<size_t>(format.width) *
                                     static_cast<size_t>(engine::ChannelsOf(format.model)));
        test::PlaneRows rendered = test::PlaneRowsFor(layout, renderer.Stride());
        for (int y = 0; y < format.height; ++y) {
          if (cupsRasterReadPixels(raster, line.data(), static_cast<unsigned>(line.size())) !=
              line.size())
            return Usage("the raster ends early");
          if (y > lastLine)
            continue;
          inkband::filter::ConvertRow(format, line.data(), samples.data());
          renderer.RenderRow(samples.data(), rendered.out);
          if (const int p = test::FirstDifferingPlane(page, y, rendered); p >= 0)
            return Mismatch(name + ", plane " + std::to_string(p) + " (" +
                            layout.planes[static_cast<size_t>(p)].ink + "), line " +
                            std::to_string(y) + ": decoded row differs from the rendering");
          ++linesCompared;
        }
        firstPass.push_back(next);
        firstPassPixels.push_back(static_cast<uint64_t>(format.width) *
                                  static_cast<uint64_t>(format.height));
      } else {
        for (int y = 0; y < format.height; ++y)
          if (cupsRasterReadPixels(raster, line.data(), static_cast<unsigned>(line.size())) !=
              line.size())
            return Usage("the raster ends early");
        if (rasterPage >= firstPass.size())
          return Mismatch(name + ": a document copy with more pages than the first");
        if (!(partial && last) && !SamePage(page, decoded.pages[firstPass[rasterPage]]))
          return Mismatch(name + ": document copy " + std::to_string(pass + 1) +
                          " differs from the first");
      }
      ++next;
      // The page's further copies repeat it.
      for (int c = 1; c < copies; ++c, ++next) {
        if (next >= decoded.pages.size()) {
          if (partial) {
            stopped = true;
            break;
          }
          return Mismatch(name + ": copy " + std::to_string(c + 1) + " is missing");
        }
        const bool lastCopy = next + 1 == decoded.pages.size();
        if (!(partial && lastCopy) && !SamePage(decoded.pages[next], page))
          return Mismatch(name + ": copy " + std::to_string(c + 1) + " differs from the first");
      }
      ++rasterPage;
    }
  }
  close(fd);

  if (next < decoded.pages.size())
    return Mismatch("the stream has " + std::to_string(decoded.pages.size()) +
                    " pages, the raster " + std::to_string(next));
  if (args.count("--expect-pages") &&
      decoded.pages.size() != static_cast<size_t>(std::atoi(get("--expect-pages", "").c_str())))
    return Mismatch("the stream has " + std::to_string(decoded.pages.size()) + " pages");
  if (args.count("--ink-log")) {
    std::ifstream in(get("--ink-log", ""), std::ios::binary);
    const std::string log = "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    for (size_t i = 0; i < firstPass.size(); ++i)
      if (const std::string fault =
              InkLogFault(log, static_cast<int>(i + 1), decoded.pages[firstPass[i]], layout,
                          firstPassPixels[i]);
          !fault.empty())
        return Mismatch("ink log: " + fault);
    if (!firstPass.empty() && log.find("\nINFO: Job ink: ") == std::string::npos)
      return Mismatch("ink log: no INFO: line for the job");
  }
  std::printf("ok: %zu pages, inks %s, bands of %d rows, %lld lines compared\n",
              decoded.pages.size(), layout.Inks().c_str(), bandHeight, linesCompared);
  return 0;
}

struct SyntheticFormat {
  const char *name;
  cups_cspace_t space;
  unsigned bits;
  unsigned channels;
};

constexpr SyntheticFormat kFormats[] = {
    {"cmyk8", CUPS_CSPACE_CMYK, 8, 4}, {"k8", CUPS_CSPACE_K, 8, 1},
    {"k1", CUPS_CSPACE_K, 1, 1},       {"w8", CUPS_CSPACE_W, 8, 1},
    {"sw8", CUPS_CSPACE_SW, 8, 1},     {"rgb8", CUPS_CSPACE_RGB, 8, 3},
    {"srgb8", CUPS_CSPACE_SRGB, 8, 3},
};

int MakeRaster(const Args_t &args) {
  auto get = [&](const char *key, const char *fallback) { return Get(args, key, fallback); };
  const SyntheticFormat *format = nullptr;
  for (const SyntheticFormat &f : kFormats)
    if (get("--format", "") == f.name)
      format = &f;
  const std::string outPath = get("--out", "");
  const int baseWidth = std::atoi(get("--width", "0").c_str());
  const int baseHeight = std::atoi(get("--height", "0").c_str());
  if (!format || outPath.empty() || baseWidth <= 0 || baseHeight <= 0)
    return Usage("make-raster needs --out, --format, --width and --height");
  const int pages = std::atoi(get("--pages", "1").c_str());
  const unsigned numCopies = static_cast<unsigned>(std::atoi(get("--num-copies", "1").c_str()));
  const unsigned baseDpi = static_cast<unsigned>(std::atoi(get("--resolution", "600").c_str()));
  const unsigned seed = static_cast<unsigned>(std::atoi(get("--seed", "1234").c_str()));

  const bool vary = args.count("--vary") > 0;
  const std::string damage = get("--damage", "");
  if (!damage.empty() && pages < 2)
    return Usage("--damage needs --pages 2 or more");

  const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return Usage("cannot create the raster");
  cups_raster_t *raster = cupsRasterOpen(
      fd, args.count("--compressed") ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
  off_t secondPage = 0;
  for (int page = 0; page < pages; ++page) {
    if (page == 1)
      secondPage = lseek(fd, 0, SEEK_CUR);
    const int width = vary ? baseWidth + 37 * page : baseWidth;
    const int height = vary ? baseHeight + 11 * page : baseHeight;
    const unsigned dpi = vary && page % 2 ? 2 * baseDpi : baseDpi;
    const size_t bytesPerLine =
        (static_cast<size_t>(width) * format->bits * format->channels + 7) / 8;
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.HWResolution[0] = h.HWResolution[1] = dpi;
    h.PageSize[0] = static_cast<unsigned>(width * 72LL / dpi);
    h.PageSize[1] = static_cast<unsigned>(height * 72LL / dpi);
    h.NumCopies = numCopies;
    h.cupsWidth = static_cast<unsigned>(width);
    h.cupsHeight = static_cast<unsigned>(height);
    h.cupsBitsPerColor = format->bits;
    h.cupsBitsPerPixel = format->bits * format->channels;
    h.cupsBytesPerLine = static_cast<unsigned>(bytesPerLine);
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = format->space;
    h.cupsNumColors = format->channels;
    cupsRasterWriteHeader2(raster, &h);

    // Dark formats (K, CMYK) have a blank page of zeros.
    const bool light = format->space != CUPS_CSPACE_K && format->space != CUPS_CSPACE_CMYK;
    const test::BoxStyle style{4, 6, 4, format->channels, light ? uint8_t{255} : uint8_t{0}};
    test::BoxPage boxes =
        test::DrawBoxPage(style, width, height, seed + static_cast<unsigned>(page));
    std::vector<uint8_t> samples(static_cast<size_t>(width) * format->channels);
    std::vector<uint8_t> line(bytesPerLine);
    for (int y = 0; y < height; ++y) {
      test::PaintBoxRow(boxes, y, samples);
      if (format->bits == 8) {
        std::memcpy(line.data(), samples.data(), bytesPerLine);
      } else {
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < width; ++x)
          if (samples[static_cast<size_t>(x)] >= 128)
            line[static_cast<size_t>(x) >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      cupsRasterWritePixels(raster, line.data(), static_cast<unsigned>(bytesPerLine));
    }
  }
  cupsRasterClose(raster);
  std::string error;
  if (!damage.empty() && !test::DamageAfterFirstPage(fd, secondPage, damage, seed, &error)) {
    close(fd);
    return Usage(error.c_str());
  }
  close(fd);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return Usage("usage: cups_stream_check check|inspect|make-raster ...");
  const std::string command = argv[1];
  const auto args = Args(argc, argv, 2);
  if (command == "check")
    return Check(args);
  if (command == "inspect")
    return Inspect(args);
  if (command == "make-raster")
    return MakeRaster(args);
  return Usage("unknown command");
}

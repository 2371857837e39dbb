// papp_stream_check - test tool for inkband-printer-app.
//
//   papp_stream_check make-pwg --out FILE --type srgb_8|sgray_8 --resolution DPI
//       --width-mm W --length-mm L [--pages N] [--seed S] [--keep-percent P] [--apple]
//     Writes seeded synthetic pages (blank stretches, flat boxes, gradients,
//     noise) as PWG raster (--apple: Apple raster). --keep-percent: keep the
//     sync word and first page header, then only P percent of the rest, for a
//     raster that ends in the middle of its first page.
//
//   papp_stream_check check --raster FILE --stream FILE --driver NAME
//       [--vendor "name=value ..."] [--print-quality 3|4|5] [--partial]
//       [--expect-pages N] [--expect-inks LETTERS] [--expect-band-height N]
//     Resolves the job's options as the printer does, decodes the printer's
//     stream with the stream library and compares every page, plane and line
//     with the host library's rendering of the raster. --partial: a
//     cancelled job's stream: it must decode, may stop early, and its last
//     page is compared up to its last coded line.
//
//   papp_stream_check inspect --stream FILE --driver NAME [--vendor ...]
//       [--print-quality N] [--expect-pages N] [--width PX] [--height PX]
//       [--inked LETTERS] [--blank LETTERS]
//     For a stream whose raster is not at hand (JPEG, PNG, PDF): it must
//     decode, have the pages, planes and band height of the options, no line
//     wider than --width or below --height, ink in --inked planes, none in
//     --blank.
//
// Exit status 0 when everything matches, 1 on a mismatch, 2 on bad usage.
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver_models.h"
#include "host/job_options.h"
#include "job_colour.h"
#include "job_settings.h"
#include "page_renderer.h"
#include "render/plane_layout.h"
#include "stream/stream_parser.h"

namespace {

namespace host = inkband::host;
namespace render = inkband::render;
namespace stream = inkband::stream;
namespace papp = inkband::papp;

using Args = std::map<std::string, std::string>;

int Usage(const std::string &why) {
  std::fprintf(stderr, "papp_stream_check: %s\n", why.c_str());
  return 2;
}

int Mismatch(const std::string &what) {
  std::fprintf(stderr, "MISMATCH: %s\n", what.c_str());
  return 1;
}

Args ParseArgs(int argc, char **argv) {
  Args args;
  for (int i = 2; i < argc; ++i) {
    std::string key(argv[i]);
    std::string value;
    if (key == "--partial" || key == "--apple")
      value = std::string(1, '1');
    else if (i + 1 < argc)
      value = std::string(argv[++i]);
    args.insert_or_assign(key, value);
  }
  return args;
}

std::string Get(const Args &args, const char *key, const char *fallback) {
  auto it = args.find(key);
  return it == args.end() ? std::string(fallback) : it->second;
}

struct Job {
  host::JobOptions options;
  render::PlaneLayout layout;
  std::unique_ptr<render::ColourJob> colour; // inkband-icc-profile; null: none
  stream::DecodedStream decoded;
};

bool LoadJob(const Args &args, Job *job, std::string *error) {
  const papp::DriverModel *model = papp::FindDriverModel(Get(args, "--driver", "").c_str());
  if (!model) {
    *error = "unknown --driver";
    return false;
  }
  cups_option_t *vendor = nullptr;
  const std::string vendorText = Get(args, "--vendor", "");
  const int numVendor = cupsParseOptions(vendorText.c_str(), 0, &vendor);
  papp::JobRequest request;
  request.printQuality =
      static_cast<ipp_quality_t>(std::atoi(Get(args, "--print-quality", "4").c_str()));
  request.numVendor = numVendor;
  request.vendor = vendor;
  const bool ok = papp::ResolveJob(*model, request, &job->options, &job->layout, error) &&
                  papp::OpenJobColour(*model, request, job->layout, &job->colour, error);
  cupsFreeOptions(numVendor, vendor);
  if (!ok)
    return false;
  std::ifstream in(Get(args, "--stream", ""), std::ios::binary);
  if (!in) {
    *error = "cannot open the stream";
    return false;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  stream::PlaneLayout streamLayout;
  streamLayout.planeCount = job->layout.PlaneCount();
  for (const render::PlaneSpec &plane : job->layout.planes)
    streamLayout.planeTypes.push_back(plane.planeType);
  job->decoded = stream::DecodeStream(bytes, streamLayout);
  return true;
}

std::string PageFault(const Job &job, const stream::DecodedPage &page) {
  const int bandHeight = host::BandHeightOf(job.options);
  const std::string colorSet(render::ColorSetOf(job.layout.PlaneCount()));
  // A page ended before its first band (a cancel) names no planes.
  const bool noBands = page.blocks.empty() && page.planeCount == 0;
  if (page.bandHeight == bandHeight && (noBands || page.planeCount == job.layout.PlaneCount()) &&
      (page.colorSet.empty() || page.colorSet == colorSet))
    return "";
  return "bands of " + std::to_string(page.bandHeight) + ", " + std::to_string(page.planeCount) +
         " planes, colour set '" + page.colorSet + "'; expected " + std::to_string(bandHeight) +
         ", " + std::to_string(job.layout.PlaneCount()) + ", '" + colorSet + "'";
}

int64_t LastCodedLine(const stream::DecodedPage &page) {
  int64_t last = -1;
  for (const stream::DecodedPlane &plane : page.planes)
    if (!plane.rows.empty())
      last = std::max(last, plane.rows.rbegin()->first);
  return last;
}

bool SameRow(std::span<const uint8_t> decoded, const uint8_t *expected, size_t stride) {
  const size_t n = std::max(decoded.size(), stride);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t d = i < decoded.size() ? decoded[i] : 0;
    const uint8_t e = i < stride ? expected[i] : 0;
    if (d != e)
      return false;
  }
  return true;
}

int CheckCommon(const Args &args, const Job &job) {
  if (!job.decoded.ok())
    return Mismatch("the stream does not decode: " + stream::Describe(job.decoded.fault));
  if (args.count("--expect-pages") &&
      job.decoded.pages.size() !=
          static_cast<size_t>(std::atoi(Get(args, "--expect-pages", "").c_str())))
    return Mismatch("the stream has " + std::to_string(job.decoded.pages.size()) + " pages");
  if (args.count("--expect-inks") && job.layout.Inks() != Get(args, "--expect-inks", ""))
    return Mismatch("the options give inks " + job.layout.Inks());
  if (args.count("--expect-band-height") &&
      host::BandHeightOf(job.options) != std::atoi(Get(args, "--expect-band-height", "").c_str()))
    return Mismatch("the options give bands of " + std::to_string(host::BandHeightOf(job.options)));
  for (size_t i = 0; i < job.decoded.pages.size(); ++i)
    if (const std::string fault = PageFault(job, job.decoded.pages[i]); !fault.empty())
      return Mismatch("page " + std::to_string(i + 1) + ": " + fault);
  return 0;
}

int Check(const Args &args) {
  Job job;
  std::string error;
  if (!LoadJob(args, &job, &error))
    return Usage(error);
  if (const int status = CheckCommon(args, job))
    return status;
  const bool partial = args.count("--partial") > 0;
  const int fd = open(Get(args, "--raster", "").c_str(), O_RDONLY);
  if (fd < 0)
    return Usage("cannot open the raster");
  cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  size_t next = 0;
  long long compared = 0;
  const auto &pages = job.decoded.pages;
  while (cupsRasterReadHeader2(raster, &header)) {
    if (next >= pages.size()) {
      if (partial)
        break;
      return Mismatch("the stream has " + std::to_string(pages.size()) + " pages, the raster more");
    }
    const stream::DecodedPage &page = pages[next];
    const bool last = next + 1 == pages.size();
    const int height = static_cast<int>(header.cupsHeight);
    const int width = static_cast<int>(header.cupsWidth);
    const int64_t lastLine = partial && last ? LastCodedLine(page) : height - 1;
    const render::ColorModel model =
        header.cupsNumColors == 1 ? render::ColorModel::Gray : render::ColorModel::Rgb;
    std::string colourError;
    const render::RowConverter *converter =
        job.colour
            ? job.colour->ConverterFor(model, render::InputSpace::Default, {}, "page", &colourError)
            : nullptr;
    if (job.colour && !converter)
      return Usage(colourError);
    std::vector<uint8_t> inks(
        converter ? static_cast<size_t>(width) * render::ChannelsOf(converter->OutputModel()) : 0);
    auto renderer =
        papp::MakePageRenderer(job.layout, width, converter ? converter->OutputModel() : model);
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(job.layout.PlaneCount()),
                                           std::vector<uint8_t>(renderer->Stride()));
    std::vector<uint8_t *> out;
    for (auto &r : rows)
      out.push_back(r.data());
    std::vector<uint8_t> line(header.cupsBytesPerLine);
    for (int y = 0; y < height; ++y) {
      if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) !=
          header.cupsBytesPerLine) {
        if (partial)
          break;
        return Usage("the raster ends early");
      }
      if (y > lastLine)
        continue;
      if (converter)
        converter->ConvertRows(line.data(), 0, inks.data(), 0, width, 1);
      renderer->RenderRow(converter ? inks.data() : line.data(), out);
      for (int p = 0; p < job.layout.PlaneCount(); ++p)
        if (!SameRow(page.Row(p, y), rows[static_cast<size_t>(p)].data(), renderer->Stride()))
          return Mismatch("page " + std::to_string(next + 1) + ", plane " + std::to_string(p) +
                          ", line " + std::to_string(y) +
                          ": decoded row differs from the rendering");
      ++compared;
    }
    ++next;
  }
  cupsRasterClose(raster);
  close(fd);
  if (next < pages.size())
    return Mismatch("the stream has " + std::to_string(pages.size()) + " pages, the raster " +
                    std::to_string(next));
  if (compared == 0 && !partial)
    return Mismatch("no line compared");
  std::printf("ok: %zu pages, inks %s, bands of %d rows, %lld lines compared\n", pages.size(),
              job.layout.Inks().c_str(), host::BandHeightOf(job.options), compared);
  return 0;
}

int Inspect(const Args &args) {
  Job job;
  std::string error;
  if (!LoadJob(args, &job, &error))
    return Usage(error);
  if (const int status = CheckCommon(args, job))
    return status;
  const int width = std::atoi(Get(args, "--width", "0").c_str());
  const int height = std::atoi(Get(args, "--height", "0").c_str());
  const size_t stride = render::RowStride(width, job.layout.bitsPerPixel);
  std::map<char, long long> inked;
  for (size_t i = 0; i < job.decoded.pages.size(); ++i) {
    const stream::DecodedPage &page = job.decoded.pages[i];
    if (height > 0 && LastCodedLine(page) >= height)
      return Mismatch("page " + std::to_string(i + 1) + " has ink on line " +
                      std::to_string(LastCodedLine(page)));
    for (size_t p = 0; p < page.planes.size(); ++p)
      for (const auto &[y, row] : page.planes[p].rows) {
        if (width > 0 && row.size() > stride)
          return Mismatch("page " + std::to_string(i + 1) + " line " + std::to_string(y) +
                          " is wider than " + std::to_string(width) + " pixels");
        inked[job.layout.planes[p].ink] += 1;
      }
  }
  for (char ink : Get(args, "--inked", ""))
    if (inked[ink] == 0)
      return Mismatch(std::string("no rows with ink in plane ") + ink);
  for (char ink : Get(args, "--blank", ""))
    if (inked[ink] != 0)
      return Mismatch(std::to_string(inked[ink]) + " rows with ink in plane " + ink);
  std::printf("ok: %zu pages, inks %s, bands of %d rows\n", job.decoded.pages.size(),
              job.layout.Inks().c_str(), host::BandHeightOf(job.options));
  return 0;
}

int MakePwg(const Args &args) {
  const std::string out = Get(args, "--out", "");
  const std::string type = Get(args, "--type", "srgb_8");
  const unsigned dpi = static_cast<unsigned>(std::atoi(Get(args, "--resolution", "600").c_str()));
  const int widthMm = std::atoi(Get(args, "--width-mm", "0").c_str());
  const int lengthMm = std::atoi(Get(args, "--length-mm", "0").c_str());
  const int pages = std::atoi(Get(args, "--pages", "1").c_str());
  const unsigned seed = static_cast<unsigned>(std::atoi(Get(args, "--seed", "1234").c_str()));
  const long keepPercent = std::atol(Get(args, "--keep-percent", "100").c_str());
  if (out.empty() || widthMm <= 0 || lengthMm <= 0 || (type != "srgb_8" && type != "sgray_8"))
    return Usage("make-pwg needs --out, --type srgb_8|sgray_8, --width-mm and --length-mm");
  const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return Usage("cannot create " + out);
  cups_raster_t *raster =
      cupsRasterOpen(fd, args.count("--apple") ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
  pwg_media_t *media = pwgMediaForSize(widthMm * 100, lengthMm * 100);
  const unsigned channels = type == "srgb_8" ? 3 : 1;
  for (int p = 0; p < pages; ++p) {
    cups_page_header2_t h;
    cupsRasterInitPWGHeader(&h, media, type.c_str(), static_cast<int>(dpi), static_cast<int>(dpi),
                            "one-sided", nullptr);
    const int width = static_cast<int>(h.cupsWidth);
    const int height = static_cast<int>(h.cupsHeight);
    cupsRasterWriteHeader2(raster, &h);
    std::mt19937 rng(seed + static_cast<unsigned>(p));
    struct Box {
      int x0, y0, x1, y1, kind;
      uint8_t value[3];
    };
    std::vector<Box> boxes(3 + rng() % 5);
    for (Box &b : boxes) {
      b.x0 = static_cast<int>(rng() % static_cast<unsigned>(width));
      b.x1 = std::min(width, b.x0 + 1 + static_cast<int>(rng() % static_cast<unsigned>(width)));
      b.y0 = static_cast<int>(rng() % static_cast<unsigned>(height));
      b.y1 = std::min(height, b.y0 + 1 + static_cast<int>(rng() % (height / 3 + 1u)));
      b.kind = static_cast<int>(rng() % 3);
      for (uint8_t &v : b.value)
        v = static_cast<uint8_t>(rng());
    }
    std::vector<uint8_t> line(h.cupsBytesPerLine);
    for (int y = 0; y < height; ++y) {
      std::fill(line.begin(), line.end(), 255);
      for (const Box &b : boxes) {
        if (y < b.y0 || y >= b.y1)
          continue;
        for (int x = b.x0; x < b.x1; ++x)
          for (unsigned c = 0; c < channels; ++c) {
            uint8_t v = b.value[c];
            if (b.kind == 1)
              v = static_cast<uint8_t>(255 * (x - b.x0) / std::max(1, b.x1 - b.x0 - 1));
            else if (b.kind == 2)
              v = static_cast<uint8_t>(rng());
            line[static_cast<size_t>(x) * channels + c] = v;
          }
      }
      cupsRasterWritePixels(raster, line.data(), h.cupsBytesPerLine);
    }
  }
  cupsRasterClose(raster);
  if (keepPercent < 100) {
    const off_t size = lseek(fd, 0, SEEK_END);
    constexpr off_t kHeadBytes = 4 + 1796; // PWG sync word and page header
    if (keepPercent <= 0 || size <= kHeadBytes ||
        ftruncate(fd, kHeadBytes + (size - kHeadBytes) * keepPercent / 100) != 0)
      return Usage("cannot cut the raster");
  }
  close(fd);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return Usage("usage: papp_stream_check make-pwg|check|inspect ...");
  const std::string command = argv[1];
  const Args args = ParseArgs(argc, argv);
  if (command == "make-pwg")
    return MakePwg(args);
  if (command == "check")
    return Check(args);
  if (command == "inspect")
    return Inspect(args);
  return Usage("unknown command " + command);
}

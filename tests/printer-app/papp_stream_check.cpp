// papp_stream_check - test tool for inkband-printer-app.
//
//   papp_stream_check make-pwg --out FILE --type srgb_8|sgray_8 --resolution DPI
//       --width-mm W --length-mm L [--pages N] [--seed S] [--keep-percent P] [--apple]
//       [--damage header|garbage|cut|space]
//     Writes seeded synthetic pages (blank stretches, flat boxes, gradients,
//     noise) as PWG raster (--apple: Apple raster), each header announcing
//     the page count as a client that knows it does. --keep-percent: keep the
//     sync word and first page header, then only P percent of the rest, for a
//     raster that ends in the middle of its first page. --damage: the second
//     page's header refused by libcups, garbage after the first page, the
//     stream cut inside the second header, or its colour space a number of
//     none (support/raster_damage.h).
//
//   papp_stream_check check --raster FILE --stream FILE --driver NAME
//       [--vendor "name=value ..."] [--print-quality 3|4|5] [--rendering-intent KEYWORD]
//       [--partial [--fed-bytes N]]
//       [--expect-pages N] [--expect-inks LETTERS] [--expect-band-height N]
//     Resolves the job's options as the printer does, decodes the printer's
//     stream with the stream library and compares every page, plane and line
//     with the host library's rendering of the raster. --partial: a
//     cancelled job's stream: it must decode, may stop early, and its last
//     page is compared up to its last coded line. --fed-bytes: the printer
//     had the raster's first N bytes before the cancel, so the stream must
//     hold every line they carry whole: the last page is compared at least
//     that far (lines kept back and never ended are missing rows there).
//
//   papp_stream_check inspect --stream FILE --driver NAME [--vendor ...]
//       [--print-quality N] [--expect-pages N] [--width PX] [--height PX]
//       [--inked LETTERS] [--blank LETTERS]
//     For a stream whose raster is not at hand (JPEG, PNG, PDF): it must
//     decode, have the pages, planes and band height of the options, no line
//     wider than --width or below --height, ink in --inked planes, none in
//     --blank.
//
//   papp_stream_check job-ink --stream FILE --driver NAME [--vendor ...]
//       [--print-quality N] [--sheet WxH --pictures PREFIX]
//     Prints the ink of the decoded stream's planes, one line per page and
//     plane: "PAGE INK DOTS-LEVEL-1 DOTS-LEVEL-2 ..." (stream::CountInk). With
//     --pictures, PREFIX-N.png must be page N's picture as the server draws
//     it: the page's planes on a WxH sheet composited as 'inkband preview'
//     does, sampled at each picture pixel's centre, at most 256 pixels on
//     the long side, pixel for pixel.
//
//   papp_stream_check make-image --out FILE --format png|jpeg|jpeg-progressive|jpeg-cmyk
//       [--gray] --width W --height H [--seed S] [--ppi N] [--noise] [--bare]
//     Writes a seeded picture of boxes, gradients and noise (--noise: noise
//     all over, which compresses badly): PNG row by row at any size, JPEG
//     (RGB or gray, baseline or progressive, or CMYK as Adobe stores it,
//     inverted, without JFIF density) with a JFIF density of --ppi.
//     --bare: a JPEG without its JFIF marker, tables first, which PAPPL's
//     own typing does not know.
//
//   papp_stream_check place-image --image FILE --out FILE --media PWG-NAME
//       --resolution DPI --type srgb_8|sgray_8 [--scaling auto|auto-fit|fit|fill|none]
//       [--copies N] [--sampling nearest|bilinear]
//     The pages the printer application should print of a PNG or JPEG, as
//     PWG raster for 'check': the image placed within the printers' margins
//     as PAPPL places images, worked out on the whole image (small images
//     only) by tests/support/placed_image_reference.h.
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
#include "engine/ink_preview.h"
#include "engine/plane_layout.h"
#include "engine/plane_render.h"
#include "host/ink_layout.h"
#include "host/job_options.h"
#include "image/image_read.h"
#include "image/image_write.h"
#include "job_colour.h"
#include "job_settings.h"
#include "stream/ink_count.h"
#include "stream/stream_parser.h"
#include "support/jpeg_writer.h"
#include "support/placed_image_reference.h"
#include "support/raster_damage.h"
#include "support/row_renderer.h"
#include "support/stream_compare.h"
#include "support/test_page_boxes.h"

namespace {

namespace host = inkband::host;
namespace engine = inkband::engine;
namespace image = inkband::image;
namespace stream = inkband::stream;
namespace papp = inkband::papp;
namespace test = inkband::test;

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
    if (key == "--partial" || key == "--apple" || key == "--gray" || key == "--noise" ||
        key == "--bare")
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
  engine::PlaneLayout layout;
  std::unique_ptr<engine::ColourJob> colour; // inkband-icc-profile; null: none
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
  const std::string intent = Get(args, "--rendering-intent", "");
  if (!intent.empty())
    request.renderingIntent = intent.c_str();
  const bool ok = papp::ResolveJob(*model, request, &job->options, &job->layout, error) &&
                  papp::OpenJobColour(*model, request, job->layout, &job->colour, error);
  cupsFreeOptions(numVendor, vendor);
  return ok && test::DecodeStreamFile(Get(args, "--stream", ""), job->layout, &job->decoded, error);
}

std::string PageFault(const Job &job, const stream::DecodedPage &page) {
  const int bandHeight = host::BandHeightOf(job.options);
  const std::string &colorSet = job.layout.colorSet;
  // A page ended before its first band (a cancel) names no planes.
  const bool noBands = page.blocks.empty() && page.planeCount == 0;
  if (page.bandHeight == bandHeight && (noBands || page.planeCount == job.layout.PlaneCount()) &&
      (page.colorSet.empty() || page.colorSet == colorSet))
    return "";
  return "bands of " + std::to_string(page.bandHeight) + ", " + std::to_string(page.planeCount) +
         " planes, colour set '" + page.colorSet + "'; expected " + std::to_string(bandHeight) +
         ", " + std::to_string(job.layout.PlaneCount()) + ", '" + colorSet + "'";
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

// Reads at most `left` bytes of a file: the raster as far as a client had
// sent it.
struct CappedReader {
  int fd = -1;
  long long left = 0;
};

ssize_t ReadCapped(void *context, unsigned char *buffer, size_t length) {
  auto *reader = static_cast<CappedReader *>(context);
  if (reader->left <= 0)
    return 0;
  const size_t want = std::min(length, static_cast<size_t>(reader->left));
  const ssize_t got = read(reader->fd, buffer, want);
  if (got > 0)
    reader->left -= got;
  return got;
}

// The place the raster's first `bytes` bytes reach: whole pages, then whole
// lines of the page after them.
struct FedPosition {
  size_t pages = 0;
  int lines = 0;
};

bool FedPositionOf(const std::string &path, long long bytes, FedPosition *position) {
  CappedReader reader{open(path.c_str(), O_RDONLY), bytes};
  if (reader.fd < 0)
    return false;
  cups_raster_t *raster = cupsRasterOpenIO(ReadCapped, &reader, CUPS_RASTER_READ);
  cups_page_header2_t header;
  *position = {};
  while (raster && cupsRasterReadHeader2(raster, &header)) {
    std::vector<uint8_t> line(header.cupsBytesPerLine);
    position->lines = 0;
    while (position->lines < static_cast<int>(header.cupsHeight) &&
           cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) ==
               header.cupsBytesPerLine)
      ++position->lines;
    if (position->lines < static_cast<int>(header.cupsHeight))
      break;
    ++position->pages;
    position->lines = 0;
  }
  cupsRasterClose(raster);
  close(reader.fd);
  return true;
}

int Check(const Args &args) {
  Job job;
  std::string error;
  if (!LoadJob(args, &job, &error))
    return Usage(error);
  if (const int status = CheckCommon(args, job))
    return status;
  const bool partial = args.count("--partial") > 0;
  FedPosition fed;
  const bool fedKnown = partial && args.count("--fed-bytes") > 0;
  if (fedKnown) {
    if (!FedPositionOf(Get(args, "--raster", ""), std::atoll(Get(args, "--fed-bytes", "").c_str()),
                       &fed))
      return Usage("cannot open the raster");
    if (job.decoded.pages.size() <= fed.pages)
      return Mismatch("the stream has " + std::to_string(job.decoded.pages.size()) +
                      " pages; the printer had the raster into page " +
                      std::to_string(fed.pages + 1));
  }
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
    int64_t lastLine = partial && last ? test::LastCodedLine(page) : height - 1;
    if (fedKnown && last && next == fed.pages)
      lastLine = std::max<int64_t>(lastLine, fed.lines - 1);
    const engine::ColorModel model =
        header.cupsNumColors == 1 ? engine::ColorModel::Gray : engine::ColorModel::Rgb;
    std::string colourError;
    const engine::RowConverter *converter =
        job.colour
            ? job.colour->ConverterFor(model, engine::InputSpace::Default, {}, "page", &colourError)
            : nullptr;
    if (job.colour && !converter)
      return Usage(colourError);
    std::vector<uint8_t> inks(
        converter ? static_cast<size_t>(width) * engine::ChannelsOf(converter->OutputModel()) : 0);
    // The host library's own row-at-a-time rendering, on one thread: the
    // application's banded, threaded pages must come to the same bytes.
    auto renderer = std::make_unique<test::RowRenderer>(
        job.layout, width, converter ? converter->OutputModel() : model);
    test::PlaneRows rendered = test::PlaneRowsFor(job.layout, renderer->Stride());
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
      renderer->RenderRow(converter ? inks.data() : line.data(), rendered.out);
      if (const int p = test::FirstDifferingPlane(page, y, rendered); p >= 0)
        return Mismatch("page " + std::to_string(next + 1) + ", plane " + std::to_string(p) +
                        ", line " + std::to_string(y) + ": decoded row differs from the rendering");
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
  if (fedKnown)
    std::printf("fed: %zu whole pages and %d lines of the next\n", fed.pages, fed.lines);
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
  const size_t stride = engine::RowStride(width, job.layout.bitsPerPixel);
  std::map<char, long long> inked;
  for (size_t i = 0; i < job.decoded.pages.size(); ++i) {
    const stream::DecodedPage &page = job.decoded.pages[i];
    if (height > 0 && test::LastCodedLine(page) >= height)
      return Mismatch("page " + std::to_string(i + 1) + " has ink on line " +
                      std::to_string(test::LastCodedLine(page)));
    for (size_t p = 0; p < page.planes.size(); ++p)
      for (const auto &[y, row] : page.planes[p].rows) {
        if (width > 0 && row.size() > stride)
          return Mismatch("page " + std::to_string(i + 1) + " line " + std::to_string(y) +
                          " is wider than " + std::to_string(width) + " pixels");
        inked[job.layout.planes[p].ink] += 1;
      }
  }
  if (const std::string fault =
          test::InkRowsFault(inked, Get(args, "--inked", ""), Get(args, "--blank", ""));
      !fault.empty())
    return Mismatch(fault);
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
  const std::string damage = Get(args, "--damage", "");
  if (out.empty() || widthMm <= 0 || lengthMm <= 0 || (type != "srgb_8" && type != "sgray_8"))
    return Usage("make-pwg needs --out, --type srgb_8|sgray_8, --width-mm and --length-mm");
  const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return Usage("cannot create " + out);
  cups_raster_t *raster =
      cupsRasterOpen(fd, args.count("--apple") ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
  pwg_media_t *media = pwgMediaForSize(widthMm * 100, lengthMm * 100);
  if (!damage.empty() && (pages < 2 || args.count("--apple")))
    return Usage("--damage needs a PWG raster of --pages 2 or more");
  const test::BoxStyle style{3, 5, 3, type == "srgb_8" ? 3u : 1u, 255};
  off_t secondPage = 0;
  for (int p = 0; p < pages; ++p) {
    if (p == 1)
      secondPage = lseek(fd, 0, SEEK_CUR);
    cups_page_header2_t h;
    cupsRasterInitPWGHeader(&h, media, type.c_str(), static_cast<int>(dpi), static_cast<int>(dpi),
                            "one-sided", nullptr);
    h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
    const int width = static_cast<int>(h.cupsWidth);
    const int height = static_cast<int>(h.cupsHeight);
    cupsRasterWriteHeader2(raster, &h);
    test::BoxPage boxes = test::DrawBoxPage(style, width, height, seed + static_cast<unsigned>(p));
    std::vector<uint8_t> line(h.cupsBytesPerLine);
    for (int y = 0; y < height; ++y) {
      test::PaintBoxRow(boxes, y, line);
      cupsRasterWritePixels(raster, line.data(), h.cupsBytesPerLine);
    }
  }
  cupsRasterClose(raster);
  std::string error;
  if (!damage.empty() && !test::DamageAfterFirstPage(fd, secondPage, damage, seed, &error))
    return Usage(error);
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

int MakeImage(const Args &args) {
  const std::string out = Get(args, "--out", "");
  const std::string format = Get(args, "--format", "png");
  const int width = std::atoi(Get(args, "--width", "0").c_str());
  const int height = std::atoi(Get(args, "--height", "0").c_str());
  const unsigned seed = static_cast<unsigned>(std::atoi(Get(args, "--seed", "1234").c_str()));
  const bool cmyk = format == "jpeg-cmyk";
  const engine::ColorModel model = cmyk                   ? engine::ColorModel::Cmyk
                                   : args.count("--gray") ? engine::ColorModel::Gray
                                                          : engine::ColorModel::Rgb;
  if (out.empty() || width <= 0 || height <= 0)
    return Usage("make-image needs --out, --width and --height");
  const unsigned channels = static_cast<unsigned>(engine::ChannelsOf(model));
  const test::BoxStyle style{3, 5, 4, channels, static_cast<uint8_t>(cmyk ? 0 : 255)};
  test::BoxPage boxes = test::DrawBoxPage(style, width, height, seed);
  std::mt19937 noise(seed);
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  auto paint = [&](int y) {
    if (args.count("--noise"))
      for (uint8_t &sample : row)
        sample = static_cast<uint8_t>(noise() >> 24);
    else
      test::PaintBoxRow(boxes, y, row);
  };
  std::string error;
  if (format == "png") {
    image::PngRowWriter writer;
    bool ok = writer.Open(out, width, height, model, &error);
    for (int y = 0; ok && y < height; ++y) {
      paint(y);
      ok = writer.WriteRow(row.data(), &error);
    }
    if (!ok || !writer.Finish(&error) || !writer.Commit(&error))
      return Usage(error);
    return 0;
  }
  if (format != "jpeg" && format != "jpeg-progressive" && !cmyk)
    return Usage("unknown --format " + format);
  if (static_cast<size_t>(width) * static_cast<size_t>(height) > (size_t{64} << 20))
    return Usage("make-image writes JPEG of at most 64 M pixels");
  engine::PageImage page = engine::MakeBlankPage(width, height, model);
  for (int y = 0; y < height; ++y) {
    paint(y);
    std::copy(row.begin(), row.end(), page.Row(y));
  }
  inkband::testing::JpegWriting how;
  how.quality = 92;
  how.progressive = format == "jpeg-progressive";
  how.adobe = cmyk;
  how.pixelsPerInch = cmyk ? 0 : std::atoi(Get(args, "--ppi", "0").c_str());
  if (!inkband::testing::WriteJpeg(out, page, how))
    return Usage("cannot write " + out);
  if (args.count("--bare")) {
    std::string bytes;
    {
      std::ifstream in(out, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // SOI, then an APP0 (JFIF) segment of the length it states.
    if (bytes.size() < 6 || static_cast<unsigned char>(bytes[3]) != 0xE0)
      return Usage("no JFIF marker to drop");
    const size_t length = static_cast<size_t>(static_cast<unsigned char>(bytes[4])) << 8 |
                          static_cast<unsigned char>(bytes[5]);
    bytes.erase(2, 2 + length);
    std::ofstream(out, std::ios::binary | std::ios::trunc) << bytes;
  }
  return 0;
}

int PlaceImagePages(const Args &args) {
  const std::string imagePath = Get(args, "--image", "");
  const std::string out = Get(args, "--out", "");
  const std::string type = Get(args, "--type", "srgb_8");
  const int dpi = std::atoi(Get(args, "--resolution", "600").c_str());
  const int copies = std::atoi(Get(args, "--copies", "1").c_str());
  pwg_media_t *media = pwgMediaForPWG(Get(args, "--media", "iso_a4_210x297mm").c_str());
  engine::PageImage picture;
  std::string error;
  if (!image::ReadImage(imagePath, &picture, &error, size_t{64} << 20))
    return Usage(error);
  std::unique_ptr<image::ImageReader> reader =
      image::OpenImage(imagePath, image::kMaxImageSide, image::kMaxImageSide, &error);
  if (!reader || !media || out.empty() || (type != "srgb_8" && type != "sgray_8"))
    return Usage("place-image needs --image, --out, --media and --type srgb_8|sgray_8");
  const image::ImageInfo &info = reader->Info();
  cups_page_header2_t h;
  cupsRasterInitPWGHeader(&h, media, type.c_str(), dpi, dpi, "one-sided", nullptr);
  // The printers' margins: 3 mm at the sides, 5 mm top and bottom.
  const test::ReferencePage page{
      static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight), dpi, dpi, 300, 300, 500, 500};
  test::ReferencePlacement placement;
  if (!test::ReferencePlace(page, info.width, info.height, info.xPixelsPerInch, info.yPixelsPerInch,
                            Get(args, "--scaling", "auto"), &placement))
    return Usage("no printable area");
  const engine::ColorModel model =
      type == "sgray_8" ? engine::ColorModel::Gray : engine::ColorModel::Rgb;
  const engine::PageImage paged = test::ReferenceColours(picture, model);
  const bool bilinear = Get(args, "--sampling", "nearest") == "bilinear";
  const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return Usage("cannot create " + out);
  cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  std::vector<uint8_t> line(h.cupsBytesPerLine);
  for (int copy = 0; copy < copies; ++copy) {
    cupsRasterWriteHeader2(raster, &h);
    for (int y = 0; y < static_cast<int>(h.cupsHeight); ++y) {
      test::ReferenceLine(paged, placement, y, static_cast<int>(h.cupsWidth), bilinear,
                          line.data());
      cupsRasterWritePixels(raster, line.data(), h.cupsBytesPerLine);
    }
  }
  cupsRasterClose(raster);
  close(fd);
  std::printf("placed at (%lld, %lld) in %lldx%lld on %ux%u\n", placement.x, placement.y,
              placement.width, placement.height, h.cupsWidth, h.cupsHeight);
  return 0;
}

// The whole page's planes from the decoded rows, on a width x height sheet.
std::vector<engine::PlaneRaster> SheetPlanes(const stream::DecodedPage &page,
                                             const engine::PlaneLayout &layout, int width,
                                             int height) {
  std::vector<engine::PlaneRaster> planes;
  for (size_t p = 0; p < layout.planes.size(); ++p) {
    engine::PlaneRaster plane;
    plane.width = width;
    plane.height = height;
    plane.bitsPerPixel = layout.bitsPerPixel;
    plane.levelCount = layout.planes[p].levelCount;
    plane.ink = layout.planes[p].ink;
    plane.stride = engine::RowStride(width, layout.bitsPerPixel);
    plane.bytes.assign(plane.stride * static_cast<size_t>(height), 0);
    if (p < page.planes.size())
      for (const auto &[y, row] : page.planes[p].rows)
        if (y >= 0 && y < height)
          std::copy_n(row.begin(), std::min(row.size(), plane.stride),
                      plane.Row(static_cast<int>(y)));
    const int used = (width * layout.bitsPerPixel) % 8;
    if (used != 0)
      for (int y = 0; y < height; ++y)
        plane.Row(y)[plane.stride - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
    planes.push_back(std::move(plane));
  }
  return planes;
}

int JobInk(const Args &args) {
  Job job;
  std::string error;
  if (!LoadJob(args, &job, &error))
    return Usage(error);
  if (job.decoded.fault)
    return Mismatch("the stream does not decode: " + stream::Describe(job.decoded.fault));
  const stream::InkLayout inkLayout = host::InkLayoutOf(job.layout);
  for (size_t i = 0; i < job.decoded.pages.size(); ++i) {
    const stream::PageInk ink = stream::CountInk(job.decoded.pages[i], inkLayout);
    for (const stream::PlaneInk &plane : ink.planes) {
      std::printf("%zu %c", i + 1, plane.ink);
      for (int level = 1; level < plane.levelCount; ++level)
        std::printf(" %llu",
                    static_cast<unsigned long long>(plane.dots[static_cast<size_t>(level)]));
      std::printf("\n");
    }
  }
  const std::string prefix = Get(args, "--pictures", "");
  if (prefix.empty())
    return 0;
  int width = 0, height = 0;
  if (std::sscanf(Get(args, "--sheet", "").c_str(), "%dx%d", &width, &height) != 2 || width <= 0 ||
      height <= 0)
    return Usage("--pictures needs --sheet WxH");
  const int longest = std::max(width, height);
  const int pw = longest <= 256 ? width : std::max(1, width * 256 / longest);
  const int ph = longest <= 256 ? height : std::max(1, height * 256 / longest);
  for (size_t i = 0; i < job.decoded.pages.size(); ++i) {
    const std::string path = prefix + "-" + std::to_string(i + 1) + ".png";
    engine::PageImage got;
    if (!image::ReadImage(path, &got, &error))
      return Mismatch(path + ": " + error);
    if (got.width != pw || got.height != ph || got.model != engine::ColorModel::Rgb)
      return Mismatch(path + " is " + std::to_string(got.width) + "x" + std::to_string(got.height) +
                      ", not " + std::to_string(pw) + "x" + std::to_string(ph) + " RGB");
    const engine::PageImage sheet =
        engine::CompositeInks(SheetPlanes(job.decoded.pages[i], job.layout, width, height));
    for (int py = 0; py < ph; ++py)
      for (int px = 0; px < pw; ++px) {
        const int64_t x = (2 * static_cast<int64_t>(px) + 1) * width / (2 * pw);
        const int64_t y = (2 * static_cast<int64_t>(py) + 1) * height / (2 * ph);
        const uint8_t *want = sheet.Row(static_cast<int>(y)) + 3 * x;
        const uint8_t *have = got.Row(py) + 3 * px;
        if (!std::equal(want, want + 3, have))
          return Mismatch(path + ": pixel (" + std::to_string(px) + ", " + std::to_string(py) +
                          ") differs from the page's planes");
      }
  }
  std::printf("ok: %zu pictures match the pages' planes\n", job.decoded.pages.size());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return Usage("usage: papp_stream_check make-pwg|check|inspect|make-image|place-image ...");
  const std::string command = argv[1];
  const Args args = ParseArgs(argc, argv);
  if (command == "make-pwg")
    return MakePwg(args);
  if (command == "check")
    return Check(args);
  if (command == "inspect")
    return Inspect(args);
  if (command == "make-image")
    return MakeImage(args);
  if (command == "job-ink")
    return JobInk(args);
  if (command == "place-image")
    return PlaceImagePages(args);
  return Usage("unknown command " + command);
}

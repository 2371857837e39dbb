// Generated test pages and their files.
#include "test_images.h"

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <vector>

#include "render/image_write.h"

namespace inkband::testing {

// Across an inked row come four quarters: a ramp, hard-edged cells, noise and stripes. The same
// size, model and seed give the same page.
render::PageImage GeneratedPage(int width, int height, render::ColorModel model, uint32_t seed) {
  render::PageImage page = render::MakeBlankPage(width, height, model);
  std::mt19937 rng(seed);
  const int channels = render::ChannelsOf(model);
  // At a height of 83, rows 27 to 66 are blank. On a short page the blank stretch simply runs to
  // the bottom.
  const int blankFrom = height / 3, blankTo = blankFrom + 40; // two or more whole bands
  // The sample value of bare paper: no ink on ink pages, full light on the others.
  const uint8_t paper = render::HoldsInks(model) ? 0 : 255;
  for (int y = 0; y < height; ++y) {
    uint8_t *row = page.Row(y);
    if ((y >= blankFrom && y < blankTo) || y % 29 == 5)
      continue; // blank rows and bands
    for (int x = 0; x < width; ++x)
      for (int ch = 0; ch < channels; ++ch) {
        // Worked out as for ink and turned over at the end for light models. At a width of 211 the
        // ramp spans 52 columns and ends at 51 * 255 / 52 = 250. Below a width of 4 the ramp has
        // no columns, so its division by zero is not reached.
        int v;
        if (x < width / 4)
          v = (x * 255) / (width / 4); // a ramp
        else if (x < width / 2)
          v = ((x / 7 + y / 5 + ch) % 3 == 0) ? 255 - paper : paper; // hard edges
        else if (x < 3 * width / 4)
          v = static_cast<int>(rng() % 256); // noise
        else
          v = ((y * 13 + ch * 80) % 256); // stripes
        // Ink amounts on CMYK pages; light values elsewhere.
        row[x * channels + ch] = static_cast<uint8_t>(paper == 0 ? v : 255 - v);
      }
    // Blank stretches at the start and end of some rows.
    if (y % 3 == 0)
      for (int x = 0; x < width / 8; ++x)
        for (int ch = 0; ch < channels; ++ch)
          row[x * channels + ch] = paper;
  }
  return page;
}

bool WritePng8(const std::string &path, const render::PageImage &page) {
  std::string error;
  return render::WritePng(path, page, &error);
}

// Takes a page of three channels, as the step of 3 per pixel assumes. Opacity falls from full at
// the left edge: at a width of 100, column 50 has 65535 - 10000 = 55535.
bool WritePng16Rgba(const std::string &path, const render::PageImage &rgb) {
  // The structure must be zeroed, with its version set, before libpng's simplified interface will
  // take it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(rgb.width);
  image.height = static_cast<png_uint_32>(rgb.height);
  image.format = PNG_FORMAT_LINEAR_RGB_ALPHA; // 16-bit samples
  std::vector<png_uint_16> samples;
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) {
      const uint8_t *px = rgb.Row(y) + 3 * x;
      const png_uint_16 alpha = static_cast<png_uint_16>(65535 - (x * 20000) / rgb.width);
      // Linear formats with alpha expect colour already multiplied by it. Multiplying by 257 takes
      // 255 to 65535, and the largest product, 65535 * 65535, still fits 32 unsigned bits. A full
      // sample at alpha 55535 becomes 55535.
      for (int ch = 0; ch < 3; ++ch)
        samples.push_back(
            static_cast<png_uint_16>(px[ch] * 257u * alpha / 65535u)); // premultiplied
      samples.push_back(alpha);
    }
  // The first zero keeps 16 bits per sample instead of converting to 8; the second lets libpng
  // work out the row length from the width.
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, samples.data(), 0, nullptr);
  png_image_free(&image);
  return ok;
}

bool WritePnm(const std::string &path, const render::PageImage &page, bool wide) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const int maxval = wide ? 65535 : 255;
  // The header follows the colour model, and the samples after it are written in the order the
  // page holds them. The comment line in the RGB header is legal PNM that a reader has to skip.
  switch (page.model) {
  case render::ColorModel::Gray:
    std::fprintf(f, "P5\n%d %d\n%d\n", page.width, page.height, maxval);
    break;
  case render::ColorModel::Rgb:
    std::fprintf(f, "P6\n# generated\n%d %d\n%d\n", page.width, page.height, maxval);
    break;
  case render::ColorModel::Cmyk:
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL %d\nTUPLTYPE CMYK\nENDHDR\n",
                 page.width, page.height, maxval);
    break;
  case render::ColorModel::CmykLight:
    // The file has been created by now, so this refusal leaves an empty one behind.
    std::fclose(f);
    return false; // no PNM form holds six inks
  }
  for (const uint8_t v : page.samples) {
    if (wide) {
      // Multiplying by 257 repeats the byte, 0xAB becoming 0xABAB, so full scale stays full scale.
      // The high byte goes first, as PNM asks for samples above 255.
      const unsigned w = v * 257u;
      std::fputc(static_cast<int>(w >> 8), f);
      std::fputc(static_cast<int>(w & 0xFF), f);
    } else {
      std::fputc(v, f);
    }
  }
  // Closing flushes what is still buffered, so its result counts towards success.
  return std::fclose(f) == 0;
}

bool WritePng16GrayNoGamma(const std::string &path, const render::PageImage &gray) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(gray.width),
               static_cast<png_uint_32>(gray.height), 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Only the header fields have been set by now, so the file says nothing about gamma and a reader
  // must assume one.
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(gray.width) * 2);
  // Both bytes of a sample are equal.
  for (int y = 0; y < gray.height; ++y) {
    for (int x = 0; x < gray.width; ++x) // big-endian samples, v * 257
      row[2 * static_cast<size_t>(x)] = row[2 * static_cast<size_t>(x) + 1] = gray.Row(y)[x];
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool WriteTiff16Cmyk(const std::string &path, const render::PageImage &cmyk) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (!tif)
    return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(cmyk.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(cmyk.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  // Four samples a pixel, interleaved. They stay in the machine's byte order, since libtiff takes
  // 16-bit samples that way.
  std::vector<uint16_t> row(static_cast<size_t>(cmyk.width) * 4);
  bool ok = true;
  for (int y = 0; y < cmyk.height && ok; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint16_t>(cmyk.Row(y)[i] * 257u);
    // A negative result is libtiff's sign of failure. It ends the loop, and the file is still
    // closed below.
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// In PBM a set bit is black, so samples below 128 set one, leftmost pixel in the highest bit. Each
// row starts on a new byte: a width of 10 takes two, the second using only 0x80 and 0x40 and
// leaving the rest zero.
bool WritePbm(const std::string &path, const render::PageImage &gray) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  std::fprintf(f, "P4\n%d %d\n", gray.width, gray.height);
  for (int y = 0; y < gray.height; ++y)
    for (int x0 = 0; x0 < gray.width; x0 += 8) {
      int byte = 0;
      for (int x = x0; x < x0 + 8 && x < gray.width; ++x)
        if (gray.Row(y)[x] < 128)
          byte |= 0x80 >> (x - x0);
      std::fputc(byte, f);
    }
  return std::fclose(f) == 0;
}

bool WriteTiffFile(const std::string &path, const render::PageImage &page) {
  std::string error;
  return render::WriteTiff(path, page, &error);
}

} // namespace inkband::testing

namespace inkband::testing {
namespace {

// Highest byte first, the order PNG uses for lengths, sizes and checksums: 258 is written as 0, 0,
// 1, 2.
void PutBig32(std::string &s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    s += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data, which is why
// those two are joined first. An empty chunk has length 0 and a checksum over its four letters.
void PutChunk(std::string &s, const char *type, const std::string &data) {
  PutBig32(s, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  s += body;
  PutBig32(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                          static_cast<uInt>(body.size()))));
}

} // namespace

// Claims whatever size it is given. The image data is the same few bytes each time and does not
// grow with the size, so a huge page costs almost nothing to write.
bool WritePngHeaderOnly(const std::string &path, uint32_t width, uint32_t height) {
  std::string s = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutBig32(ihdr, width);
  PutBig32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, not interlaced
  PutChunk(s, "IHDR", ihdr);
  // The explicit length is needed because the bytes include zeros, which would otherwise end the
  // string early.
  PutChunk(s, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  PutChunk(s, "IEND", "");
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
  // The close comes first in the expression so that it also happens after a short write.
  return std::fclose(f) == 0 && ok;
}

// The bytes are stored as given, without being encoded, so the caller decides whether they match
// the compression named in the tag.
bool WriteTiffRawStrip(const std::string &path, uint32_t width, uint32_t height,
                       uint16_t compression, const std::string &raw) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (!tif)
    return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip holds all the rows, so strip 0 is the whole picture.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  const bool ok = TIFFWriteRawStrip(tif, 0, const_cast<char *>(raw.data()),
                                    static_cast<tmsize_t>(raw.size())) >= 0;
  TIFFClose(tif);
  return ok;
}

// Written row by row from two prepared rows, so memory use here depends on the width and not on
// the height. Rows 0, 97, 194 and so on are black, the others white.
bool WriteTallPng(const std::string &path, int width, int height) {
  render::PngRowWriter writer;
  std::string error;
  if (!writer.Open(path, width, height, render::ColorModel::Gray, &error))
    return false;
  std::vector<uint8_t> white(static_cast<size_t>(width), 255), black(static_cast<size_t>(width), 0);
  for (int y = 0; y < height; ++y)
    if (!writer.WriteRow(y % 97 == 0 ? black.data() : white.data(), &error))
      return false;
  // Finishing comes before committing, and a failure to finish leaves the file uncommitted.
  return writer.Finish(&error) && writer.Commit(&error);
}

bool WriteMultiPageTiff(const std::string &path, const std::vector<render::PageImage> &pages) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (!tif)
    return false;
  bool ok = true;
  // Each page sets all its tags again, because writing a directory starts the next one afresh.
  // Pages that are not gray are labelled RGB, so callers should pass only gray or RGB ones.
  for (const render::PageImage &page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, render::ChannelsOf(page.model));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 page.model == render::ColorModel::Gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    for (int y = 0; y < page.height && ok; ++y)
      ok = TIFFWriteScanline(tif, const_cast<uint8_t *>(page.Row(y)), static_cast<uint32_t>(y),
                             0) >= 0;
    // Ends this page and makes room for the next. After a failure no further rows or directories
    // are written by this loop, and the result stays false.
    ok = ok && TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ok;
}

} // namespace inkband::testing

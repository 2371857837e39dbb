// Reading page images from files, row by row: PNG (libpng; gray, gray+alpha,
// RGB, RGBA, palette; 1 to 16 bits), JPEG (libjpeg-turbo; gray, YCbCr, RGB,
// CMYK and YCCK, Adobe's inverted CMYK among them; baseline and
// progressive), PNM (libnetpbm: PBM, PGM, PPM, PAM) and TIFF (libtiff: gray,
// RGB, palette, CMYK separated, and through libtiff's RGBA reader every
// other kind it decodes; every page of a multi-page file). The format is
// chosen by the file's first bytes, not by its name.
//
// The declared size is checked against the caller's limits before any pixel
// buffer is allocated, and a reader holds only what one row (or one strip or
// tile of a TIFF that libtiff can only decode that way) needs, whatever the
// image's height. Interlaced PNG and progressive JPEG are the exceptions
// their formats force: an interlaced PNG's rows arrive in seven passes, so
// it is read whole; libjpeg keeps a progressive JPEG's coefficients whole.
// Both are refused from their header above the caller's maxWholeBytes.
//
// Alpha is composited over white; 16-bit samples are cut to their high byte
// (a 16-bit PNG without gamma information is taken as sRGB); CMYK TIFF, CMYK
// JPEG and CMYK PAM stay CMYK, everything else becomes Gray or Rgb. Data that
// cannot be decoded (a file cut short among them) is an error naming the
// file, never a blank or grey row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/page_image.h"

namespace inkband::image {

// The largest width or height any reader accepts, whatever the caller asks.
inline constexpr int kMaxImageSide = 65535;
// The most an image that must be read whole (interlaced PNG, progressive
// JPEG) may take in memory, unless the caller asks for less.
inline constexpr size_t kMaxWholeImageBytes = size_t{256} << 20;

struct ImageInfo {
  int width = 0, height = 0;
  engine::ColorModel model =
      engine::ColorModel::Rgb;     // Gray, Rgb (light values) or Cmyk (ink amounts)
  std::vector<uint8_t> iccProfile; // embedded profile (PNG iCCP, TIFF ICC tag), may be empty
  // Why the reader dropped an embedded profile as unusable (libpng checks a
  // PNG's itself; a JPEG's chunks may be missing); empty when there was none
  // or it was kept.
  std::string iccProfileFault;
  // The pixel density the file states (PNG pHYs, JPEG JFIF density), rounded
  // to pixels per inch; 0 when it states none or only an aspect ratio.
  int xPixelsPerInch = 0, yPixelsPerInch = 0;
};

class ImageReader { // one per file
public:
  virtual ~ImageReader() = default;
  virtual const ImageInfo &Info() const = 0; // of the current page
  // The next `count` rows, each width * engine::ChannelsOf(model) bytes, at dst + i * stride.
  virtual bool ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) = 0;
  // Moves to the next page (multi-page TIFF); false at the end (*error left
  // empty) or on error (*error set).
  virtual bool NextPage(std::string *error) = 0;
};

// Opens the file at path and reads its first page's header. Checks the
// declared size against maxWidth/maxHeight (and the buffer of an image read
// whole against maxWholeBytes) before any pixel buffer is allocated. On
// failure returns null and sets *error to one line naming the file and the
// reason.
std::unique_ptr<ImageReader> OpenImage(const std::string &path, int maxWidth, int maxHeight,
                                       std::string *error,
                                       size_t maxWholeBytes = kMaxWholeImageBytes);

// The single readers; each expects a file of its own format.
std::unique_ptr<ImageReader> OpenPng(const std::string &path, int maxWidth, int maxHeight,
                                     std::string *error,
                                     size_t maxWholeBytes = kMaxWholeImageBytes);
std::unique_ptr<ImageReader> OpenJpeg(const std::string &path, int maxWidth, int maxHeight,
                                      std::string *error,
                                      size_t maxWholeBytes = kMaxWholeImageBytes);
std::unique_ptr<ImageReader> OpenPnm(const std::string &path, int maxWidth, int maxHeight,
                                     std::string *error);
std::unique_ptr<ImageReader> OpenTiff(const std::string &path, int maxWidth, int maxHeight,
                                      std::string *error);

// The first page of the file whole, for tests and small pictures; refuses
// an image of more than maxBytes samples.
[[nodiscard]] bool ReadImage(const std::string &path, engine::PageImage *page, std::string *error,
                             size_t maxBytes = size_t{256} << 20);

// "IMAGE: W x H pixels" refusal text shared by the readers; false when the
// size is outside 1..maxWidth x 1..maxHeight.
[[nodiscard]] bool CheckImageSize(const std::string &path, const char *format, long long width,
                                  long long height, int maxWidth, int maxHeight,
                                  std::string *error);

} // namespace inkband::image

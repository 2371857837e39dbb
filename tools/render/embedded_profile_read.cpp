// Embedded profiles through libpng (the chunks before the image data) and
// libtiff (the first directory); neither reads the pixels.
#include "render/embedded_profile.h"

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace inkband::render {
namespace {

// Opens a file, tells its format from its first bytes and copies out the ICC profile, if any. A
// PNG is read on through the same handle, while a TIFF is opened again by its path. Both libraries
// own the profile's memory, so each reader copies it before tearing down its handle. A file
// without a profile succeeds with an empty result.
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// libpng forbids its error handler to return, so this jumps back to the setjmp in PngProfile.
void PngFailed(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void PngWarned(png_structp, png_const_charp) {}

bool PngProfile(std::FILE *f, const std::string &path, std::vector<uint8_t> *profile,
                std::string *error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = path + ": out of memory";
    return false;
  }
  // Must come before the first call that can fail; png and info are set earlier and unchanged
  // since, so they are still valid after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = path + ": bad PNG";
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep data = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &data, &length) == PNG_INFO_iCCP && data)
    profile->assign(data, data + length);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool TiffProfile(const std::string &path, std::vector<uint8_t> *profile, std::string *error) {
  // The handlers are global to libtiff, so the previous ones are kept and put back on success and
  // failure alike.
  TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
  TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  bool ok = tif != nullptr;
  if (tif) {
    uint32_t length = 0;
    void *data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) == 1 && data)
      profile->assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + length);
    TIFFClose(tif);
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  if (!ok)
    *error = path + ": bad TIFF";
  return ok;
}

} // namespace

bool ReadEmbeddedProfile(const std::string &path, std::vector<uint8_t> *profile,
                         std::string *error) {
  profile->clear();
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f.get());
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
    // libpng checks the signature itself, so it needs the 8 bytes just read again.
    std::rewind(f.get());
    return PngProfile(f.get(), path, profile, error);
  }
  if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0))
    return TiffProfile(path, profile, error);
  // Any other content, even an empty file, counts as having no profile.
  return true;
}

} // namespace inkband::render

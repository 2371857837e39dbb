// PNG through libpng's row interface: palette, low bit depths and
// transparency are expanded, 16-bit samples cut to 8 bits, alpha composed over
// white in linear light (libpng's background step), gamma brought to sRGB.
// libpng reports a fault by longjmp to the struct's jump buffer; the member
// functions that set it hold no local that needs a destructor.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "image/image_read.h"
#include "image/png_messages.h"

namespace inkband::image {

using engine::ChannelsOf;
using engine::ColorModel;
namespace {

// The struct's error pointer: KeepPngError writes the first member.
struct PngReadMessages {
  char error[kPngMessageBytes];
  char profile[kPngMessageBytes]; // the first iCCP warning
};

// libpng checks an iCCP profile itself and drops a bad one with no more than
// a warning; the warning says why, for when the profile is wanted.
void KeepProfileWarning(png_structp png, png_const_charp message) {
  constexpr char kChunk[] = "iCCP: ";
  auto *m = static_cast<PngReadMessages *>(png_get_error_ptr(png));
  if (!m->profile[0] && std::strncmp(message, kChunk, sizeof kChunk - 1) == 0)
    std::snprintf(m->profile, sizeof m->profile, "%s", message + sizeof kChunk - 1);
}

class PngReader final : public ImageReader {
public:
  explicit PngReader(std::string path) : path_(std::move(path)) {}
  ~PngReader() override {
    if (png_)
      png_destroy_read_struct(&png_, &info_, nullptr);
    if (file_)
      std::fclose(file_);
  }

  bool Open(int maxWidth, int maxHeight, size_t maxWholeBytes, std::string *error);
  const ImageInfo &Info() const override { return info; }
  bool ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) override;
  bool NextPage(std::string *) override { return false; }

private:
  bool Fail(std::string *error) {
    // libpng says "Read Error" for a file that ends too soon.
    const bool ended = file_ && std::feof(file_);
    *error = path_ + ": bad PNG: " +
             (ended ? "the file ends early (" + std::string(messages_.error) + ")"
                    : std::string(messages_.error));
    return false;
  }
  bool Header(int maxWidth, int maxHeight, size_t maxWholeBytes, std::string *error);
  bool ReadWhole(std::string *error);

  std::string path_;
  ImageInfo info;
  std::FILE *file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  bool interlaced_ = false;
  std::vector<uint8_t> whole_; // an interlaced image, read at the first call
  std::vector<png_bytep> rowPointers_;
  int row_ = 0;
  PngReadMessages messages_{};
};

bool PngReader::Open(int maxWidth, int maxHeight, size_t maxWholeBytes, std::string *error) {
  file_ = std::fopen(path_.c_str(), "rb");
  if (!file_) {
    *error = path_ + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::snprintf(messages_.error, sizeof messages_.error, "out of memory");
  png_ =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages_, KeepPngError, KeepProfileWarning);
  if (!png_)
    return Fail(error);
  info_ = png_create_info_struct(png_);
  if (!info_)
    return Fail(error);
  return Header(maxWidth, maxHeight, maxWholeBytes, error);
}

bool PngReader::Header(int maxWidth, int maxHeight, size_t maxWholeBytes, std::string *error) {
  if (setjmp(png_jmpbuf(png_)))
    return Fail(error);
  // Ancillary chunks cost bounded memory: few of them, none over 8 MB.
  png_set_chunk_cache_max(png_, 1000);
  png_set_chunk_malloc_max(png_, 8u << 20);
  png_set_user_limits(png_, PNG_USER_WIDTH_MAX, PNG_USER_HEIGHT_MAX);
  png_init_io(png_, file_);
  png_read_info(png_, info_);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png_, info_, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  if (!CheckImageSize(path_, "PNG", width, height, maxWidth, maxHeight, error))
    return false;

  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profileLength) && profile)
    info.iccProfile.assign(profile, profile + profileLength);
  else if (const std::string why = messages_.profile; !why.empty()) {
    // libpng inflates the profile to the size its header declares: a cut
    // profile shows as a zlib fault.
    const bool cut = why.find("zlib") != std::string::npos ||
                     why.find("LZ stream") != std::string::npos || why == "truncated";
    info.iccProfileFault =
        std::string(cut ? "truncated or damaged, " : "") + "refused by libpng (" + why + ")";
  }

  png_uint_32 xDensity = 0, yDensity = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (png_get_pHYs(png_, info_, &xDensity, &yDensity, &unit) && unit == PNG_RESOLUTION_METER) {
    info.xPixelsPerInch = static_cast<int>(xDensity * 0.0254 + 0.5);
    info.yPixelsPerInch = static_cast<int>(yDensity * 0.0254 + 0.5);
  }

  const bool color = (colorType & PNG_COLOR_MASK_COLOR) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(png_);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
    png_set_expand_gray_1_2_4_to_8(png_);
  const bool transparent = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
  if (transparent)
    png_set_tRNS_to_alpha(png_);
  // Files without gamma information are taken as sRGB.
  png_set_gamma(png_, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);
  if ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparent) {
    png_color_16 white{};
    white.red = white.green = white.blue = white.gray = depth == 16 ? 65535 : 255;
    png_set_background(png_, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  if (depth == 16)
    png_set_strip_16(png_);
  interlaced_ = interlace != PNG_INTERLACE_NONE;
  if (interlaced_)
    png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);

  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  info.model = color ? ColorModel::Rgb : ColorModel::Gray;
  const size_t rowBytes = static_cast<size_t>(info.width) * ChannelsOf(info.model);
  if (png_get_rowbytes(png_, info_) != rowBytes) {
    std::snprintf(messages_.error, sizeof messages_.error,
                  "unexpected row layout after conversion");
    return Fail(error);
  }
  if (interlaced_ && rowBytes * height > maxWholeBytes) {
    *error = path_ + ": interlaced PNG of " + std::to_string(width) + "x" + std::to_string(height) +
             " pixels is too large to read whole; store it without " + "interlacing";
    return false;
  }
  return true;
}

bool PngReader::ReadWhole(std::string *error) {
  if (setjmp(png_jmpbuf(png_)))
    return Fail(error);
  png_read_image(png_, rowPointers_.data());
  return true;
}

bool PngReader::ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) {
  if (count < 0 || count > info.height - row_) {
    *error = path_ + ": asked for rows past the image's " + std::to_string(info.height);
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(info.width) * ChannelsOf(info.model);
  if (interlaced_) {
    if (whole_.empty()) {
      whole_.resize(rowBytes * static_cast<size_t>(info.height));
      rowPointers_.resize(static_cast<size_t>(info.height));
      for (int y = 0; y < info.height; ++y)
        rowPointers_[static_cast<size_t>(y)] = whole_.data() + rowBytes * static_cast<size_t>(y);
      if (!ReadWhole(error))
        return false;
    }
    for (int i = 0; i < count; ++i)
      std::memcpy(dst + static_cast<size_t>(i) * stride,
                  rowPointers_[static_cast<size_t>(row_ + i)], rowBytes);
    row_ += count;
    return true;
  }
  if (setjmp(png_jmpbuf(png_)))
    return Fail(error);
  for (int i = 0; i < count; ++i) {
    png_read_row(png_, dst + static_cast<size_t>(i) * stride, nullptr);
    ++row_;
  }
  return true;
}

} // namespace

std::unique_ptr<ImageReader> OpenPng(const std::string &path, int maxWidth, int maxHeight,
                                     std::string *error, size_t maxWholeBytes) {
  auto reader = std::make_unique<PngReader>(path);
  if (!reader->Open(maxWidth, maxHeight, maxWholeBytes, error))
    return nullptr;
  return reader;
}

} // namespace inkband::image

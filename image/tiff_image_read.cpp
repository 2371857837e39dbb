// TIFF through libtiff, page by page and row by row.
//
// Stripped gray, palette, RGB and CMYK (separated) images are read scanline
// by scanline, which libtiff decodes incrementally: the reader holds the
// compressed strip and one row. A planar file (one plane per sample) gets
// one libtiff handle per plane, so each plane is read front to back. Every
// other kind (tiles, YCbCr, LogLuv, odd depths) goes through libtiff's RGBA
// reader one strip or tile row at a time, within a fixed memory bound. Alpha
// is composed over white.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/image_read.h"

namespace inkband::image {

using engine::ChannelsOf;
using engine::ColorModel;
namespace {

// The last libtiff error, shared by all readers because the handler is not told which one it
// serves. Open, NextPage and the row readers empty it before they call libtiff, so that Fail does
// not repeat an old text and NextPage can tell an error from the end of the file.
char g_message[256];

// Drops the module name libtiff passes first and cuts the text at 255 characters.
void KeepMessage(const char *, const char *fmt, va_list ap) {
  std::vsnprintf(g_message, sizeof g_message, fmt, ap);
}

struct TiffCloser {
  void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The most one band of the RGBA reader may take.
constexpr size_t kMaxRgbaBandBytes = size_t{64} << 20;

// Caps a colour plus the white behind it, which passes 255 when a file's colour exceeds its alpha:
// 200 + 255 - 100 = 355 gives 255.
uint8_t Clamp(unsigned v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// The Photometric value the current directory states in the file, read from
// its entry there; -1 when there is none or it cannot be read.
int StatedPhotometric(TIFF *tif) {
  const int fd = TIFFFileno(tif);
  const bool big = TIFFIsBigTIFF(tif) != 0, bigEndian = TIFFIsBigEndian(tif) != 0;
  // Puts a number together in the file's byte order, not the host's: 01 06 in a big-endian file
  // and 06 01 in a little-endian one both give 262.
  auto number = [&](const uint8_t *bytes, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
      v |= static_cast<uint64_t>(bytes[bigEndian ? i : size - 1 - i]) << (8 * (size - 1 - i));
    return v;
  };
  const off_t at = static_cast<off_t>(TIFFCurrentDirOffset(tif));
  uint8_t head[8];
  // The entry count and one entry take 2 and 12 bytes in classic TIFF, 8 and 20 in BigTIFF.
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
  // pread takes its own offset, so these reads do not move the file position that libtiff uses.
  if (fd < 0 || at <= 0 || pread(fd, head, countBytes, at) != countBytes)
    return -1;
  // BigTIFF states the count in 64 bits; the cap bounds the loop whatever the file says.
  const uint64_t count = std::min<uint64_t>(number(head, countBytes), 65535);
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t entry[20];
    if (pread(fd, entry, entryBytes, at + countBytes + static_cast<off_t>(i) * entryBytes) !=
        entryBytes)
      return -1;
    const uint64_t tag = number(entry, 2), type = number(entry + 2, 2);
    if (tag > TIFFTAG_PHOTOMETRIC)
      return -1; // entries come sorted by tag
    // The value sits in the entry itself after tag, type and count: at byte 8 (2 + 2 + 4) in
    // classic TIFF, at byte 12 (2 + 2 + 8) in BigTIFF. A SHORT fills the first two bytes of that
    // field in either byte order.
    if (tag == TIFFTAG_PHOTOMETRIC && (type == TIFF_SHORT || type == TIFF_LONG))
      return static_cast<int>(number(entry + (big ? 12 : 8), type == TIFF_SHORT ? 2 : 4));
  }
  return -1;
}

// SetUpPage picks the scanline or the RGBA path for the current directory; ReadRows then delivers
// rows strictly top down, row_ being the next one. NextPage may be called with rows still unread,
// since each page is found through its directory.
class TiffReader final : public ImageReader {
public:
  explicit TiffReader(std::string path) : path_(std::move(path)) {}
  // Members are destroyed after this body, so tif_ is still open here.
  ~TiffReader() override {
    if (rgbaOpen_)
      TIFFRGBAImageEnd(&rgba_);
  }

  bool Open(int maxWidth, int maxHeight, std::string *error);
  const ImageInfo &Info() const override { return info_; }
  bool ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) override;
  bool NextPage(std::string *error) override;

private:
  // page_ counts from 0 and the first page goes unnamed: page_ 1 is reported as page 2.
  bool Fail(std::string *error, const char *what = "bad TIFF") {
    *error = path_ + ": " + what + (page_ > 0 ? " (page " + std::to_string(page_ + 1) + ")" : "") +
             ": " + (g_message[0] ? g_message : "cannot decode the image data");
    return false;
  }
  bool SetUpPage(std::string *error);
  bool ReadScanlines(uint8_t *dst, size_t stride, int count, std::string *error);
  bool ReadRgba(uint8_t *dst, size_t stride, int count, std::string *error);
  void ConvertRow(uint8_t *out) const;

  std::string path_;
  int maxWidth_ = 0, maxHeight_ = 0;
  TiffHandle tif_;
  std::vector<TiffHandle> planeHandles_; // planar files: one per sample plane
  ImageInfo info_;
  int page_ = 0;
  int row_ = 0;
  // The page's sample layout.
  uint16_t bits_ = 8, samples_ = 1, photometric_ = PHOTOMETRIC_MINISBLACK;
  uint16_t config_ = PLANARCONFIG_CONTIG;
  bool alpha_ = false, premultiplied_ = false;
  uint16_t *palette_[3] = {};
  std::vector<std::vector<uint8_t>> lines_; // one per handle read
  // The RGBA path.
  bool useRgba_ = false, rgbaOpen_ = false;
  TIFFRGBAImage rgba_{};
  std::vector<uint32_t> band_;
  int bandTop_ = 0, bandRows_ = 0, bandStep_ = 0;
};

bool TiffReader::Open(int maxWidth, int maxHeight, std::string *error) {
  maxWidth_ = maxWidth;
  maxHeight_ = maxHeight;
  // Both handlers are global to libtiff, not tied to one file. Warnings are dropped, so g_message
  // holds errors only.
  TIFFSetErrorHandler(KeepMessage);
  TIFFSetWarningHandler(nullptr);
  g_message[0] = '\0';
  tif_.reset(TIFFOpen(path_.c_str(), "r"));
  if (!tif_)
    return Fail(error);
  return SetUpPage(error);
}

// Runs for the first page and again for each later one, so it first releases and empties what
// belonged to the page before.
bool TiffReader::SetUpPage(std::string *error) {
  TIFF *tif = tif_.get();
  row_ = 0;
  if (rgbaOpen_) {
    TIFFRGBAImageEnd(&rgba_);
    rgbaOpen_ = false;
  }
  planeHandles_.clear();
  lines_.clear();
  band_.clear();
  info_ = {};
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // The size is checked while still unsigned, before it is narrowed to int.
  if (!CheckImageSize(path_, "TIFF", width, height, maxWidth_, maxHeight_, error))
    return false;
  info_.width = static_cast<int>(width);
  info_.height = static_cast<int>(height);

  uint32_t profileLength = 0;
  void *profile = nullptr;
  // Copied because the pointer belongs to libtiff's current directory and does not outlive it.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile)
    info_.iccProfile.assign(static_cast<uint8_t *>(profile),
                            static_cast<uint8_t *>(profile) + profileLength);

  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits_);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples_);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &config_);
  // libtiff has no default for this tag, so the sample count decides: 3 or more samples are taken
  // as RGB, fewer as gray with 0 as black.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric_))
    photometric_ = samples_ >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  // libtiff 4.5's TIFFReadDirectory (tif_dirread.c, "Verify Palette image has
  // a Colormap") quietly turns a palette image of 8 or more bits without a
  // ColorMap into gray (RGB with three samples), so that it would print as
  // gray; the file's own entry tells.
  if (photometric_ != PHOTOMETRIC_PALETTE && bits_ >= 8 &&
      StatedPhotometric(tif) == PHOTOMETRIC_PALETTE) {
    *error = path_ + ": palette TIFF without a colour map" +
             (page_ > 0 ? " (page " + std::to_string(page_ + 1) + ")" : std::string());
    return false;
  }
  uint16_t extraCount = 0, *extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  const bool gray =
      photometric_ == PHOTOMETRIC_MINISBLACK || photometric_ == PHOTOMETRIC_MINISWHITE;
  // The colour samples of a pixel. Extra samples follow them, so this is also the index of the
  // first extra one.
  const int nominal = gray || photometric_ == PHOTOMETRIC_PALETTE ? 1
                      : photometric_ == PHOTOMETRIC_SEPARATED     ? 4
                                                                  : 3;
  if (samples_ < 1 || samples_ > 16) {
    *error =
        path_ + ": TIFF with " + std::to_string(samples_) + " samples a pixel is not supported";
    return false;
  }
  // Only the first extra sample can serve as alpha. One of another type is ignored, and so are the
  // extra samples of a CMYK page.
  alpha_ = photometric_ != PHOTOMETRIC_SEPARATED && extraCount > 0 && samples_ > nominal &&
           (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  premultiplied_ = alpha_ && extra[0] == EXTRASAMPLE_ASSOCALPHA;

  if (photometric_ == PHOTOMETRIC_SEPARATED) {
    uint16_t inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    if (inkset != INKSET_CMYK || samples_ < 4 || (bits_ != 8 && bits_ != 16)) {
      *error = path_ + ": separated TIFF must be CMYK with 8 or 16 bits a sample (has " +
               std::to_string(samples_) + " samples of " + std::to_string(bits_) + " bits)";
      return false;
    }
    // TIFFReadScanline cannot read tiles, and the RGBA reader would give RGB in place of ink
    // amounts.
    if (TIFFIsTiled(tif)) {
      *error = path_ + ": tiled CMYK TIFF is not supported";
      return false;
    }
    info_.model = ColorModel::Cmyk;
  } else {
    info_.model = gray ? ColorModel::Gray : ColorModel::Rgb;
  }

  const bool plainDepth = bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8 || bits_ == 16;
  const bool plainKind = gray || photometric_ == PHOTOMETRIC_RGB ||
                         photometric_ == PHOTOMETRIC_SEPARATED ||
                         (photometric_ == PHOTOMETRIC_PALETTE && bits_ <= 8);
  const bool rgbDepth = photometric_ != PHOTOMETRIC_RGB || bits_ >= 8;
  // The scanline path needs strips, a depth and kind that ConvertRow can unpack, and enough
  // samples. RGB of 4 bits or a palette image of 16 goes to the RGBA reader instead.
  useRgba_ = TIFFIsTiled(tif) || !plainDepth || !plainKind || !rgbDepth || samples_ < nominal;
  if (photometric_ == PHOTOMETRIC_SEPARATED)
    useRgba_ = false;

  if (!useRgba_) {
    // The three map pointers stay libtiff's and hold for this directory only; a later palette page
    // fetches its own.
    if (photometric_ == PHOTOMETRIC_PALETTE &&
        !TIFFGetField(tif, TIFFTAG_COLORMAP, &palette_[0], &palette_[1], &palette_[2])) {
      *error = path_ + ": palette TIFF without a colour map" +
               (page_ > 0 ? " (page " + std::to_string(page_ + 1) + ")" : std::string());
      return false;
    }
    // Planar RGB with alpha takes 4 handles: tif_ reads plane 0 and the loop opens the other 3.
    // Planes past the alpha are not read.
    const int handles = config_ == PLANARCONFIG_SEPARATE ? nominal + (alpha_ ? 1 : 0) : 1;
    for (int h = 1; h < handles; ++h) {
      TiffHandle extra_handle(TIFFOpen(path_.c_str(), "r"));
      // A fresh handle stands at the file's first directory and must be moved to this page.
      if (!extra_handle || !TIFFSetDirectory(extra_handle.get(), static_cast<tdir_t>(page_)))
        return Fail(error);
      planeHandles_.push_back(std::move(extra_handle));
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes <= 0)
      return Fail(error);
    // ReadScanlines takes the number of handles from the size of lines_, so the two must agree.
    lines_.assign(static_cast<size_t>(handles),
                  std::vector<uint8_t>(static_cast<size_t>(lineBytes)));
    return true;
  }

  // The RGBA path, one strip or one row of tiles at a time.
  char message[1024] = {};
  // The 1 tells libtiff to stop at the first decoding error instead of going on with damaged data.
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba_, tif, 1, message)) {
    *error = path_ + ": TIFF of this kind cannot be read: " + message;
    return false;
  }
  // Set only after Begin has succeeded, so that SetUpPage and the destructor call End exactly when
  // it is due, also if a check below fails.
  rgbaOpen_ = true;
  rgba_.req_orientation = ORIENTATION_TOPLEFT;
  uint32_t step = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &step);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &step);
  // Without a RowsPerStrip tag the default is the largest 32-bit number, meaning one strip for the
  // whole image; the clamp brings it down to the height.
  step = std::clamp<uint32_t>(step, 1, height);
  // Widened to size_t first, so the product does not wrap at 32 bits. 256 rows of 65536 pixels
  // take exactly 64 MB and still pass.
  if (static_cast<size_t>(step) * width * 4 > kMaxRgbaBandBytes) {
    *error = path_ + ": TIFF strips or tiles of " + std::to_string(step) + " rows of " +
             std::to_string(width) + " pixels are too large to decode";
    return false;
  }
  bandStep_ = static_cast<int>(step);
  band_.assign(static_cast<size_t>(step) * width, 0);
  bandTop_ = 0;
  // An empty band makes the first ReadRgba call decode one, since row 0 >= 0 + 0.
  bandRows_ = 0;
  return true;
}

// Turns the raw data in lines_ into one output row. The order matters: samples are unpacked, then
// inverted or looked up in the palette, and alpha comes last because it must act on final colours.
void TiffReader::ConvertRow(uint8_t *out) const {
  const int width = info_.width;
  const bool planar = config_ == PLANARCONFIG_SEPARATE;
  // Sample s of pixel x, scaled to 8 bits.
  auto sampleAt = [&](int x, int s) -> unsigned {
    const std::vector<uint8_t> &line = lines_[planar ? static_cast<size_t>(s) : 0];
    // In contiguous RGB, sample 1 of pixel 2 is at 2 * 3 + 1 = 7; in a planar file it is at 2 in
    // the second line.
    const size_t index = planar ? static_cast<size_t>(x)
                                : static_cast<size_t>(x) * samples_ + static_cast<size_t>(s);
    if (bits_ == 8)
      return line[index];
    if (bits_ == 16) {
      uint16_t wide = 0; // host order after libtiff
      std::memcpy(&wide, line.data() + 2 * index, 2);
      return wide >> 8;
    }
    // Samples are packed from the high bit down: 4-bit sample 3 starts at bit 12, so byte 1 is
    // shifted by 8 - 4 - 4 = 0. A gray 5 becomes 5 * 255 / 15 = 85, while a palette index must
    // stay unscaled.
    const size_t bit = index * bits_;
    const unsigned v = (line[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
    return photometric_ == PHOTOMETRIC_PALETTE ? v : v * 255 / ((1u << bits_) - 1);
  };
  // A palette page has Rgb as its model but stores one sample a pixel.
  const int nominal = info_.model == ColorModel::Cmyk                                     ? 4
                      : info_.model == ColorModel::Rgb && photometric_ == PHOTOMETRIC_RGB ? 3
                                                                                          : 1;
  for (int x = 0; x < width; ++x) {
    unsigned px[4] = {};
    for (int s = 0; s < nominal; ++s)
      px[s] = sampleAt(x, s);
    if (photometric_ == PHOTOMETRIC_MINISWHITE)
      px[0] = 255 - px[0];
    if (photometric_ == PHOTOMETRIC_PALETTE) {
      const unsigned index = px[0];
      // Colour map entries have 16 bits; the high byte is kept.
      for (int ch = 0; ch < 3; ++ch)
        px[ch] = palette_[ch][index] >> 8;
    }
    const int channels = ChannelsOf(info_.model);
    // Premultiplied colour lacks only the white behind it: 100 at alpha 128 gives 100 + 127 = 227.
    // Other colour is weighted first: (100 * 128 + 255 * 127 + 127) / 255 = 177, where the added
    // 127 rounds to nearest.
    if (alpha_) {
      const unsigned a = sampleAt(x, nominal);
      for (int ch = 0; ch < channels; ++ch)
        px[ch] =
            premultiplied_ ? Clamp(px[ch] + 255 - a) : (px[ch] * a + 255 * (255 - a) + 127) / 255;
    }
    for (int ch = 0; ch < channels; ++ch)
      *out++ = static_cast<uint8_t>(px[ch]);
  }
}

bool TiffReader::ReadScanlines(uint8_t *dst, size_t stride, int count, std::string *error) {
  // row_ moves on only after a row is converted, so after a fault it still names the row that
  // failed.
  for (int i = 0; i < count; ++i, ++row_) {
    const size_t handles = lines_.size();
    for (size_t h = 0; h < handles; ++h) {
      TIFF *t = h == 0 ? tif_.get() : planeHandles_[h - 1].get();
      g_message[0] = '\0';
      // Each handle keeps to its own plane. One handle switching planes at every row would have to
      // restart compressed strips.
      if (TIFFReadScanline(t, lines_[h].data(), static_cast<uint32_t>(row_),
                           static_cast<uint16_t>(handles > 1 ? h : 0)) < 0)
        return Fail(error);
    }
    ConvertRow(dst + static_cast<size_t>(i) * stride);
  }
  return true;
}

bool TiffReader::ReadRgba(uint8_t *dst, size_t stride, int count, std::string *error) {
  const bool gray = info_.model == ColorModel::Gray;
  for (int i = 0; i < count; ++i, ++row_) {
    // A band is kept across calls and decoded again only when used up. Bands start at multiples of
    // bandStep_: 100 rows in steps of 32 give bands at 0, 32, 64 and 96, the last with 4 rows.
    if (row_ >= bandTop_ + bandRows_) {
      bandTop_ = row_;
      bandRows_ = std::min(bandStep_, info_.height - row_);
      rgba_.row_offset = bandTop_;
      rgba_.col_offset = 0;
      g_message[0] = '\0';
      if (!TIFFRGBAImageGet(&rgba_, band_.data(), static_cast<uint32_t>(info_.width),
                            static_cast<uint32_t>(bandRows_)))
        return Fail(error);
    }
    // Asked for top-left orientation, the band's rows come top down.
    const uint32_t *px = band_.data() + static_cast<size_t>(row_ - bandTop_) * info_.width;
    uint8_t *out = dst + static_cast<size_t>(i) * stride;
    for (int x = 0; x < info_.width; ++x) {
      const unsigned cover = 255 - TIFFGetA(px[x]); // premultiplied: add the white not covered
      // The RGBA reader gives gray pixels equal red, green and blue, so red alone is enough.
      if (gray) {
        *out++ = Clamp(TIFFGetR(px[x]) + cover);
      } else {
        *out++ = Clamp(TIFFGetR(px[x]) + cover);
        *out++ = Clamp(TIFFGetG(px[x]) + cover);
        *out++ = Clamp(TIFFGetB(px[x]) + cover);
      }
    }
  }
  return true;
}

bool TiffReader::ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) {
  // Subtracting from the height avoids the overflow that row_ + count could cause with a huge
  // count.
  if (count < 0 || count > info_.height - row_) {
    *error = path_ + ": asked for rows past the image's " + std::to_string(info_.height);
    return false;
  }
  return useRgba_ ? ReadRgba(dst, stride, count, error) : ReadScanlines(dst, stride, count, error);
}

bool TiffReader::NextPage(std::string *error) {
  // The caller tells the two false results apart by this text: empty means there are no more
  // pages, anything else is a failure.
  error->clear();
  g_message[0] = '\0';
  if (!TIFFReadDirectory(tif_.get())) {
    // After the last directory TIFFReadDirectory also returns 0, but without reporting an error.
    if (g_message[0])
      return Fail(error);
    return false;
  }
  // Must come before SetUpPage, which uses page_ to move the plane handles to this page and to
  // name it in messages.
  ++page_;
  return SetUpPage(error);
}

} // namespace

std::unique_ptr<ImageReader> OpenTiff(const std::string &path, int maxWidth, int maxHeight,
                                      std::string *error) {
  auto reader = std::make_unique<TiffReader>(path);
  // On failure the reader is destroyed on return, which closes any handles it had opened.
  if (!reader->Open(maxWidth, maxHeight, error))
    return nullptr;
  return reader;
}

} // namespace inkband::image

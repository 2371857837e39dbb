// PNG through libpng's row interface. libpng reports a fault by longjmp to
// the struct's jump buffer; the frames that set it hold nothing that needs a
// destructor.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/image_write.h"
#include "image/png_messages.h"

namespace inkband::image {

using engine::ChannelsOf;
using engine::ColorModel;
using engine::HoldsInks;
using engine::PageImage;

// KeepPngError gets message_ as a bare pointer and writes up to kPngMessageBytes into it, so the
// array must have exactly that size; changing one without the other stops the build here.
PngRowWriter::~PngRowWriter() {
  static_assert(sizeof message_ == kPngMessageBytes, "libpng's messages are kept whole");
  Destroy();
}

// Nulls both pointers, so a second call does nothing and a null png_ tells WriteRow and Finish
// that no image is open.
void PngRowWriter::Destroy() {
  if (png_)
    png_destroy_write_struct(&png_, &info_);
  png_ = nullptr;
  info_ = nullptr;
}

bool PngRowWriter::Fail(std::string *error) {
  // A write error of the stream shows in errno; libpng's own text otherwise.
  const int err = errno;
  // errno was copied before the string work, which could change it, and it counts only when ferror
  // confirms that the stream failed.
  const bool streamFailed = file_.Stream() && std::ferror(file_.Stream()) && err != 0;
  *error = file_.Path() + ": cannot write PNG: " + (streamFailed ? std::strerror(err) : message_);
  Destroy();
  file_.Abandon();
  return false;
}

bool PngRowWriter::Open(const std::string &path, int width, int height, ColorModel model,
                        std::string *error) {
  if (HoldsInks(model)) {
    *error = path + ": PNG cannot hold " +
             (model == ColorModel::Cmyk ? "CMYK" : "six-colour ink amounts");
    return false;
  }
  if (width <= 0 || height <= 0) {
    *error = path + ": a PNG of " + std::to_string(width) + "x" + std::to_string(height) +
             " pixels cannot be written";
    return false;
  }
  if (!file_.Open(path, error))
    return false;
  width_ = width;
  height_ = height;
  model_ = model;
  rowsWritten_ = 0;
  // The reason reported if libpng returns null without calling KeepPngError.
  std::snprintf(message_, sizeof message_, "out of memory");
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, message_, KeepPngError, IgnorePngWarning);
  if (!png_)
    return Fail(error);
  info_ = png_create_info_struct(png_);
  if (!info_)
    return Fail(error);
  // A jump buffer is valid only while the frame that called setjmp is active, so Open, WriteRow
  // and Finish each set it again before they call libpng.
  if (setjmp(png_jmpbuf(png_)))
    return Fail(error);
  png_init_io(png_, file_.Stream());
  png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               model == ColorModel::Gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB_gAMA_and_cHRM(png_, info_, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png_, info_);
  return true;
}

bool PngRowWriter::WriteRow(const uint8_t *row, std::string *error) {
  if (!png_ || rowsWritten_ >= height_) {
    *error = file_.Path() + ": PNG row " + std::to_string(rowsWritten_ + 1) + " of " +
             std::to_string(height_) + " cannot be written";
    return false;
  }
  if (setjmp(png_jmpbuf(png_)))
    return Fail(error);
  png_write_row(png_, const_cast<png_bytep>(row));
  // Counted only once libpng has taken the row; a fault jumps past this line.
  ++rowsWritten_;
  return true;
}

bool PngRowWriter::Finish(std::string *error) {
  if (!png_) {
    *error = file_.Path() + ": PNG not open";
    return false;
  }
  if (rowsWritten_ < height_) {
    // The header already promised height_ rows, so missing ones are written white: 97 of 100
    // written adds 3. The vector's block ends before the setjmp below, so no jump skips its
    // destructor.
    const std::vector<uint8_t> white(static_cast<size_t>(width_) * ChannelsOf(model_), 255);
    while (rowsWritten_ < height_)
      if (!WriteRow(white.data(), error))
        return false;
  }
  if (setjmp(png_jmpbuf(png_)))
    return Fail(error);
  png_write_end(png_, info_);
  Destroy();
  return file_.Close(error);
}

bool WritePng(const std::string &path, const PageImage &page, std::string *error) {
  PngRowWriter writer;
  if (!writer.Open(path, page.width, page.height, page.model, error))
    return false;
  for (int y = 0; y < page.height; ++y)
    if (!writer.WriteRow(page.Row(y), error))
      return false;
  // Commit runs only after Finish has ended the PNG and closed the file.
  return writer.Finish(error) && writer.Commit(error);
}

} // namespace inkband::image

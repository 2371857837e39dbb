// JPEG through libjpeg(-turbo), scanline by scanline: gray, YCbCr or RGB
// (as RGB), and CMYK or YCCK (as CMYK ink amounts; Adobe's files, which
// carry an APP14 marker, store them inverted). Embedded ICC profiles come
// from the APP2 ICC_PROFILE chunks, reassembled in order.
//
// A baseline image is decoded as its rows are asked for; a progressive (or
// any multi-scan) image is buffered by libjpeg as coefficients, so its
// buffer is checked against the caller's bound before it is made, and the
// memory manager is held to that bound as well.
//
// libjpeg reports an error through error_exit, which must not return: it
// longjmps back to the reader. Corrupt data is only a warning to libjpeg
// (it fills the rest of the image with grey); the warnings that mean lost
// pixels are errors here. The member functions that call setjmp hold no
// local that needs a destructor.
#include <cstdio> // before jpeglib.h, which uses FILE

#include <jpeglib.h>
// After jpeglib.h: the codes it lists depend on jconfig.h's settings.
#include <jerror.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <new>

#include "image/image_read.h"

namespace inkband::image {

using engine::ChannelsOf;
using engine::ColorModel;
namespace {

// What the error manager keeps; libjpeg's err pointer points at `manager`.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ExitWithMessage(j_common_ptr cinfo) {
  auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings after which rows are grey filler or garbage, not the image.
bool LosesPixels(int code) {
  switch (code) {
  case JWRN_JPEG_EOF:
  case JWRN_HIT_MARKER:
  case JWRN_HUFF_BAD_CODE:
  case JWRN_ARITH_BAD_CODE:
  case JWRN_MUST_RESYNC:
  case JWRN_NOT_SEQUENTIAL:
  case JWRN_BOGUS_PROGRESSION:
    return true;
  default:
    return false;
  }
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0)
    return; // trace messages
  if (LosesPixels(cinfo->err->msg_code))
    ExitWithMessage(cinfo);
  ++cinfo->err->num_warnings; // damage libjpeg mends (stray bytes before a marker)
}

constexpr char kIccSignature[] = "ICC_PROFILE"; // with its NUL: 12 bytes
constexpr size_t kIccHeaderBytes = sizeof kIccSignature + 2;
constexpr int kMaxIccChunks = 255;

class JpegReader final : public ImageReader {
public:
  explicit JpegReader(std::string path) : path_(std::move(path)) {}
  ~JpegReader() override {
    if (created_)
      jpeg_destroy_decompress(&cinfo_);
    if (file_)
      std::fclose(file_);
  }
  JpegReader(const JpegReader &) = delete;
  JpegReader &operator=(const JpegReader &) = delete;

  bool Open(int maxWidth, int maxHeight, size_t maxWholeBytes, std::string *error);
  const ImageInfo &Info() const override { return info_; }
  bool ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) override;
  bool NextPage(std::string *) override { return false; }

private:
  enum class Stage { Failed, Refused, Ready };
  bool Fail(std::string *error) {
    failed_ = true;
    *error = path_ + ": bad JPEG: " + errors_.message;
    if (row_ > 0)
      *error +=
          " (after " + std::to_string(row_) + " of " + std::to_string(info_.height) + " rows)";
    return false;
  }
  Stage Header(int maxWidth, int maxHeight, size_t maxWholeBytes, std::string *error);
  bool ReadScanlines(uint8_t *dst, size_t stride, int count);
  void AssembleProfile();
  static boolean KeepIccChunk(j_decompress_ptr cinfo);
  int NextByte();

  std::string path_;
  ImageInfo info_;
  std::FILE *file_ = nullptr;
  jpeg_decompress_struct cinfo_{};
  JpegErrors errors_{};
  bool created_ = false;
  bool failed_ = false;
  bool invert_ = false; // Adobe CMYK: 0 is full ink
  int row_ = 0;
  // APP2 ICC_PROFILE chunks by sequence number (1 .. 255).
  std::array<std::vector<uint8_t>, kMaxIccChunks + 1> iccChunks_;
  int iccDeclared_ = 0; // the chunk count the chunks give
  std::string iccFault_;
};

int JpegReader::NextByte() {
  jpeg_source_mgr *src = cinfo_.src;
  // The stdio source never suspends: at the end of the file it warns (an
  // error here) or inserts an EOI marker.
  if (src->bytes_in_buffer == 0)
    (*src->fill_input_buffer)(&cinfo_);
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// An APP2 marker: kept when it is a chunk of an ICC profile, skipped
// otherwise. A profile has at most 255 chunks of under 64 KB each, so what
// is kept stays under 16 MB whatever the file holds.
boolean JpegReader::KeepIccChunk(j_decompress_ptr cinfo) {
  auto *self = static_cast<JpegReader *>(cinfo->client_data);
  long length = self->NextByte() << 8;
  length += self->NextByte();
  length -= 2;
  if (length < static_cast<long>(kIccHeaderBytes)) {
    if (length > 0)
      (*cinfo->src->skip_input_data)(cinfo, length);
    return TRUE;
  }
  unsigned char head[kIccHeaderBytes];
  for (unsigned char &byte : head)
    byte = static_cast<unsigned char>(self->NextByte());
  length -= static_cast<long>(kIccHeaderBytes);
  const int sequence = head[sizeof kIccSignature], total = head[sizeof kIccSignature + 1];
  if (std::memcmp(head, kIccSignature, sizeof kIccSignature) != 0) {
    (*cinfo->src->skip_input_data)(cinfo, length);
    return TRUE;
  }
  std::vector<uint8_t> *chunk = nullptr;
  if (sequence < 1 || sequence > total)
    self->iccFault_ =
        "an ICC chunk numbered " + std::to_string(sequence) + " of " + std::to_string(total);
  else if (self->iccDeclared_ != 0 && total != self->iccDeclared_)
    self->iccFault_ = "ICC chunks that disagree on their count";
  else if (!self->iccChunks_[static_cast<size_t>(sequence)].empty())
    self->iccFault_ = "ICC chunk " + std::to_string(sequence) + " twice";
  else if (length == 0)
    self->iccFault_ = "an empty ICC chunk";
  else
    chunk = &self->iccChunks_[static_cast<size_t>(sequence)];
  if (!chunk || !self->iccFault_.empty()) {
    (*cinfo->src->skip_input_data)(cinfo, length);
    return TRUE;
  }
  self->iccDeclared_ = total;
  try {
    chunk->resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc &) {
    self->iccFault_ = "no memory for its ICC profile";
    (*cinfo->src->skip_input_data)(cinfo, length);
    return TRUE;
  }
  for (uint8_t &byte : *chunk)
    byte = static_cast<uint8_t>(self->NextByte());
  return TRUE;
}

void JpegReader::AssembleProfile() {
  if (iccFault_.empty() && iccDeclared_ == 0)
    return; // no profile
  int present = 0;
  size_t bytes = 0;
  for (int i = 1; i <= iccDeclared_; ++i)
    if (!iccChunks_[static_cast<size_t>(i)].empty()) {
      ++present;
      bytes += iccChunks_[static_cast<size_t>(i)].size();
    }
  if (iccFault_.empty() && present != iccDeclared_)
    iccFault_ = "truncated or damaged: " + std::to_string(present) + " of its " +
                std::to_string(iccDeclared_) + " ICC chunks";
  if (iccFault_.empty()) {
    info_.iccProfile.reserve(bytes);
    for (int i = 1; i <= iccDeclared_; ++i)
      info_.iccProfile.insert(info_.iccProfile.end(), iccChunks_[static_cast<size_t>(i)].begin(),
                              iccChunks_[static_cast<size_t>(i)].end());
  } else {
    info_.iccProfileFault = iccFault_;
  }
  for (auto &chunk : iccChunks_)
    std::vector<uint8_t>().swap(chunk);
}

bool JpegReader::Open(int maxWidth, int maxHeight, size_t maxWholeBytes, std::string *error) {
  file_ = std::fopen(path_.c_str(), "rb");
  if (!file_) {
    *error = path_ + ": cannot open: " + std::strerror(errno);
    return false;
  }
  cinfo_.err = jpeg_std_error(&errors_.manager);
  errors_.manager.error_exit = ExitWithMessage;
  errors_.manager.emit_message = OnMessage;
  cinfo_.client_data = this;
  switch (Header(maxWidth, maxHeight, maxWholeBytes, error)) {
  case Stage::Failed:
    return Fail(error);
  case Stage::Refused:
    return false;
  case Stage::Ready:
    break;
  }
  AssembleProfile();
  return true;
}

JpegReader::Stage JpegReader::Header(int maxWidth, int maxHeight, size_t maxWholeBytes,
                                     std::string *error) {
  if (setjmp(errors_.jump))
    return Stage::Failed;
  jpeg_create_decompress(&cinfo_);
  created_ = true;
  // Only the buffers of a multi-scan image are checked against this; the
  // rest of what libjpeg takes is a few rows.
  cinfo_.mem->max_memory_to_use = static_cast<long>(maxWholeBytes + (size_t{16} << 20));
  jpeg_stdio_src(&cinfo_, file_);
  jpeg_set_marker_processor(&cinfo_, JPEG_APP0 + 2, KeepIccChunk);
  jpeg_read_header(&cinfo_, TRUE);
  if (!CheckImageSize(path_, "JPEG", cinfo_.image_width, cinfo_.image_height, maxWidth, maxHeight,
                      error))
    return Stage::Refused;
  info_.width = static_cast<int>(cinfo_.image_width);
  info_.height = static_cast<int>(cinfo_.image_height);
  switch (cinfo_.jpeg_color_space) {
  case JCS_GRAYSCALE:
    info_.model = ColorModel::Gray;
    cinfo_.out_color_space = JCS_GRAYSCALE;
    break;
  case JCS_YCbCr:
  case JCS_RGB:
    info_.model = ColorModel::Rgb;
    cinfo_.out_color_space = JCS_RGB;
    break;
  case JCS_CMYK:
  case JCS_YCCK:
    info_.model = ColorModel::Cmyk;
    cinfo_.out_color_space = JCS_CMYK;
    invert_ = cinfo_.saw_Adobe_marker != 0;
    break;
  default:
    *error = path_ + ": JPEG with " + std::to_string(cinfo_.num_components) +
             " colour components of no known colour space";
    return Stage::Refused;
  }
  if (cinfo_.saw_JFIF_marker && (cinfo_.density_unit == 1 || cinfo_.density_unit == 2)) {
    const double perInch = cinfo_.density_unit == 1 ? 1.0 : 2.54;
    info_.xPixelsPerInch = static_cast<int>(cinfo_.X_density * perInch + 0.5);
    info_.yPixelsPerInch = static_cast<int>(cinfo_.Y_density * perInch + 0.5);
  }
  if (jpeg_has_multiple_scans(&cinfo_)) {
    // The coefficient buffer jdcoefct.c makes: every component's blocks,
    // rounded up to whole sampling units, 64 coefficients of 16 bits each.
    size_t bytes = 0;
    for (int c = 0; c < cinfo_.num_components; ++c) {
      const jpeg_component_info &component = cinfo_.comp_info[c];
      const size_t across = (component.width_in_blocks + component.h_samp_factor - 1) /
                            component.h_samp_factor * component.h_samp_factor;
      const size_t down = (component.height_in_blocks + component.v_samp_factor - 1) /
                          component.v_samp_factor * component.v_samp_factor;
      bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
    if (bytes > maxWholeBytes) {
      *error = path_ + ": progressive JPEG of " + std::to_string(info_.width) + "x" +
               std::to_string(info_.height) + " pixels needs " + std::to_string(bytes >> 20) +
               " MB to decode, more than the " + std::to_string(maxWholeBytes >> 20) +
               " MB allowed; store it as baseline JPEG";
      return Stage::Refused;
    }
  }
  jpeg_start_decompress(&cinfo_);
  if (cinfo_.output_width != cinfo_.image_width ||
      cinfo_.output_components != ChannelsOf(info_.model)) {
    std::snprintf(errors_.message, sizeof errors_.message, "unexpected row layout after decoding");
    return Stage::Failed;
  }
  return Stage::Ready;
}

bool JpegReader::ReadScanlines(uint8_t *dst, size_t stride, int count) {
  if (setjmp(errors_.jump))
    return false;
  for (int i = 0; i < count; ++i) {
    JSAMPROW row = dst + static_cast<size_t>(i) * stride;
    if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) {
      std::snprintf(errors_.message, sizeof errors_.message, "no more rows");
      return false;
    }
    ++row_;
  }
  return true;
}

bool JpegReader::ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) {
  if (failed_) {
    *error = path_ + ": bad JPEG: cannot read on after an error";
    return false;
  }
  if (count < 0 || count > info_.height - row_) {
    *error = path_ + ": asked for rows past the image's " + std::to_string(info_.height);
    return false;
  }
  if (!ReadScanlines(dst, stride, count))
    return Fail(error);
  if (invert_) {
    const size_t rowBytes = static_cast<size_t>(info_.width) * 4;
    for (int i = 0; i < count; ++i) {
      uint8_t *row = dst + static_cast<size_t>(i) * stride;
      for (size_t x = 0; x < rowBytes; ++x)
        row[x] = static_cast<uint8_t>(255 - row[x]);
    }
  }
  return true;
}

} // namespace

std::unique_ptr<ImageReader> OpenJpeg(const std::string &path, int maxWidth, int maxHeight,
                                      std::string *error, size_t maxWholeBytes) {
  auto reader = std::make_unique<JpegReader>(path);
  if (!reader->Open(maxWidth, maxHeight, maxWholeBytes, error))
    return nullptr;
  return reader;
}

} // namespace inkband::image

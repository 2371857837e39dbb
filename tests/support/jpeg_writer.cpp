// JPEG test files through libjpeg's compressor.
#include "support/jpeg_writer.h"

#include <cstdio> // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <csetjmp>
#include <fstream>
#include <iterator>

namespace inkband::testing {
namespace {

struct Errors {
  // This has to stay the first member: libjpeg hands back a pointer to it, and Jump casts that to
  // the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void Jump(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<Errors *>(cinfo->err)->jump, 1);
}

// Holds no local with a destructor: libjpeg's errors longjmp out of it.
bool Compress(jpeg_compress_struct *cinfo, Errors *errors, std::FILE *file,
              const engine::PageImage &page, const JpegWriting &how, uint8_t *row) {
  if (setjmp(errors->jump))
    return false;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, file);
  cinfo->image_width = static_cast<JDIMENSION>(page.width);
  cinfo->image_height = static_cast<JDIMENSION>(page.height);
  cinfo->input_components = engine::ChannelsOf(page.model);
  cinfo->in_color_space = page.model == engine::ColorModel::Gray  ? JCS_GRAYSCALE
                          : page.model == engine::ColorModel::Rgb ? JCS_RGB
                                                                  : JCS_CMYK;
  jpeg_set_defaults(cinfo);
  const bool cmyk = page.model == engine::ColorModel::Cmyk;
  if (cmyk)
    jpeg_set_colorspace(cinfo, how.ycck ? JCS_YCCK : JCS_CMYK);
  const bool inverted = cmyk && (how.adobe || how.ycck);
  // This follows jpeg_set_colorspace, which turns the Adobe marker on itself for CMYK and would
  // undo a false set earlier.
  cinfo->write_Adobe_marker = inverted ? TRUE : FALSE;
  jpeg_set_quality(cinfo, how.quality, TRUE);
  // The defaults halve the chroma both ways; factors of 1 for all components store each at full
  // size.
  if (!how.subsampled)
    for (int c = 0; c < cinfo->num_components; ++c)
      cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
  if (how.progressive)
    jpeg_simple_progression(cinfo);
  if (how.pixelsPerInch > 0) {
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = 1;
    cinfo->X_density = cinfo->Y_density = static_cast<UINT16>(how.pixelsPerInch);
  }
  jpeg_start_compress(cinfo, TRUE);
  // libjpeg takes extra markers only between the start of compression and the first scanline.
  for (const std::vector<uint8_t> &marker : how.app2)
    jpeg_write_marker(cinfo, JPEG_APP0 + 2, marker.data(), static_cast<unsigned>(marker.size()));
  const size_t rowBytes = page.RowBytes();
  while (cinfo->next_scanline < cinfo->image_height) {
    const uint8_t *in = page.Row(static_cast<int>(cinfo->next_scanline));
    for (size_t i = 0; i < rowBytes; ++i)
      row[i] = inverted ? static_cast<uint8_t>(255 - in[i]) : in[i];
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

} // namespace

bool WriteJpeg(const std::string &path, const engine::PageImage &page, const JpegWriting &how) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  std::vector<uint8_t> row(page.RowBytes());
  // Zeroed so that jpeg_destroy_compress finds a null memory manager and does nothing if creation
  // itself fails.
  jpeg_compress_struct cinfo{};
  Errors errors{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Jump;
  const bool ok = Compress(&cinfo, &errors, file, page, how, row.data());
  jpeg_destroy_compress(&cinfo);
  // The file is closed first whatever ok holds, and a failure to flush the last bytes also counts.
  return std::fclose(file) == 0 && ok;
}

std::vector<std::vector<uint8_t>> IccChunks(const std::vector<uint8_t> &profile,
                                            size_t chunkBytes) {
  // Rounded up: 100000 bytes at 65519 each make 2 chunks, of 65519 and 34481. An empty profile
  // makes none. The number and count are single bytes, so a profile may need at most 255 chunks.
  const size_t count = (profile.size() + chunkBytes - 1) / chunkBytes;
  std::vector<std::vector<uint8_t>> chunks;
  for (size_t i = 0; i < count; ++i) {
    static constexpr char kSignature[] = "ICC_PROFILE";
    // sizeof counts the closing NUL, which belongs to the 12-byte signature. With the two numbers
    // that makes 14 bytes, and 65519 + 14 fills the 65533 a marker can carry.
    std::vector<uint8_t> chunk(kSignature, kSignature + sizeof kSignature);
    chunk.push_back(static_cast<uint8_t>(i + 1));
    chunk.push_back(static_cast<uint8_t>(count));
    const size_t from = i * chunkBytes, to = std::min(profile.size(), from + chunkBytes);
    chunk.insert(chunk.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                 profile.begin() + static_cast<std::ptrdiff_t>(to));
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

bool SetJpegSize(const std::string &path, int width, int height) {
  std::string bytes;
  {
    // The inner scope closes the reader before the same path is truncated for writing.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Marker segments from the start: FF, code, a 16-bit length.
  for (size_t i = 2; i + 9 < bytes.size();) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    if (byte(i) != 0xFF)
      return false;
    const unsigned marker = byte(i + 1);
    if (marker == 0xC0 || marker == 0xC2) {
      // After FF and the code come two length bytes and one for precision, so height starts at i +
      // 5 and width at i + 7, high bytes first. The compressed data is left as it was.
      bytes[i + 5] = static_cast<char>(height >> 8);
      bytes[i + 6] = static_cast<char>(height & 0xFF);
      bytes[i + 7] = static_cast<char>(width >> 8);
      bytes[i + 8] = static_cast<char>(width & 0xFF);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return static_cast<bool>(out);
    }
    // The length counts its own two bytes but not the marker's: 00 10 moves on by 18.
    i += 2 + (static_cast<size_t>(byte(i + 2)) << 8 | byte(i + 3));
  }
  return false;
}

} // namespace inkband::testing

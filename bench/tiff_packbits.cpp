// libtiff's PackBits coder driven through TIFFClientOpen on a memory file.
#include "tiff_packbits.h"

#include <algorithm>
#include <cstring>
#include <tiffio.h>

namespace inkband::bench {
namespace {

// Codes packed pixel rows as a PackBits TIFF that lives in the caller's vector, with libtiff doing
// the coding. The callbacks receive the MemoryFile as their handle and share its position. The
// vector's length is only capacity; size is the end of the furthest write, so bytes beyond it may
// be left from an earlier call. WriteTiffPackBits reserves room, opens, sets the tags, writes the
// strips in order and closes.
struct MemoryFile {
  std::vector<uint8_t> *bytes;
  size_t size = 0;
  size_t pos = 0;
};

tsize_t ReadProc(thandle_t h, tdata_t buf, tsize_t n) {
  auto *f = static_cast<MemoryFile *>(h);
  // A seek may leave pos beyond size; the test keeps the unsigned subtraction from wrapping and
  // yields a read of 0 bytes.
  const size_t avail = f->pos < f->size ? f->size - f->pos : 0;
  const size_t take = std::min(avail, static_cast<size_t>(n));
  std::memcpy(buf, f->bytes->data() + f->pos, take);
  f->pos += take;
  return static_cast<tsize_t>(take);
}

tsize_t WriteProc(thandle_t h, tdata_t buf, tsize_t n) {
  auto *f = static_cast<MemoryFile *>(h);
  const size_t end = f->pos + static_cast<size_t>(n);
  if (end > f->bytes->size())
    f->bytes->resize(std::max(end, f->bytes->size() * 2));
  std::memcpy(f->bytes->data() + f->pos, buf, static_cast<size_t>(n));
  f->pos = end;
  f->size = std::max(f->size, end);
  return n;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto *f = static_cast<MemoryFile *>(h);
  size_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  // toff_t is unsigned, so a backward seek arrives wrapped and the sum wraps back to the right
  // position.
  f->pos = base + static_cast<size_t>(off);
  return static_cast<toff_t>(f->pos);
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<toff_t>(static_cast<MemoryFile *>(h)->size); }
// Returning 0 tells libtiff that the file cannot be mapped.
int MapProc(thandle_t, tdata_t *, toff_t *) { return 0; }
void UnmapProc(thandle_t, tdata_t, toff_t) {}

} // namespace

size_t WriteTiffPackBits(const uint8_t *rows, size_t rowBytes, size_t rowCount, int bitsPerPixel,
                         size_t rowsPerStrip, std::vector<uint8_t> &file) {
  if (file.size() < rowBytes * rowCount * 2 + 4096)
    file.resize(rowBytes * rowCount * 2 + 4096);
  MemoryFile mem{&file};
  TIFF *tif = TIFFClientOpen("memory", "w", &mem, ReadProc, WriteProc, SeekProc, CloseProc,
                             SizeProc, MapProc, UnmapProc);
  if (tif == nullptr)
    return 0;
  const uint32_t width = static_cast<uint32_t>(rowBytes * 8 / static_cast<size_t>(bitsPerPixel));
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rowCount));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitsPerPixel));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
  bool ok = true;
  for (size_t r = 0, strip = 0; r < rowCount && ok; r += rowsPerStrip, ++strip) {
    // The last strip may be short: 100 rows at 64 per strip give strips of 64 and 36.
    const size_t n = std::min(rowsPerStrip, rowCount - r);
    ok = TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(strip),
                               const_cast<uint8_t *>(rows + r * rowBytes),
                               static_cast<tmsize_t>(n * rowBytes)) >= 0;
  }
  // Closing writes out the TIFF directory through WriteProc, so mem.size is final only after this
  // call.
  TIFFClose(tif);
  return ok ? mem.size : 0;
}

} // namespace inkband::bench

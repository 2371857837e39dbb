// The row coder's output read back by libtiff's own PackBits decoder, a
// decoder this project did not write: each row is stored as the one strip of
// an in-memory TIFF and read back through libtiff's public API.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/packbits.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;

// A growable in-memory file behind TIFFClientOpen.
struct MemFile {
  Bytes data;
  toff_t pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto *f = static_cast<MemFile *>(h);
  const toff_t avail = f->pos < f->data.size() ? f->data.size() - f->pos : 0;
  const auto n = std::min<toff_t>(avail, static_cast<toff_t>(size));
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t size) {
  auto *f = static_cast<MemFile *>(h);
  const auto n = static_cast<toff_t>(size);
  if (f->pos + n > f->data.size())
    f->data.resize(f->pos + n);
  std::memcpy(f->data.data() + f->pos, buf, n);
  f->pos += n;
  return size;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto *f = static_cast<MemFile *>(h);
  const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->data.size();
  f->pos = base + off;
  return f->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile *>(h)->data.size(); }
int MemMap(thandle_t, tdata_t *, toff_t *) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF *OpenMem(MemFile &f, const char *mode) {
  f.pos = 0;
  return TIFFClientOpen("row", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                        MemUnmap);
}

// Every libtiff warning or error (a unit running past the row, a short strip) is a failure.
std::vector<std::string> g_messages;
void Record(const char *module, const char *fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  g_messages.push_back(std::string(module ? module : "") + ": " + text);
}

// Decodes `code` with libtiff as the PackBits strip of a one-row, 8-bit image of `width` bytes.
Bytes DecodeWithLibtiff(const Bytes &code, uint32_t width) {
  MemFile file;
  TIFF *out = OpenMem(file, "w");
  if (out == nullptr)
    return {};
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 1u);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  Bytes raw = code;
  const bool written = TIFFWriteRawStrip(out, 0, raw.data(), static_cast<tsize_t>(raw.size())) ==
                       static_cast<tsize_t>(raw.size());
  TIFFClose(out);
  if (!written)
    return {};

  TIFF *in = OpenMem(file, "r");
  if (in == nullptr)
    return {};
  Bytes row(width + 16, 0xEE);
  const tsize_t n = TIFFReadEncodedStrip(in, 0, row.data(), static_cast<tsize_t>(width));
  TIFFClose(in);
  row.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return row;
}

class LibtiffPackBits : public ::testing::Test {
protected:
  void SetUp() override {
    g_messages.clear();
    TIFFSetWarningHandler(Record);
    TIFFSetErrorHandler(Record);
  }
  void Check(const Bytes &row) {
    Bytes code(PackBitsBound(row.size()));
    code.resize(PackBitsEncode(code.data(), row.data(), static_cast<uint16_t>(row.size())));
    ASSERT_EQ(DecodeWithLibtiff(code, static_cast<uint32_t>(row.size())), row);
    ASSERT_TRUE(g_messages.empty()) << g_messages.front();
  }
};

TEST_F(LibtiffPackBits, DecodesEdgeRows) {
  const Bytes rows[] = {
      {0x05},
      Bytes(130, 0x07),
      Bytes(257, 0x00),
      {0x01, 0x02, 0x02, 0x03, 0x03, 0x04},
      {0x01, 0x02, 0x02, 0x02, 0x03, 0x03, 0x04},
  };
  for (const Bytes &row : rows)
    Check(row);
  // Literals at every length around 128, ended by a pair or a run.
  for (size_t lit = 120; lit <= 132; ++lit)
    for (size_t run = 1; run <= 4; ++run) {
      Bytes row(lit);
      for (size_t i = 0; i < lit; ++i)
        row[i] = static_cast<uint8_t>(i);
      row.insert(row.end(), run, 0xF0);
      row.push_back(0x01);
      Check(row);
    }
}

TEST_F(LibtiffPackBits, DecodesGeneratedRows) {
  for (int trial = 0; trial < 500; ++trial) {
    std::mt19937 rng(1234 + trial);
    const size_t len = 1 + rng() % 3000;
    const int alphabet = rng() % 2 ? 3 : 256;
    Bytes row;
    while (row.size() < len) {
      const size_t run = rng() % 3 == 0 ? 1 + rng() % 200 : 1 + rng() % 3;
      row.insert(row.end(), run, static_cast<uint8_t>(rng() % alphabet));
    }
    row.resize(len);
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    Check(row);
  }
}

} // namespace
} // namespace inkband

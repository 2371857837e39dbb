// PBM, PGM, PPM and PAM through libnetpbm. The library reports a fault by
// longjmp to a buffer we set (instead of ending the process), so the frames
// that call it hold nothing that needs a destructor.
//
// A netpbm file may hold several images one after the other; each is a page,
// as each directory of a multi-page TIFF is. What follows an image's raster
// must be white space, the end of the file or the next image's header.
//
// libnetpbm leaks what it allocated for a PAM header it gives up on (a tuple
// type too long, no ENDHDR, a line it does not know), so a PAM header is
// read here first, and the library reads only a plain header written from
// what that found; the pixels it reads from the file itself.
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <pam.h>
}

#include "image/image_read.h"

namespace inkband::image {

using engine::ChannelsOf;
using engine::ColorModel;
namespace {

char g_message[256];
jmp_buf *g_saved = nullptr; // the caller's jump buffer, restored after each call

void KeepMessage(const char *msg) {
  std::snprintf(g_message, sizeof g_message, "%s", msg);
  const size_t n = std::strlen(g_message);
  if (n > 0 && g_message[n - 1] == '\n')
    g_message[n - 1] = '\0';
}

void InitOnce() {
  static bool done = false;
  if (!done) {
    pm_init("inkband", 0);
    pm_setusererrormsgfn(KeepMessage);
    pm_setusermessagefn(KeepMessage);
    done = true;
  }
}

// The longest PAM header accepted; real ones take a few dozen bytes.
constexpr long kMaxPamHeader = 4096;
// The longest header line the library reads whole, its newline included.
constexpr size_t kMaxPamLine = 254;

struct PamHeader {
  long numbers[4] = {}; // WIDTH, HEIGHT, DEPTH, MAXVAL
  std::string tupleType;
  long pixelsAt = 0; // where the pixels start in the file
  // The same header as the library reads it without fault.
  [[nodiscard]] std::string Plain() const {
    std::string text = "P7\nWIDTH " + std::to_string(numbers[0]) + "\nHEIGHT " +
                       std::to_string(numbers[1]) + "\nDEPTH " + std::to_string(numbers[2]) +
                       "\nMAXVAL " + std::to_string(numbers[3]) + "\n";
    if (!tupleType.empty())
      text += "TUPLTYPE " + tupleType + "\n";
    return text + "ENDHDR\n";
  }
};

// A PAM header: after "P7", lines of at most kMaxPamLine bytes that are
// blank, comments, "WIDTH n", "HEIGHT n", "DEPTH n", "MAXVAL n" (each of the
// four once, n a plain decimal number, none 0) or "TUPLTYPE text", a tuple
// type the library can hold, and ENDHDR within kMaxPamHeader bytes. Leaves
// the file where it was.
bool ReadPamHeader(std::FILE *f, PamHeader *out, std::string *why) {
  const long start = std::ftell(f);
  char header[kMaxPamHeader + 1];
  const size_t got = std::fread(header, 1, kMaxPamHeader, f);
  header[got] = '\0';
  // Only text up to ENDHDR: a control byte (a NUL among them) is refused.
  const char *endhdr = nullptr;
  for (const char *p = header; p < header + got && !endhdr; ++p) {
    if (std::strncmp(p, "\nENDHDR\n", 8) == 0)
      endhdr = p + 8;
    else if (static_cast<unsigned char>(*p) < 0x20 && *p != '\n' && *p != '\t' && *p != '\r') {
      std::fseek(f, start, SEEK_SET);
      *why = "PAM header holds a control byte";
      return false;
    }
  }
  const char *cursor = header;
  char line[kMaxPamHeader + 2];
  bool ended = false, first = true;
  size_t tupleType = 0;
  int seen[4] = {};
  static const char *const kNumbers[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
  *why = "";
  while (why->empty() && endhdr && cursor < endhdr) {
    const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', endhdr - cursor));
    const size_t length = static_cast<size_t>(newline + 1 - cursor);
    // The library reads header lines into 256 bytes and takes the rest of
    // a longer one as a line of its own.
    if (length > kMaxPamLine) {
      *why = "PAM header line longer than " + std::to_string(kMaxPamLine - 1) + " characters";
      break;
    }
    std::memcpy(line, cursor, length);
    line[length] = '\0';
    cursor = newline + 1;
    if (first) {
      first = false;
      if (std::strcmp(line, "P7\n") != 0)
        *why = "PAM magic number not on a line of its own";
      continue;
    }
    // A comment starts at the start of its line; "  #" is a keyword to the
    // library, which gives up on it.
    if (line[0] == '#')
      continue;
    const char *at = line;
    while (*at == ' ' || *at == '\t')
      ++at;
    if (*at == '\n' || *at == '\0')
      continue;
    const char *wordEnd = at;
    while (*wordEnd && *wordEnd != ' ' && *wordEnd != '\t' && *wordEnd != '\n')
      ++wordEnd;
    const std::string word(at, wordEnd);
    if (word == "ENDHDR") {
      ended = true;
      break;
    }
    if (word == "TUPLTYPE") {
      // An empty one the library takes, and leaks.
      if (std::strspn(wordEnd, " \t\r\n") == std::strlen(wordEnd))
        *why = "PAM TUPLTYPE without a type";
      tupleType += length;
      std::string value(wordEnd);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t\r\n") + 1);
      out->tupleType += (out->tupleType.empty() ? "" : " ") + value;
      continue;
    }
    int which = -1;
    for (int k = 0; k < 4; ++k)
      if (word == kNumbers[k])
        which = k;
    if (which < 0) {
      *why = "unknown PAM header keyword " + word.substr(0, 40);
      break;
    }
    const char *digits = wordEnd;
    while (*digits == ' ' || *digits == '\t')
      ++digits;
    const char *end = digits;
    while (*end >= '0' && *end <= '9')
      ++end;
    const char *tail = end;
    while (*tail == ' ' || *tail == '\t' || *tail == '\r')
      ++tail;
    if (end == digits || end - digits > 9 || (*tail != '\n' && *tail != '\0'))
      *why = "PAM " + word + " is not a number";
    else if (++seen[which] > 1)
      *why = "PAM " + word + " given twice";
    else if ((out->numbers[which] = std::strtol(digits, nullptr, 10)) == 0)
      *why = "PAM " + word + " is 0";
    // A MAXVAL past the library's 16-bit samples makes it give up after it
    // took a copy of the tuple type, which it then leaks.
    else if (which == 3 &&
             (std::strtol(digits, nullptr, 10) < 1 || std::strtol(digits, nullptr, 10) > 65535))
      *why = "PAM MAXVAL " + std::string(digits, end) + " is outside 1 to 65535";
  }
  std::fseek(f, start, SEEK_SET);
  if (!why->empty())
    return false;
  if (!ended) {
    *why = "PAM header without ENDHDR in its first " + std::to_string(kMaxPamHeader) + " bytes";
    return false;
  }
  for (int k = 0; k < 4; ++k)
    if (seen[k] != 1) {
      *why = std::string("PAM header without ") + kNumbers[k];
      return false;
    }
  if (tupleType + 1 >= sizeof(((struct pam *)nullptr)->tuple_type)) {
    *why = "PAM tuple type longer than " +
           std::to_string(sizeof(((struct pam *)nullptr)->tuple_type) - 1) + " characters";
    return false;
  }
  out->pixelsAt = start + (endhdr - header);
  return true;
}

bool ReadHeaderGuarded(std::FILE *f, struct pam *pam) {
  jmp_buf jump;
  if (setjmp(jump) != 0) {
    pm_setjmpbuf(g_saved);
    return false;
  }
  pm_setjmpbufsave(&jump, &g_saved);
  // PAM_STRUCT_SIZE(tuple_type), without its member access through null.
  pnm_readpaminit(f, pam,
                  static_cast<int>(offsetof(struct pam, tuple_type) + sizeof pam->tuple_type));
  pm_setjmpbuf(g_saved);
  return true;
}

bool AllocRow(const struct pam *pam, tuple **row) {
  jmp_buf jump;
  if (setjmp(jump) != 0) {
    pm_setjmpbuf(g_saved);
    return false;
  }
  pm_setjmpbufsave(&jump, &g_saved);
  *row = pnm_allocpamrow(pam);
  pm_setjmpbuf(g_saved);
  return true;
}

// count rows into out (width * channels bytes a row at out + i * stride,
// light values or ink amounts at 8 bits, alpha composed over white). Faults
// jump out of here.
void CopyRows(const struct pam *pam, tuple *row, int channels, bool cmyk, uint8_t *out,
              size_t stride, int count) {
  const unsigned depth = pam->depth;
  const sample maxval = pam->maxval;
  const bool alpha = !cmyk && (depth == 2 || depth == 4);
  for (int y = 0; y < count; ++y) {
    pnm_readpamrow(pam, row);
    uint8_t *px = out + static_cast<size_t>(y) * stride;
    for (int x = 0; x < pam->width; ++x) {
      const sample a = alpha ? row[x][depth - 1] : maxval;
      for (int ch = 0; ch < channels; ++ch) {
        const unsigned src = depth == 1 || (depth == 2 && alpha) ? 0 : static_cast<unsigned>(ch);
        const unsigned long v = row[x][src];
        // Over white: v * a + maxval * (maxval - a), all over maxval^2.
        const unsigned long light =
            alpha ? (v * a + static_cast<unsigned long>(maxval) * (maxval - a)) / maxval : v;
        *px++ = static_cast<uint8_t>((light * 255 + maxval / 2) / maxval);
      }
    }
  }
}

bool ReadRowsGuarded(const struct pam *pam, tuple *row, int channels, bool cmyk, uint8_t *out,
                     size_t stride, int count) {
  jmp_buf jump;
  if (setjmp(jump) != 0) {
    pm_setjmpbuf(g_saved);
    return false;
  }
  pm_setjmpbufsave(&jump, &g_saved);
  CopyRows(pam, row, channels, cmyk, out, stride, count);
  pm_setjmpbuf(g_saved);
  return true;
}

class PnmReader final : public ImageReader {
public:
  explicit PnmReader(std::string path) : path_(std::move(path)) {}
  ~PnmReader() override {
    if (row_)
      pnm_freepamrow(row_);
    if (file_)
      std::fclose(file_);
  }

  bool Open(int maxWidth, int maxHeight, std::string *error);
  const ImageInfo &Info() const override { return info_; }
  bool ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) override;
  bool NextPage(std::string *error) override;

private:
  // "bad PNM", or "bad PNM (image 2)" past the file's first image.
  [[nodiscard]] std::string Bad() const {
    return path_ + ": bad PNM" + (image_ > 1 ? " (image " + std::to_string(image_) + ")" : "") +
           ": ";
  }
  bool ReadHeader(std::string *error);

  std::string path_;
  int maxWidth_ = 0, maxHeight_ = 0;
  ImageInfo info_;
  std::FILE *file_ = nullptr;
  struct pam pam_ {};
  tuple *row_ = nullptr;
  bool cmyk_ = false;
  int rowsRead_ = 0;
  int image_ = 1; // counted from 1
};

bool PnmReader::Open(int maxWidth, int maxHeight, std::string *error) {
  InitOnce();
  maxWidth_ = maxWidth;
  maxHeight_ = maxHeight;
  file_ = std::fopen(path_.c_str(), "rb");
  if (!file_) {
    *error = path_ + ": cannot open: " + std::strerror(errno);
    return false;
  }
  return ReadHeader(error);
}

// The header of the image at the file's position, and its row buffer.
bool PnmReader::ReadHeader(std::string *error) {
  const long start = std::ftell(file_);
  char magic[2] = {};
  const bool isPam = std::fread(magic, 1, 2, file_) == 2 && magic[1] == '7';
  std::fseek(file_, start, SEEK_SET);
  g_message[0] = '\0';
  pam_ = {};
  if (isPam) {
    PamHeader header;
    std::string why;
    if (!ReadPamHeader(file_, &header, &why)) {
      *error = Bad() + why;
      return false;
    }
    std::string plain = header.Plain();
    std::FILE *text = fmemopen(plain.data(), plain.size(), "rb");
    if (!text) {
      *error = path_ + ": cannot read the PAM header: " + std::strerror(errno);
      return false;
    }
    const bool read = ReadHeaderGuarded(text, &pam_);
    std::fclose(text);
    pam_.file = file_;
    if (!read || std::fseek(file_, header.pixelsAt, SEEK_SET) != 0) {
      *error = Bad() + g_message;
      return false;
    }
  } else if (!ReadHeaderGuarded(file_, &pam_)) {
    *error = Bad() + g_message;
    return false;
  }
  if (!CheckImageSize(path_, "PNM", pam_.width, pam_.height, maxWidth_, maxHeight_, error))
    return false;
  if (pam_.depth < 1 || pam_.depth > 4) {
    *error =
        path_ + ": PNM with " + std::to_string(pam_.depth) + " samples a pixel is not supported";
    return false;
  }
  cmyk_ = pam_.depth == 4 && std::strcmp(pam_.tuple_type, "CMYK") == 0;
  info_ = {};
  rowsRead_ = 0;
  info_.width = pam_.width;
  info_.height = pam_.height;
  info_.model = cmyk_ ? ColorModel::Cmyk : pam_.depth >= 3 ? ColorModel::Rgb : ColorModel::Gray;
  if (!AllocRow(&pam_, &row_)) {
    *error = path_ + ": out of memory";
    return false;
  }
  return true;
}

bool PnmReader::ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) {
  if (count < 0 || count > info_.height - rowsRead_) {
    *error = path_ + ": asked for rows past the image's " + std::to_string(info_.height);
    return false;
  }
  g_message[0] = '\0';
  if (!ReadRowsGuarded(&pam_, row_, ChannelsOf(info_.model), cmyk_, dst, stride, count)) {
    *error = Bad() + g_message;
    return false;
  }
  rowsRead_ += count;
  return true;
}

bool PnmReader::NextPage(std::string *error) {
  error->clear();
  // Rows the caller left unread are the rest of this image's raster.
  if (rowsRead_ < info_.height) {
    std::vector<uint8_t> row(static_cast<size_t>(info_.width) * ChannelsOf(info_.model));
    if (!ReadRows(row.data(), 0, info_.height - rowsRead_, error))
      return false;
  }
  int c;
  while ((c = std::getc(file_)) != EOF && std::isspace(c))
    ;
  if (c == EOF) {
    if (!std::ferror(file_))
      return false; // the last image
    *error = path_ + ": cannot read: " + std::strerror(errno);
    return false;
  }
  std::ungetc(c, file_);
  pnm_freepamrow(row_);
  row_ = nullptr;
  ++image_;
  return ReadHeader(error);
}

} // namespace

std::unique_ptr<ImageReader> OpenPnm(const std::string &path, int maxWidth, int maxHeight,
                                     std::string *error) {
  auto reader = std::make_unique<PnmReader>(path);
  if (!reader->Open(maxWidth, maxHeight, error))
    return nullptr;
  return reader;
}

} // namespace inkband::image

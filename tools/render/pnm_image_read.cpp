// PBM, PGM, PPM and PAM through libnetpbm. The library reports a fault by
// longjmp to a buffer we set (instead of ending the process), so the frames
// that call it hold nothing that needs a destructor.
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <pam.h>
}

#include "render/image_read.h"

namespace inkband::render {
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

// Reads the header; false on a fault.
bool ReadHeader(std::FILE *f, struct pam *pam) {
  jmp_buf jump;
  if (setjmp(jump) != 0) {
    pm_setjmpbuf(g_saved);
    return false;
  }
  pm_setjmpbufsave(&jump, &g_saved);
  pnm_readpaminit(f, pam, PAM_STRUCT_SIZE(tuple_type));
  pm_setjmpbuf(g_saved);
  return true;
}

// Allocates one row of tuples; false when memory ran out.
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

// Every row into out (width * channels bytes a row, light values or ink
// amounts at 8 bits, alpha composed over white). Faults jump out of here.
void CopyRows(const struct pam *pam, tuple *row, int channels, bool cmyk, uint8_t *out) {
  const unsigned depth = pam->depth;
  const sample maxval = pam->maxval;
  const bool alpha = !cmyk && (depth == 2 || depth == 4);
  for (int y = 0; y < pam->height; ++y) {
    pnm_readpamrow(pam, row);
    for (int x = 0; x < pam->width; ++x) {
      const sample a = alpha ? row[x][depth - 1] : maxval;
      for (int ch = 0; ch < channels; ++ch) {
        const unsigned src = depth == 1 || (depth == 2 && alpha) ? 0 : static_cast<unsigned>(ch);
        const unsigned long v = row[x][src];
        // Over white: v * a + maxval * (maxval - a), all over maxval^2.
        const unsigned long light =
            alpha ? (v * a + static_cast<unsigned long>(maxval) * (maxval - a)) / maxval : v;
        *out++ = static_cast<uint8_t>((light * 255 + maxval / 2) / maxval);
      }
    }
  }
}

// CopyRows behind a jump buffer; false on a fault. Nothing in this frame
// changes after setjmp, so nothing is clobbered by the jump.
bool ReadRows(const struct pam *pam, tuple *row, int channels, bool cmyk, uint8_t *out) {
  jmp_buf jump;
  if (setjmp(jump) != 0) {
    pm_setjmpbuf(g_saved);
    return false;
  }
  pm_setjmpbufsave(&jump, &g_saved);
  CopyRows(pam, row, channels, cmyk, out);
  pm_setjmpbuf(g_saved);
  return true;
}

} // namespace

bool ReadPnm(const std::string &path, PageImage *page, std::string *error) {
  InitOnce();
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct pam pam {};
  g_message[0] = '\0';
  if (!ReadHeader(f, &pam)) {
    std::fclose(f);
    *error = path + ": bad PNM: " + g_message;
    return false;
  }
  const bool cmyk = pam.depth == 4 && std::strcmp(pam.tuple_type, "CMYK") == 0;
  if (pam.width <= 0 || pam.height <= 0 || pam.width > 65535 || pam.height > 65535 ||
      pam.depth < 1 || pam.depth > 4) {
    std::fclose(f);
    *error = path + ": PNM of " + std::to_string(pam.width) + "x" + std::to_string(pam.height) +
             " with " + std::to_string(pam.depth) + " samples a pixel is not supported";
    return false;
  }
  page->width = pam.width;
  page->height = pam.height;
  page->model = cmyk ? ColorModel::Cmyk : pam.depth >= 3 ? ColorModel::Rgb : ColorModel::Gray;
  page->samples.assign(page->RowBytes() * static_cast<size_t>(page->height), 0);
  tuple *row = nullptr;
  if (!AllocRow(&pam, &row)) {
    std::fclose(f);
    *error = path + ": out of memory";
    return false;
  }
  const bool ok = ReadRows(&pam, row, ChannelsOf(page->model), cmyk, page->samples.data());
  pnm_freepamrow(row);
  std::fclose(f);
  if (!ok) {
    *error = path + ": bad PNM: " + g_message;
    return false;
  }
  return true;
}

} // namespace inkband::render

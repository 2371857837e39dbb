// The test page, drawn at 150 pixels per inch on a Letter-sized image that
// PAPPL scales to the media.
#include "test_page.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/page_image.h"
#include "image/image_write.h"

namespace inkband::papp {
namespace {

// Draws the test image in memory and writes it as a PNG to a new temporary file. MakeTestPage is
// the way in and turns an exception into a log line and a null result; WriteTestPage creates the
// file, has it filled and puts its path in the caller's buffer. On success the file is left for
// the caller to delete.
engine::PageImage DrawTestPage() {
  engine::PageImage page;
  page.width = 1200;
  page.height = 1560;
  page.model = engine::ColorModel::Rgb;
  page.samples.assign(page.RowBytes() * static_cast<size_t>(page.height), 255);
  struct Bar {
    uint8_t r, g, b;
  };
  constexpr Bar kBars[] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0},
                           {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {128, 200, 255}};
  constexpr int kBarCount = static_cast<int>(std::size(kBars));
  for (int y = 100; y < 700; ++y)
    for (int x = 100; x < 1100; ++x) {
      // Multiplying before dividing gives eight bars of 125 pixels: x = 224 is still bar 0, x =
      // 225 is bar 1 and x = 1099 is bar 7.
      const Bar &bar = kBars[(x - 100) * kBarCount / 1000];
      uint8_t *p = &page.samples[static_cast<size_t>(y) * page.RowBytes() + 3 * x];
      p[0] = bar.r;
      p[1] = bar.g;
      p[2] = bar.b;
    }
  // Eleven grey steps, then a smooth ramp.
  for (int y = 800; y < 1100; ++y)
    for (int x = 100; x < 1100; ++x) {
      // Step 3 gives 255 - 765 / 10 = 179. The ramp divides by 999, the last column's offset, so
      // it ends at exactly 0.
      const int v =
          y < 950 ? 255 - ((x - 100) * 11 / 1000) * 255 / 10 : 255 - (x - 100) * 255 / 999;
      uint8_t *p = &page.samples[static_cast<size_t>(y) * page.RowBytes() + 3 * x];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
    }
  // A frame around the page's content.
  for (int y = 50; y < page.height - 50; ++y)
    for (int x = 50; x < page.width - 50; ++x)
      if (y < 54 || y >= page.height - 54 || x < 54 || x >= page.width - 54) {
        uint8_t *p = &page.samples[static_cast<size_t>(y) * page.RowBytes() + 3 * x];
        p[0] = p[1] = p[2] = 0;
      }
  return page;
}

const char *WriteTestPage(pappl_printer_t *printer, char *buffer, size_t bufsize) {
  std::string path = std::string(papplGetTempDir()) + "/inkband-test-page-XXXXXX";
  // mkstemp replaces the X's in the string itself, so path then names the real file.
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to create the test page file.");
    return nullptr;
  }
  close(fd);
  std::string error;
  // snprintf returns the full length even when it cuts the text, so a path that does not fit
  // counts as a failure.
  if (!image::WritePng(path, DrawTestPage(), &error) ||
      std::snprintf(buffer, bufsize, "%s", path.c_str()) >= static_cast<int>(bufsize)) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to write the test page: %s",
                    error.c_str());
    unlink(path.c_str());
    return nullptr;
  }
  return buffer;
}

} // namespace

const char *MakeTestPage(pappl_printer_t *printer, char *buffer, size_t bufsize) {
  try {
    return WriteTestPage(printer, buffer, bufsize);
  } catch (const std::exception &e) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to make the test page: %s", e.what());
    return nullptr;
  }
}

} // namespace inkband::papp

// Drawing the pages' pictures from the stream.
#include "job_pictures.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/ink_preview.h"
#include "host/decoded_rows.h"
#include "image/image_write.h"
#include "stream/stream_parser.h"

namespace inkband::papp {
namespace {

// The stream copy, mapped for reading.
class MappedFile {
public:
  // Leaves the object empty on failure, so Bytes() is then an empty span.
  bool Open(const std::string &path, std::string *error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      *error = "Unable to read the job's stream: " + std::string(std::strerror(errno));
      // Closed after the message is built, because close may change errno.
      if (fd >= 0)
        close(fd);
      return false;
    }
    size_ = static_cast<size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty stream is not mapped and opens successfully as an
    // empty span.
    if (size_ > 0) {
      void *data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data == MAP_FAILED) {
        *error = "Unable to map the job's stream: " + std::string(std::strerror(errno));
        close(fd);
        size_ = 0;
        return false;
      }
      data_ = static_cast<const uint8_t *>(data);
    }
    // The mapping outlives the descriptor.
    close(fd);
    return true;
  }
  // Spans from Bytes() end with this object.
  ~MappedFile() {
    if (data_)
      munmap(const_cast<uint8_t *>(data_), size_);
  }
  [[nodiscard]] std::span<const uint8_t> Bytes() const { return {data_, size_}; }

private:
  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

// The decoder needs only the number of planes and their types, in the layout's order.
stream::PlaneLayout DecoderLayoutOf(const engine::PlaneLayout &layout) {
  stream::PlaneLayout out;
  out.planeCount = layout.PlaneCount();
  for (const engine::PlaneSpec &p : layout.planes)
    out.planeTypes.push_back(p.planeType);
  return out;
}

// The sheet's line picture row py shows.
int64_t SampledLine(int py, int pictureHeight, int height) {
  return (2 * static_cast<int64_t>(py) + 1) * height / (2 * pictureHeight);
}

bool DrawPage(const stream::DecodedPage &page, const engine::PlaneLayout &layout,
              const PageSheet &sheet, const std::string &path, uint64_t *size, std::string *error) {
  int pw = 0, ph = 0;
  // The same size as DrawJobPictures() used to choose the lines it unpacks; if the two differed,
  // rows would be drawn from lines that were not decoded.
  PictureSizeOf(sheet.width, sheet.height, &pw, &ph);
  const size_t planeCount = layout.planes.size();
  const size_t stride = engine::RowStride(sheet.width, layout.bitsPerPixel);
  // These buffers hold one line and are reused for every row, so memory does not grow with the
  // page's height.
  std::vector<uint8_t> planeRows(stride * planeCount), rgb(static_cast<size_t>(sheet.width) * 3),
      out(static_cast<size_t>(pw) * 3);
  std::vector<const uint8_t *> rows(planeCount);
  image::PngRowWriter picture;
  if (!picture.Open(path, pw, ph, engine::ColorModel::Rgb, error))
    return false;
  for (int py = 0; py < ph; ++py) {
    const int64_t y = SampledLine(py, ph, sheet.height);
    // Each picture row goes from unpacked planes to a full-width RGB line, which is then thinned
    // to the picture's width.
    host::DecodedLine(page, y, sheet.width, layout.bitsPerPixel, planeRows, rows);
    engine::CompositeInkRow(rows, layout.planes, sheet.width, layout.bitsPerPixel, rgb.data());
    for (int px = 0; px < pw; ++px) {
      // The same midpoint rule across the line: at 4000 pixels on 1000, px 0 takes pixel 2. A
      // pixel is 3 bytes, hence the factors below.
      const int64_t x = (2 * static_cast<int64_t>(px) + 1) * sheet.width / (2 * pw);
      std::copy_n(rgb.data() + 3 * x, 3, out.data() + 3 * px);
    }
    if (!picture.WriteRow(out.data(), error))
      return false;
  }
  if (!picture.Finish(error) || !picture.Commit(error))
    return false;
  struct stat st {};
  *size = stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

} // namespace

// Scales the longer side down to kMaxPictureSide and the other in proportion; smaller sheets keep
// their size. A side never falls to 0, even on a very long and narrow sheet.
void PictureSizeOf(int width, int height, int *pictureWidth, int *pictureHeight) {
  const int longest = std::max({width, height, 1});
  if (longest <= kMaxPictureSide) {
    *pictureWidth = std::max(width, 1);
    *pictureHeight = std::max(height, 1);
    return;
  }
  *pictureWidth =
      std::max(1, static_cast<int>(static_cast<int64_t>(width) * kMaxPictureSide / longest));
  *pictureHeight =
      std::max(1, static_cast<int>(static_cast<int64_t>(height) * kMaxPictureSide / longest));
}

bool DrawJobPictures(const std::string &streamPath, const engine::PlaneLayout &layout,
                     std::span<const PageSheet> sheets,
                     const std::function<std::string(int)> &pathOf, const PictureLimits &limits,
                     int *pages, uint64_t *bytes, std::string *error) {
  *pages = 0;
  *bytes = 0;
  // Has to stay mapped through the loop, since each page is decoded from these bytes again.
  MappedFile file;
  if (!file.Open(streamPath, error))
    return false;
  const stream::PlaneLayout decoder = DecoderLayoutOf(layout);
  // The outline holds no rows: one page's rows at a time are decoded.
  const stream::DecodedStream outline = stream::DecodeStream(file.Bytes(), decoder, false);
  // Five pages in the stream, four sheets and a limit of three give three pictures.
  const size_t count =
      std::min({outline.pages.size(), sheets.size(), static_cast<size_t>(limits.maxPages)});
  for (size_t i = 0; i < count; ++i) {
    const PageSheet &sheet = sheets[i];
    // Stops instead of skipping, so that the pictures always run from page 1 without a gap.
    if (sheet.width <= 0 || sheet.height <= 0)
      break;
    // Only the lines the picture samples are unpacked.
    int pw = 0, ph = 0;
    PictureSizeOf(sheet.width, sheet.height, &pw, &ph);
    std::vector<bool> sampled(static_cast<size_t>(sheet.height));
    for (int py = 0; py < ph; ++py)
      sampled[static_cast<size_t>(SampledLine(py, ph, sheet.height))] = true;
    const stream::DecodedPage page =
        stream::DecodePageOf(file.Bytes(), outline, i, decoder, [&](int64_t line) {
          // The stream may hold lines outside the sheet, so the range is tested before the index
          // is used.
          return line >= 0 && line < sheet.height && sampled[static_cast<size_t>(line)];
        });
    const std::string path = pathOf(static_cast<int>(i) + 1);
    uint64_t size = 0;
    if (!DrawPage(page, layout, sheet, path, &size, error))
      return false;
    // The size is known only once the picture is written. One that goes over the limit is deleted
    // and ends the work, while earlier ones stay and the call still succeeds: with 9 MB used of
    // 10, a 2 MB picture is removed.
    if (*bytes + size > limits.maxBytes) {
      unlink(path.c_str());
      break;
    }
    *bytes += size;
    // Counted only when kept, so if a later page fails, *pages and *bytes still describe the
    // pictures finished before it.
    ++*pages;
  }
  return true;
}

} // namespace inkband::papp

// Whether a CUPS or PWG raster stream that libcups stopped reading simply
// ended, or was damaged there.
//
// libcups 2.4.2's cupsRasterReadHeader2 returns 0 alike at the end of the
// stream and for a header it refuses (bits per colour out of range, a line
// length that does not divide into pixels, an unknown colour space) or one
// cut short, and it sets no raster error string for any of them: a reader
// that stops there drops every later page and calls the job a success. What
// tells the cases apart is how libcups asked for the header's bytes through
// the stream's read callback: at a clean end its buffer is empty, so it asks
// once for a whole header and gets nothing. A header refused from its
// buffer asks nothing; a short one asks for the missing part, or gets a
// part. Hosts that read a raster through their own callback hand every call
// to a RasterEndProbe.
#pragma once

#include <cups/raster.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inkband::host {

class RasterEndProbe {
public:
  // The callback was asked for `length` bytes and got `got` (the stream's
  // own result: -1 for an error).
  void Read(const unsigned char *bytes, size_t length, ssize_t got) {
    if (delivered_ == 0 && got >= 4)
      std::memcpy(&sync_, bytes, sizeof sync_);
    if (got > 0)
      delivered_ += static_cast<uint64_t>(got);
    ++calls_;
    lastLength_ = length;
    lastGot_ = got;
  }

  // Before each header read.
  void StartHeader() {
    calls_ = 0;
    lastLength_ = 0;
    lastGot_ = 0;
  }

  // After a header read that failed: true when the stream ended right
  // where the header would have begun.
  [[nodiscard]] bool EndedCleanly() const {
    return calls_ == 1 && lastGot_ == 0 && lastLength_ == HeaderBytes();
  }

  // Bytes the stream has delivered so far.
  [[nodiscard]] uint64_t Delivered() const { return delivered_; }

private:
  // A page header as the stream holds it, by its sync word.
  [[nodiscard]] size_t HeaderBytes() const {
    switch (sync_) {
    case CUPS_RASTER_SYNCv1:
    case CUPS_RASTER_REVSYNCv1:
      return sizeof(cups_page_header_t);
    case CUPS_RASTER_SYNCapple:
    case CUPS_RASTER_REVSYNCapple:
      return kAppleHeaderBytes;
    default:
      return sizeof(cups_page_header2_t);
    }
  }

  static constexpr size_t kAppleHeaderBytes = 32;

  uint32_t sync_ = 0;
  uint64_t delivered_ = 0;
  int calls_ = 0;
  size_t lastLength_ = 0;
  ssize_t lastGot_ = 0;
};

} // namespace inkband::host

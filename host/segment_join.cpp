// Joining page segments: the header once, skips counted again, one colour set.
#include "host/segment_join.h"

#include <array>

namespace inkband::host {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kParen = 0x28;
constexpr size_t kFrameBytes = 5; // ESC ( letter and the length, low byte first

constexpr uint8_t kPageStart = 'I';
constexpr uint8_t kBandHeight = 'J';
constexpr uint8_t kFeedMode = 'r';
constexpr uint8_t kColorSet = 'L';
constexpr uint8_t kSkip = 'e';
constexpr uint8_t kBandBlock = 'F';

// The printer takes at most this many bands in one skip; more go in pieces.
constexpr int64_t kMaxSkipCount = 0x7FFF;

bool Fail(std::string *error, const std::string &what, size_t offset) {
  *error = "page segment: " + what + " at byte " + std::to_string(offset);
  return false;
}

// Skip commands for count blank bands, as the module writes them.
bool SendSkip(int64_t count, const ChunkSink &sink) {
  while (count > 0) {
    const int64_t piece = count > kMaxSkipCount ? kMaxSkipCount : count;
    const std::array<uint8_t, 7> command = {kEsc,
                                            kParen,
                                            kSkip,
                                            2,
                                            0,
                                            static_cast<uint8_t>(piece >> 8),
                                            static_cast<uint8_t>(piece & 0xFF)};
    if (!sink(command))
      return false;
    count -= piece;
  }
  return true;
}

} // namespace

bool JoinSegment(PageJoin &join, std::span<const uint8_t> segment, const ChunkSink &sink,
                 std::string *error) {
  if (join.planeCount <= 0)
    return Fail(error, "no plane count", 0);
  // Commands passed on unchanged go out as one run, [runStart, at).
  size_t runStart = 0;
  bool refused = false;
  auto flush = [&](size_t at) {
    refused = refused || (at > runStart && !sink(segment.subspan(runStart, at - runStart)));
    runStart = at;
    return !refused;
  };
  auto drop = [&](size_t at, size_t end) {
    flush(at);
    runStart = end;
  };
  const bool dropHeader = join.headerOut; // later segments repeat the page header
  bool header = true;                     // still in the commands that open the page
  bool inked = false;                     // this segment's first band with ink has begun
  int64_t band = 0;                       // the band the next band block belongs to
  int blocks = 0;                         // band blocks of that band so far
  size_t at = 0;
  while (at < segment.size()) {
    if (segment.size() - at < kFrameBytes || segment[at] != kEsc || segment[at + 1] != kParen)
      return Fail(error, "no command", at);
    const uint8_t letter = segment[at + 2];
    const size_t length = segment[at + 3] | static_cast<size_t>(segment[at + 4]) << 8;
    if (segment.size() - at - kFrameBytes < length)
      return Fail(error, "command cut short", at);
    const size_t end = at + kFrameBytes + length;
    const bool opening = letter == kPageStart || letter == kBandHeight || letter == kFeedMode;
    if (opening && !header)
      return Fail(error, "page header after the bands", at);
    header = opening;
    if (opening) {
      join.headerOut = true;
      if (dropHeader)
        drop(at, end);
    } else if (letter == kSkip) {
      if (length != 2)
        return Fail(error, "skip of " + std::to_string(length) + " bytes", at);
      band += segment[at + 5] << 8 | segment[at + 6];
      // The skip before the first band with ink counts from the page top.
      if (!inked)
        drop(at, end);
    } else if (letter == kColorSet || letter == kBandBlock) {
      if (!inked) {
        inked = true;
        if (band < join.nextBand)
          return Fail(error, "band " + std::to_string(band) + " before the segment", at);
        if (!flush(at) || !SendSkip(band - join.nextBand, sink))
          return Fail(error, "output refused", at);
      }
      if (letter == kColorSet) {
        // Once per page, before its first band with ink.
        if (join.inkOut)
          drop(at, end);
      } else if (++blocks == join.planeCount) {
        blocks = 0;
        join.inkOut = true;
        join.nextBand = ++band;
      }
    } else {
      return Fail(error, "unexpected command", at);
    }
    at = end;
  }
  if (blocks != 0)
    return Fail(error, "band of " + std::to_string(blocks) + " blocks", at);
  return flush(at) || Fail(error, "output refused", at);
}

} // namespace inkband::host

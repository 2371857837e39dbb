// The page header writers: page start, band height and feed mode.
#include "encode/command_writers.h"

#include <cstring>

#include "tables/command_strings.h"

namespace inkband {

// Copies fixed command bytes from the tables and ends each header piece with one parameter byte,
// the band height's low byte or the feed mode's; the caller must supply room for the returned
// count.
uint16_t EmitJobHeader(const OutputInstance *instance, uint8_t *destination) {
  uint8_t *at = destination;
  std::memcpy(at, kPageStartCommand.data(), kPageStartCommand.size());
  at += kPageStartCommand.size();
  std::memcpy(at, kBandHeightHead.data(), kBandHeightHead.size());
  at += kBandHeightHead.size();
  *at = static_cast<uint8_t>(instance->bandHeight & 0xFF);
  return kJobHeaderBytes;
}

uint16_t EmitFeedMode(int16_t feedModeCode, uint8_t *destination) {
  std::memcpy(destination, kFeedModeHead.data(), kFeedModeHead.size());
  // Lands right behind the head copied above.
  destination[kFeedModeHead.size()] = FeedModeByteOf(feedModeCode);
  return kFeedModeBytes;
}

} // namespace inkband

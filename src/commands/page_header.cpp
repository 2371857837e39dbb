// The page header writers: page start, band height and feed mode. The header
// goes into the empty head node of a call, so they write at an address.
#include "commands/page_header.h"

#include <cstring>

#include "core/internal_assert.h"
#include "tables/command_strings.h"

namespace inkband {

uint16_t EmitJobHeader(int16_t bandHeight, uint8_t *destination) {
  INKBAND_ASSERT(bandHeight == 8 || bandHeight == 16);
  uint8_t *at = destination;
  std::memcpy(at, kPageStartCommand.data(), kPageStartCommand.size());
  at += kPageStartCommand.size();
  std::memcpy(at, kBandHeightHead.data(), kBandHeightHead.size());
  at += kBandHeightHead.size();
  *at = static_cast<uint8_t>(bandHeight & 0xFF);
  return kJobHeaderBytes;
}

uint16_t EmitFeedMode(int16_t feedModeCode, uint8_t *destination) {
  std::memcpy(destination, kFeedModeHead.data(), kFeedModeHead.size());
  destination[kFeedModeHead.size()] = FeedModeByteOf(feedModeCode);
  return kFeedModeBytes;
}

} // namespace inkband

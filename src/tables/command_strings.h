// The printer's command strings: every command is ESC ( letter, a parameter
// length low byte first, and the parameters.
#pragma once

#include <array>
#include <cstdint>

namespace inkband {

inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kParen = 0x28;
inline constexpr int kCommandFrameBytes = 5; // ESC ( letter and two length bytes

// Page start, the first command of a page: one parameter byte, always 1.
inline constexpr std::array<uint8_t, 6> kPageStartCommand = {kEsc, kParen, 0x49, 0x01, 0x00, 0x01};
// Band height: the frame; the one parameter byte is the band height.
inline constexpr std::array<uint8_t, 5> kBandHeightHead = {kEsc, kParen, 0x4A, 0x01, 0x00};
inline constexpr int kJobHeaderBytes = 12;
static_assert(kPageStartCommand.size() + kBandHeightHead.size() + 1 == kJobHeaderBytes);

// Feed mode: the frame and the first parameter byte 'b'; the mode byte follows.
inline constexpr std::array<uint8_t, 6> kFeedModeHead = {kEsc, kParen, 0x72, 0x02, 0x00, 0x62};
inline constexpr int kFeedModeBytes = 7;
static_assert(kFeedModeHead.size() + 1 == kFeedModeBytes);
// The page's feed-mode code that writes no feed-mode command at all.
inline constexpr int16_t kNoFeedModeCode = 10;

struct FeedModeVariant {
  int16_t code;
  uint8_t modeByte;
};
// Codes with a mode byte of their own; every other code (but 10) sends 0.
inline constexpr std::array<FeedModeVariant, 2> kFeedModeVariants = {{
    {1, 0x01},
    {2, 0x03},
}};
inline constexpr uint8_t kDefaultFeedModeByte = 0x00;

[[nodiscard]] constexpr uint8_t FeedModeByteOf(int16_t code) {
  for (const auto &v : kFeedModeVariants)
    if (v.code == code)
      return v.modeByte;
  return kDefaultFeedModeByte;
}

// Skip: the frame; the count of blank bands follows high byte first.
inline constexpr std::array<uint8_t, 5> kSkipHead = {kEsc, kParen, 0x65, 0x02, 0x00};
inline constexpr int kSkipBytes = 7;
inline constexpr int32_t kMaxSkipCount = 0x7FFF;
// Room asked before a full piece while more than one piece remains: the
// piece and the one that always follows it.
inline constexpr int kSkipPairReserve = 2 * kSkipBytes;

// Band block of one plane: the frame's first three bytes; the length follows.
inline constexpr std::array<uint8_t, 3> kBandBlockHead = {kEsc, kParen, 0x46};
inline constexpr int kBandBlockHeadBytes = 5;
// Ends every row of a non-empty band block; never a PackBits count byte.
inline constexpr uint8_t kRowTerminator = 0x80;

// Colour sets: one letter per plane, plane 0 first. The reserve is the room
// asked of the output node before the command, which is not always its size.
struct ColorSetCommand {
  std::array<uint8_t, 13> bytes;
  uint8_t size;
  uint8_t reserve;
};

inline constexpr ColorSetCommand kColorSetK = {{kEsc, kParen, 0x4C, 0x01, 0x00, 'K'}, 6, 11};
inline constexpr ColorSetCommand kColorSetCMYK = {
    {kEsc, kParen, 0x4C, 0x04, 0x00, 'C', 'M', 'Y', 'K'}, 9, 11};
inline constexpr ColorSetCommand kColorSetCMYKcm = {
    {kEsc, kParen, 0x4C, 0x06, 0x00, 'C', 'M', 'Y', 'K', 'c', 'm'}, 11, 11};
inline constexpr ColorSetCommand kColorSetCMYKcmR = {
    {kEsc, kParen, 0x4C, 0x07, 0x00, 'C', 'M', 'Y', 'K', 'c', 'm', 'R'}, 12, 12};
inline constexpr ColorSetCommand kColorSetCMYKcmRG = {
    {kEsc, kParen, 0x4C, 0x08, 0x00, 'C', 'M', 'Y', 'K', 'c', 'm', 'R', 'G'}, 13, 13};

// The set for a plane count; counts without a set of their own get "K".
[[nodiscard]] constexpr const ColorSetCommand &ColorSetFor(int16_t planeCount) {
  switch (planeCount) {
  case 4:
    return kColorSetCMYK;
  case 6:
    return kColorSetCMYKcm;
  case 7:
    return kColorSetCMYKcmR;
  case 8:
    return kColorSetCMYKcmRG;
  default:
    return kColorSetK;
  }
}

static_assert(ColorSetFor(1).size == 6 && ColorSetFor(5).bytes[3] == 1);
static_assert(ColorSetFor(6).size == kCommandFrameBytes + 6 && ColorSetFor(6).reserve == 11);
static_assert(ColorSetFor(8).bytes[12] == 'G' && ColorSetFor(8).reserve == 13);

} // namespace inkband

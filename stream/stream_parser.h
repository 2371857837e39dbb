// Parsing and decoding the module's printer command stream.
//
// Two layers. ParseCommands splits a byte stream into its commands (ESC ( I,
// J, r, L, e, F) and validates their framing and parameters. DecodeStream goes
// on to rebuild each page: band blocks back to per-plane rows (PackBits, 0x80
// row terminators, five- and six-level unpacking by plane type), each band
// placed by the skips before it. A fault stops the work at the first bad
// command and is reported with its byte offset; everything before it is kept.
// No input makes either function crash, loop or allocate without bound beyond
// a small multiple of the input size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace inkband::stream {

enum class CommandKind : uint8_t {
  PageHeader, // ESC ( I
  BandHeight, // ESC ( J
  FeedMode,   // ESC ( r
  ColorSet,   // ESC ( L
  Skip,       // ESC ( e
  BandBlock,  // ESC ( F
};

// "ESC ( I", "ESC ( J", ...
[[nodiscard]] std::string_view CommandName(CommandKind kind);

struct Command {
  CommandKind kind;
  size_t offset = 0;               // of the ESC byte
  std::span<const uint8_t> params; // the parameter bytes, a view into the stream
  [[nodiscard]] size_t size() const { return 5 + params.size(); }
  // ESC ( J: rows per band; ESC ( r: the mode byte; ESC ( e: the count.
  [[nodiscard]] int value() const;
};

// The first fault found, with the byte offset it concerns.
struct StreamFault {
  size_t offset = 0;
  std::string message;
};

struct CommandList {
  std::vector<Command> commands; // every command before the fault
  std::optional<StreamFault> fault;
};

[[nodiscard]] CommandList ParseCommands(std::span<const uint8_t> stream);

// What the stream does not say: how many band blocks make one band (the
// colour set names only 1, 4, 6, 7 or 8 planes) and which planes are packed.
struct PlaneLayout {
  int planeCount = 0;          // 0: as many as the colour set has letters
  std::vector<int> planeTypes; // 0 plain, 1 five-level, 2 six-level; missing: 0
};

struct BandBlockInfo {
  size_t offset = 0; // of the ESC byte
  int plane = 0;
  int64_t band = 0;  // band number within the page
  int rowsUsed = 0;  // rows with coded bytes
  size_t length = 0; // parameter length
};

struct DecodedPlane {
  // Line number within the page -> the line's bytes from byte 0 (the leading
  // zero stretch included; bytes past the inked span are zero and left off).
  // Lines without a coded row are absent.
  std::map<int64_t, std::vector<uint8_t>> rows;
};

struct DecodedPage {
  size_t offset = 0; // of the page's ESC ( I
  int bandHeight = 0;
  int feedMode = -1; // mode byte of ESC ( r; -1 when the page has none
  std::string colorSet;
  int planeCount = 0;
  int64_t bandCount = 0; // bands passed: skipped ones and ones with blocks
  int64_t skippedBands = 0;
  std::vector<BandBlockInfo> blocks;
  std::vector<DecodedPlane> planes;

  // The bytes of a line of a plane; empty when the line has no row there.
  [[nodiscard]] std::span<const uint8_t> Row(int plane, int64_t line) const;
  // Lines the page's bands cover (blank bands after the last band with ink
  // are not sent, so they are not counted).
  [[nodiscard]] int64_t lineCount() const { return bandCount * bandHeight; }
};

struct DecodedStream {
  std::vector<DecodedPage> pages;
  std::optional<StreamFault> fault;
  [[nodiscard]] bool ok() const { return !fault.has_value(); }
};

// With keepRows false every check is made but no decoded row is kept
// (DecodedPlane::rows stay empty): a listing needs only the pages and blocks,
// in memory a small fraction of the stream's.
[[nodiscard]] DecodedStream DecodeStream(std::span<const uint8_t> stream,
                                         const PlaneLayout &layout = {}, bool keepRows = true);

// Page `index` of an outline (DecodeStream with keepRows false) decoded
// again from its own bytes with its rows, for the same layout: a page at a
// time in memory. Offsets are the stream's. With keepLine, only the lines it
// says yes to keep their rows (the others are checked, not unpacked): a
// picture of a few lines of the page.
[[nodiscard]] DecodedPage DecodePageOf(std::span<const uint8_t> stream,
                                       const DecodedStream &outline, size_t index,
                                       const PlaneLayout &layout = {},
                                       const std::function<bool(int64_t line)> &keepLine = {});

// "band block at offset 81: ..." style text for a fault, or "ok".
[[nodiscard]] std::string Describe(const std::optional<StreamFault> &fault);

} // namespace inkband::stream

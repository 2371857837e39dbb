// Splitting a command stream into commands and rebuilding its pages.
#include "stream/stream_parser.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "stream/decode.h"

namespace inkband::stream {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kParen = 0x28;
// ESC, the parenthesis, the command letter and two length bytes; the parameters start right after
// them.
constexpr size_t kFrameBytes = 5;
constexpr int kMaxPlanes = 8;

struct Letter {
  uint8_t letter;
  CommandKind kind;
};
constexpr std::array<Letter, 6> kLetters = {{
    {0x49, CommandKind::PageHeader},
    {0x4A, CommandKind::BandHeight},
    {0x72, CommandKind::FeedMode},
    {0x4C, CommandKind::ColorSet},
    {0x65, CommandKind::Skip},
    {0x46, CommandKind::BandBlock},
}};

constexpr std::array<std::string_view, 5> kColorSets = {"K", "CMYK", "CMYKcm", "CMYKcmR",
                                                        "CMYKcmRG"};

// The mask keeps the text at two hex digits, so "0x1B" and its terminating null always fit the
// buffer.
std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
  return buf;
}

std::string At(size_t offset) { return " at offset " + std::to_string(offset); }

StreamFault Fault(size_t offset, std::string message) { return {offset, std::move(message)}; }

// Checks the parameters of a command whose frame is complete.
std::optional<StreamFault> CheckParams(const Command &c) {
  const auto name = std::string(CommandName(c.kind));
  const size_t n = c.params.size();
  auto wrongLength = [&](size_t want) {
    return Fault(c.offset, name + At(c.offset) + " has parameter length " + std::to_string(n) +
                               ", expected " + std::to_string(want));
  };
  switch (c.kind) {
  case CommandKind::PageHeader:
    if (n != 1)
      return wrongLength(1);
    if (c.params[0] != 0x01)
      return Fault(c.offset,
                   name + At(c.offset) + " has parameter " + Hex(c.params[0]) + ", expected 0x01");
    break;
  case CommandKind::BandHeight:
    if (n != 1)
      return wrongLength(1);
    if (c.params[0] != 8 && c.params[0] != 16)
      return Fault(c.offset, "band height " + std::to_string(c.params[0]) + At(c.offset) +
                                 ", expected 8 or 16");
    break;
  case CommandKind::FeedMode:
    if (n != 2)
      return wrongLength(2);
    if (c.params[0] != 0x62)
      return Fault(c.offset, name + At(c.offset) + " has first parameter " + Hex(c.params[0]) +
                                 ", expected 0x62");
    break;
  case CommandKind::Skip:
    if (n != 2)
      return wrongLength(2);
    // The zero count is refused along with anything that needs the top bit, so a skip always moves
    // the page forward by at least one band.
    if (c.value() < 1 || c.value() > 0x7FFF)
      return Fault(c.offset, "skip count " + std::to_string(c.value()) + At(c.offset) +
                                 ", expected 1 to 32767");
    break;
  case CommandKind::ColorSet: {
    const std::string_view letters(reinterpret_cast<const char *>(c.params.data()), n);
    bool known = false;
    for (auto set : kColorSets)
      known = known || set == letters;
    if (!known) {
      std::string shown;
      // At most 16 bytes are quoted, with unprintable ones as hex, so a long or binary parameter
      // still gives a short, readable message.
      for (uint8_t b : c.params.first(n < 16 ? n : 16))
        shown += (b >= 0x20 && b < 0x7F) ? std::string(1, static_cast<char>(b)) : Hex(b);
      return Fault(c.offset, "unknown colour set \"" + shown + "\"" + At(c.offset));
    }
    break;
  }
  case CommandKind::BandBlock:
    break;
  }
  return std::nullopt;
}

} // namespace

std::string_view CommandName(CommandKind kind) {
  switch (kind) {
  case CommandKind::PageHeader:
    return "ESC ( I";
  case CommandKind::BandHeight:
    return "ESC ( J";
  case CommandKind::FeedMode:
    return "ESC ( r";
  case CommandKind::ColorSet:
    return "ESC ( L";
  case CommandKind::Skip:
    return "ESC ( e";
  case CommandKind::BandBlock:
    return "ESC ( F";
  }
  return "?";
}

// Yields -1 for kinds without a number and for parameters too short to hold one. The skip count
// has its high byte first, unlike the frame's length field: bytes 0x01 0x02 mean 258.
int Command::value() const {
  switch (kind) {
  case CommandKind::BandHeight:
    return params.empty() ? -1 : params[0];
  case CommandKind::FeedMode:
    return params.size() < 2 ? -1 : params[1];
  case CommandKind::Skip:
    return params.size() < 2 ? -1 : (params[0] << 8) | params[1];
  default:
    return -1;
  }
}

// Walks the stream frame by frame, and stops at the first frame that is malformed or that
// CheckParams rejects. The commands before it stay in the list, so a caller can still use them
// alongside the fault.
CommandList ParseCommands(std::span<const uint8_t> stream) {
  CommandList out;
  size_t pos = 0;
  while (pos < stream.size()) {
    const size_t left = stream.size() - pos;
    // A lone ESC as the last byte passes this test and is reported below as a truncated command.
    // When the ESC is right but the second byte is wrong, the fault points at that second byte.
    if (stream[pos] != kEsc || (left >= 2 && stream[pos + 1] != kParen)) {
      const uint8_t bad = stream[pos] != kEsc ? stream[pos] : stream[pos + 1];
      const size_t where = stream[pos] != kEsc ? pos : pos + 1;
      out.fault = Fault(where, "unexpected byte " + Hex(bad) + At(where) +
                                   " where a command (ESC ( ...) should start");
      return out;
    }
    // Must come before the letter and length are read: those lie at pos + 2 to pos + 4.
    if (left < kFrameBytes) {
      out.fault = Fault(pos, "truncated command" + At(pos) + ": " + std::to_string(left) +
                                 " bytes left, a command frame needs 5");
      return out;
    }
    const uint8_t letter = stream[pos + 2];
    const Letter *found = nullptr;
    for (const auto &l : kLetters)
      if (l.letter == letter)
        found = &l;
    if (found == nullptr) {
      out.fault = Fault(pos, "unknown command " + Hex(letter) + At(pos));
      return out;
    }
    // Low byte first: bytes 0x10 0x01 give 16 + 256 = 272. Two bytes limit the parameters to
    // 65535.
    const size_t length = size_t{stream[pos + 3]} | (size_t{stream[pos + 4]} << 8);
    const size_t body = left - kFrameBytes;
    // Compared with the bytes left rather than by adding length to pos, so a frame that claims too
    // much is caught before subspan is called.
    if (length > body) {
      const std::string what =
          found->kind == CommandKind::BandBlock ? " block" : std::string(" command");
      out.fault = Fault(pos, "truncated " + std::string(CommandName(found->kind)) + what + At(pos) +
                                 ": length " + std::to_string(length) + ", " +
                                 std::to_string(body) + " bytes left");
      return out;
    }
    // The parameters are a view, so the stream's bytes must outlive the command list.
    Command c{found->kind, pos, stream.subspan(pos + kFrameBytes, length)};
    if (auto f = CheckParams(c)) {
      out.fault = std::move(f);
      return out;
    }
    out.commands.push_back(c);
    pos += kFrameBytes + length;
  }
  return out;
}

// The result views the vector stored in the map, so it holds only while the page and that row stay
// unchanged.
std::span<const uint8_t> DecodedPage::Row(int plane, int64_t line) const {
  if (plane < 0 || static_cast<size_t>(plane) >= planes.size())
    return {};
  const auto &rows = planes[static_cast<size_t>(plane)].rows;
  auto it = rows.find(line);
  if (it == rows.end())
    return {};
  return it->second;
}

namespace {

// Walks the commands of a parsed stream page by page.
class PageBuilder {
public:
  // The layout, the output and the keepLine function are held by reference or pointer and must
  // outlive the builder. A null keepLine or an empty function both mean that no line is filtered
  // out.
  PageBuilder(const PlaneLayout &layout, DecodedStream &out, bool keepRows,
              const std::function<bool(int64_t)> *keepLine)
      : layout_(layout), out_(out), keepRows_(keepRows), keepLine_(keepLine) {}

  // False once a fault has been recorded.
  bool Take(const Command &c, const Command *previous) {
    const std::string name(CommandName(c.kind));
    if (c.kind == CommandKind::PageHeader)
      return StartPage(c);
    if (page_ == nullptr)
      return Stop(c.offset, name + At(c.offset) + " before any page header (ESC ( I)");
    const bool afterHeader = previous != nullptr && previous->kind == CommandKind::PageHeader;
    // CheckParams lets through heights of 8 or 16 alone, so 0 reliably means that the height has
    // not been set. This makes ESC ( J the first command after each page header, and Block can
    // count on a real height.
    if (page_->bandHeight == 0 && c.kind != CommandKind::BandHeight)
      return Stop(c.offset, "page header" + At(page_->offset) + " is not followed by ESC ( J");
    switch (c.kind) {
    case CommandKind::BandHeight:
      if (!afterHeader)
        return Stop(c.offset, name + At(c.offset) + " outside a page header");
      page_->bandHeight = c.value();
      return true;
    case CommandKind::FeedMode:
      // The feed mode has to follow the band height directly; after a colour set or a skip it is
      // refused.
      if (previous == nullptr || previous->kind != CommandKind::BandHeight ||
          page_->feedMode != -1 || !page_->blocks.empty() || page_->skippedBands != 0)
        return Stop(c.offset, name + At(c.offset) + " outside a page header");
      page_->feedMode = c.value();
      return true;
    case CommandKind::ColorSet:
      if (!page_->colorSet.empty())
        return Stop(c.offset, "second colour set" + At(c.offset) + " in one page");
      if (nextPlane_ != 0 || !page_->blocks.empty())
        return Stop(c.offset, "colour set" + At(c.offset) + " after the page's first band");
      return SetColors(c);
    case CommandKind::Skip:
      // Skips count whole bands. Inside a band, one would change bandCount between planes and put
      // the remaining planes' rows on other lines than the first ones.
      if (nextPlane_ != 0)
        return Stop(c.offset, "skip" + At(c.offset) + " inside a band, after " +
                                  std::to_string(nextPlane_) + " of " +
                                  std::to_string(page_->planeCount) + " band blocks");
      page_->bandCount += c.value();
      page_->skippedBands += c.value();
      return true;
    case CommandKind::BandBlock:
      // A colour set that was accepted has sized the planes to at least one, which Block needs
      // before it indexes them with nextPlane_.
      if (page_->colorSet.empty())
        return Stop(c.offset, "band block" + At(c.offset) + " before the page's colour set");
      return Block(c);
    case CommandKind::PageHeader:
      break;
    }
    return true;
  }

  // Runs both before a new page starts and at the end of the stream, since a page has no closing
  // command. With no page begun there is nothing to check and it succeeds.
  bool Finish(size_t end) {
    if (page_ != nullptr && nextPlane_ != 0)
      return Stop(end, "page" + At(page_->offset) + " ends inside a band, after " +
                           std::to_string(nextPlane_) + " of " + std::to_string(page_->planeCount) +
                           " band blocks");
    if (page_ != nullptr && page_->bandHeight == 0)
      return Stop(page_->offset, "page header" + At(page_->offset) + " is not followed by ESC ( J");
    return true;
  }

private:
  bool Stop(size_t offset, std::string message) {
    out_.fault = Fault(offset, std::move(message));
    return false;
  }

  bool StartPage(const Command &c) {
    if (!Finish(c.offset))
      return false;
    out_.pages.emplace_back();
    // Taken again for each page because emplace_back may move the earlier pages and leave the old
    // pointer dangling.
    page_ = &out_.pages.back();
    page_->offset = c.offset;
    nextPlane_ = 0;
    return true;
  }

  bool SetColors(const Command &c) {
    page_->colorSet.assign(reinterpret_cast<const char *>(c.params.data()), c.params.size());
    // A plane count in the layout wins over the colour set: with "CMYK" and a planeCount of 8,
    // eight blocks make one band; with 0, four do.
    int count =
        layout_.planeCount > 0 ? layout_.planeCount : static_cast<int>(page_->colorSet.size());
    if (count > kMaxPlanes)
      return Stop(c.offset, "plane count " + std::to_string(count) + " is more than 8");
    page_->planeCount = count;
    page_->planes.resize(static_cast<size_t>(count));
    return true;
  }

  // Planes beyond the end of planeTypes count as plain, so a short or empty list is fine.
  int PlaneType(int plane) const {
    const auto p = static_cast<size_t>(plane);
    return p < layout_.planeTypes.size() ? layout_.planeTypes[p] : 0;
  }

  // Decodes one plane's share of the current band. Rows are stored as they are read, so a fault
  // further into the block leaves the earlier ones in the plane, while the block itself is not
  // listed.
  bool Block(const Command &c) {
    const int height = page_->bandHeight;
    const int64_t band = page_->bandCount;
    BandBlockInfo info{c.offset, nextPlane_, band, 0, c.params.size()};
    auto &plane = page_->planes[static_cast<size_t>(nextPlane_)];
    const int type = PlaneType(nextPlane_);

    // Rows: coded bytes up to each 0x80; an empty block has none.
    std::span<const uint8_t> rest = c.params;
    int rows = 0;
    // Each pass takes off at least the terminator, so the loop ends even for a block made up of
    // 0x80 bytes.
    while (!rest.empty()) {
      auto row = PackBitsDecode(rest);
      if (!row)
        return Stop(c.offset, "band block" + At(c.offset) + ": row " + std::to_string(rows) +
                                  " ends in a truncated PackBits unit");
      // The decoder also returns normally when it runs out of input, so a missing terminator shows
      // up as everything being consumed.
      if (row->consumed >= rest.size())
        return Stop(c.offset, "band block" + At(c.offset) + ": row " + std::to_string(rows) +
                                  " has no 0x80 terminator");
      // A bare 0x80 is a blank row and leaves its line absent from the map. Rows past the band
      // height are not stored, but are still counted for the check after the loop.
      if (row->consumed > 0 && rows < height) {
        ++info.rowsUsed;
        const int64_t line = band * height + rows;
        if (const long bad =
                type == INKBAND_CODING_PLAIN ? -1 : FirstInvalidPackedByte(row->bytes, type);
            bad >= 0)
          return Stop(c.offset, "band block" + At(c.offset) + " (plane " +
                                    std::to_string(nextPlane_) + ", band " + std::to_string(band) +
                                    "): row " + std::to_string(rows) + " byte " +
                                    std::to_string(bad) + " is " +
                                    Hex(row->bytes[static_cast<size_t>(bad)]) + ", which no " +
                                    (type == INKBAND_CODING_FIVE_LEVEL ? "five" : "six") +
                                    "-level group codes to; is the plane packed that way?");
        // The packed bytes were checked above whether or not the line is kept, so filtering does
        // not hide a fault. Moving them out is fine because only row->consumed is read afterwards.
        if (keepRows_ && (!keepLine_ || !*keepLine_ || (*keepLine_)(line)))
          plane.rows[line] =
              type == INKBAND_CODING_PLAIN ? std::move(row->bytes) : UnpackLevels(row->bytes, type);
      }
      // The extra 1 steps over the 0x80 itself, which consumed leaves out.
      rest = rest.subspan(row->consumed + 1);
      ++rows;
    }
    // An empty block stands for a plane with no ink in this band; any other must hold exactly one
    // terminated row per line of the band.
    if (!c.params.empty() && rows != height)
      return Stop(c.offset, "band block" + At(c.offset) + " holds " + std::to_string(rows) +
                                " rows, band height is " + std::to_string(height));
    page_->blocks.push_back(info);
    // Blocks arrive in plane order. With four planes nextPlane_ goes 0, 1, 2, 3, and the fourth
    // block wraps it to 0 and completes the band, so 0 means "between bands" to the other checks.
    if (++nextPlane_ == page_->planeCount) {
      nextPlane_ = 0;
      ++page_->bandCount;
    }
    return true;
  }

  const PlaneLayout &layout_;
  DecodedStream &out_;
  DecodedPage *page_ = nullptr;
  int nextPlane_ = 0;
  bool keepRows_ = true;
  const std::function<bool(int64_t)> *keepLine_ = nullptr;
};

// Replays the parsed commands through the builder. A fault found there lies among commands ahead
// of the parser's own, so it is returned first. Finish runs only if the whole stream parsed;
// otherwise a cut stream would be reported as an unfinished band instead of by its real cause.
DecodedStream DecodeKeeping(std::span<const uint8_t> stream, const PlaneLayout &layout,
                            bool keepRows, const std::function<bool(int64_t)> *keepLine) {
  DecodedStream out;
  CommandList parsed = ParseCommands(stream);
  PageBuilder builder(layout, out, keepRows, keepLine);
  const Command *previous = nullptr;
  for (const auto &c : parsed.commands) {
    if (!builder.Take(c, previous))
      return out;
    // Points into parsed.commands, which must not change during the loop.
    previous = &c;
  }
  if (parsed.fault) {
    out.fault = std::move(parsed.fault);
    return out;
  }
  builder.Finish(stream.size());
  return out;
}

} // namespace

DecodedStream DecodeStream(std::span<const uint8_t> stream, const PlaneLayout &layout,
                           bool keepRows) {
  return DecodeKeeping(stream, layout, keepRows, nullptr);
}

DecodedPage DecodePageOf(std::span<const uint8_t> stream, const DecodedStream &outline,
                         size_t index, const PlaneLayout &layout,
                         const std::function<bool(int64_t)> &keepLine) {
  if (index >= outline.pages.size())
    return {};
  const size_t begin = std::min(outline.pages[index].offset, stream.size());
  size_t end = index + 1 < outline.pages.size() ? outline.pages[index + 1].offset : stream.size();
  // Stops at the outline's fault so that the bytes from there on are not decoded again. If the
  // fault sits at the page header itself, the range is empty and a default page comes back.
  if (outline.fault && outline.fault->offset < end)
    end = outline.fault->offset;
  end = std::max(begin, std::min(end, stream.size()));
  // The piece starts at the page's own header, so the builder needs nothing from earlier pages. A
  // fault met in this second decoding is not passed on; the outline is where callers find it.
  DecodedStream one = DecodeKeeping(stream.subspan(begin, end - begin), layout, true, &keepLine);
  if (one.pages.empty())
    return {};
  DecodedPage page = std::move(one.pages.front());
  // Decoding a piece gives offsets from its start: for a page that begins at 500, a block found at
  // 20 becomes 520 in the stream.
  page.offset += begin;
  for (BandBlockInfo &b : page.blocks)
    b.offset += begin;
  return page;
}

std::string Describe(const std::optional<StreamFault> &fault) {
  return fault ? fault->message : std::string("ok");
}

} // namespace inkband::stream

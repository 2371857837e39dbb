// Counting a stream's dots by plane and level.
#include "stream/ink_count.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "stream/decode.h"

namespace inkband::stream {

namespace {

// Counts how many dots of each level every plane of a page prints, and turns those counts into
// coverage or ink volume. There are two ways in: CountInk takes a page whose rows are already
// decoded, while InkCounter reads the raw command stream in pieces of any size. Both first tally
// how often each byte value occurs, then multiply by a table of the pixel levels in that byte.
// InkCounter carries page, band and plane position from command to command, so a page start, band
// height and colour set must come before band data. Its first fault ends the reading.
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kParen = 0x28;
constexpr size_t kFrameBytes = 5;
constexpr uint8_t kRowTerminator = 0x80;

using ByteLevels = std::array<std::array<uint8_t, kMaxInkLevels>, 256>;

// The pixels of each level in one byte of a decoded row: plain bytes hold
// 8 / bitsPerPixel pixels; a packed byte gives three 4-bit pixels (the
// unpacking works byte by byte, so a byte's pixels do not depend on its
// neighbour).
ByteLevels LevelsOfBytes(int coding, int bitsPerPixel) {
  // Entry [b][l] is the number of pixels of level l in byte b. With plain 4-bit pixels, 0x25
  // counts one pixel at level 2 and one at level 5.
  ByteLevels table{};
  for (int b = 0; b < 256; ++b) {
    auto &count = table[static_cast<size_t>(b)];
    if (coding == INKBAND_CODING_FIVE_LEVEL || coding == INKBAND_CODING_SIX_LEVEL) {
      uint8_t px[3];
      (coding == INKBAND_CODING_FIVE_LEVEL ? UnpackFiveLevelGroup
                                           : UnpackSixLevelGroup)(static_cast<uint8_t>(b), 0, px);
      // Only the three pixels that come from the first packed byte are counted; the rest of the
      // group belongs to the zero passed as second byte.
      ++count[px[0] >> 4];
      ++count[px[0] & 15];
      ++count[px[1] >> 4];
      continue;
    }
    // Any other depth is read as 1 bit, which also keeps the step of the loop below from being
    // zero. Values too large for the table, possible at 8 bits, are counted in its highest level.
    const int bits = bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8 ? bitsPerPixel : 1;
    for (int shift = 8 - bits; shift >= 0; shift -= bits)
      ++count[std::min((b >> shift) & ((1 << bits) - 1), kMaxInkLevels - 1)];
  }
  return table;
}

// Planes beyond the layout keep the default ink and level count of PlaneInk, so planeCount may
// exceed the layout.
PageInk BlankPage(const InkLayout &layout, int planeCount) {
  PageInk page;
  for (int p = 0; p < planeCount; ++p) {
    PlaneInk plane;
    if (static_cast<size_t>(p) < layout.planes.size()) {
      plane.ink = layout.planes[static_cast<size_t>(p)].ink;
      plane.levelCount = layout.planes[static_cast<size_t>(p)].levelCount;
    }
    page.planes.push_back(plane);
  }
  return page;
}

// 'text', built by appending: GCC 12 warns of a false overlap (-Wrestrict) in
// "'" + std::string(...).
std::string Quoted(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  s.push_back('\'');
  s.append(text);
  s.push_back('\'');
  return s;
}

} // namespace

InkLayout InkLayoutOf(const InkbandJobConfig &config) {
  InkLayout layout;
  layout.bitsPerPixel = config.bitsPerPixel;
  // Both bounds matter: planeCount is the caller's figure, and the second test keeps the index
  // within the array's maximum.
  for (int p = 0; p < config.planeCount && p < INKBAND_CONFIG_MAX_PLANES; ++p)
    layout.planes.push_back(
        {config.planes[p].ink, config.planes[p].levelCount, config.planes[p].coding});
  return layout;
}

// Weighs each dot by its level's share of the top level. With six levels the top is 5, so ten dots
// at level 3 count as six full dots. Levels above the top count as full, and a level count of 0 or
// 1 gives a top of 1, so nothing is divided by zero.
double PlaneInk::FullDots() const {
  const int top = std::max(levelCount - 1, 1);
  double sum = 0;
  for (int l = 1; l < kMaxInkLevels; ++l)
    sum += static_cast<double>(dots[static_cast<size_t>(l)]) * std::min(l, top) / top;
  return sum;
}

// Level 0 is left out because it prints nothing; the other levels count alike, whatever their
// size.
uint64_t PlaneInk::DotCount() const {
  uint64_t n = 0;
  for (int l = 1; l < kMaxInkLevels; ++l)
    n += dots[static_cast<size_t>(l)];
  return n;
}

// Grows total to the larger plane count and never shrinks it. Ink and level count are overwritten
// by those of the page added last, while dots accumulate; width and height are not touched.
void AddInk(const PageInk &page, PageInk *total) {
  if (total->planes.size() < page.planes.size())
    total->planes.resize(page.planes.size());
  for (size_t p = 0; p < page.planes.size(); ++p) {
    PlaneInk &t = total->planes[p];
    t.ink = page.planes[p].ink;
    t.levelCount = page.planes[p].levelCount;
    for (size_t l = 0; l < t.dots.size(); ++l)
      t.dots[l] += page.planes[p].dots[l];
  }
}

double CoverageOf(const PlaneInk &plane, uint64_t pixels) {
  return pixels == 0 ? 0.0 : plane.FullDots() / static_cast<double>(pixels);
}

// The range test comes first because levelCount is then used as an index.
bool DropVolumes::Configured(int levelCount) const {
  return levelCount >= 2 && levelCount <= kMaxInkLevels &&
         !picolitres[static_cast<size_t>(levelCount)].empty();
}

bool DropVolumes::Any() const {
  return std::any_of(picolitres.begin(), picolitres.end(),
                     [](const std::vector<double> &v) { return !v.empty(); });
}

// Fills a local result and moves it to volumes only at the end, so a failed parse leaves the
// caller's volumes as they were; error is written only on failure. For example, "2:4/3:2,5" gives
// one volume for two-level planes and two for three-level planes.
bool ParseDropVolumes(std::string_view text, DropVolumes *volumes, std::string *error) {
  DropVolumes out;
  const auto fail = [&](const std::string &why) {
    *error = "drop volumes " + Quoted(text.substr(0, 80)) + ": " + why +
             " (LEVELS:PL,PL,.../LEVELS:...: for planes of LEVELS levels, 2 to 16, the "
             "picolitres of each level from 1 to the top)";
    return false;
  };
  if (text.empty())
    return fail("nothing given");
  size_t at = 0;
  // The last entry ends at text.size(), which sets at one past it and ends the loop. After a
  // trailing slash, at equals text.size(), so one more, empty entry is read and refused for its
  // missing colon.
  while (at <= text.size()) {
    const size_t end = std::min(text.find('/', at), text.size());
    const std::string_view entry = text.substr(at, end - at);
    const size_t colon = entry.find(':');
    int levels = 0;
    if (colon == std::string_view::npos)
      return fail(Quoted(entry) + " has no colon after its level count");
    const auto [ptr, ec] = std::from_chars(entry.data(), entry.data() + colon, levels);
    // The end pointer must reach the colon, or a count such as "6x" would pass as 6.
    if (ec != std::errc{} || ptr != entry.data() + colon || levels < 2 || levels > kMaxInkLevels)
      return fail(Quoted(entry.substr(0, colon)) + " is not a level count from 2 to 16");
    auto &list = out.picolitres[static_cast<size_t>(levels)];
    if (!list.empty())
      return fail(std::to_string(levels) + " levels given twice");
    std::string_view rest = entry.substr(colon + 1);
    while (true) {
      const size_t comma = std::min(rest.find(','), rest.size());
      const std::string number(rest.substr(0, comma));
      double v = 0;
      const auto [vptr, vec] = std::from_chars(number.data(), number.data() + number.size(), v);
      // from_chars also accepts "inf" and "nan", hence the finite test. An empty number comes from
      // two commas in a row, a trailing comma or nothing after the colon.
      if (number.empty() || vec != std::errc{} || vptr != number.data() + number.size() ||
          !std::isfinite(v) || v < 0 || v > 1000)
        return fail(Quoted(number) + " is not a volume from 0 to 1000 picolitres");
      list.push_back(v);
      if (comma == rest.size())
        break;
      rest.remove_prefix(comma + 1);
    }
    // Level 0 needs no volume, so six levels take five.
    if (list.size() != static_cast<size_t>(levels - 1))
      return fail(std::to_string(levels) + " levels need " + std::to_string(levels - 1) +
                  " volumes, not " + std::to_string(list.size()));
    at = end + 1;
  }
  *volumes = std::move(out);
  return true;
}

// Returns nullopt when no volumes were given for the plane's level count, which keeps an unknown
// volume apart from a true zero.
std::optional<double> MillilitresOf(const PlaneInk &plane, const DropVolumes &volumes) {
  if (!volumes.Configured(plane.levelCount))
    return std::nullopt;
  const auto &pl = volumes.picolitres[static_cast<size_t>(plane.levelCount)];
  double sum = 0;
  // Level l uses list entry l - 1. With six levels, levels 1 to 5 use entries 0 to 4, and any
  // higher level is charged as level 5.
  for (int l = 1; l < kMaxInkLevels; ++l)
    sum += static_cast<double>(plane.dots[static_cast<size_t>(l)]) *
           pl[static_cast<size_t>(std::min(l, plane.levelCount - 1) - 1)];
  return sum * 1e-9; // picolitres to millilitres
}

PageInk CountInk(const DecodedPage &page, const InkLayout &layout) {
  // Without a layout, the page itself supplies the number of planes and, from its colour set,
  // their inks.
  PageInk out = BlankPage(layout, layout.planes.empty() ? page.planeCount
                                                        : static_cast<int>(layout.planes.size()));
  if (layout.planes.empty())
    for (size_t p = 0; p < out.planes.size() && p < page.colorSet.size(); ++p)
      out.planes[p].ink = page.colorSet[p];
  // The rows are already unpacked, so the plain table serves whatever coding the layout names.
  const ByteLevels levels = LevelsOfBytes(INKBAND_CODING_PLAIN, layout.bitsPerPixel);
  const int bits = std::max(layout.bitsPerPixel, 1);
  for (size_t p = 0; p < page.planes.size() && p < out.planes.size(); ++p) {
    std::array<uint64_t, 256> bytes{};
    for (const auto &[line, row] : page.planes[p].rows) {
      for (const uint8_t b : row)
        ++bytes[b];
      out.width = std::max<int64_t>(out.width, static_cast<int64_t>(row.size()) * 8 / bits);
      out.height = std::max<int64_t>(out.height, line + 1);
    }
    // Byte 0 holds only level 0 pixels here, so it can be skipped.
    for (size_t b = 1; b < 256; ++b)
      if (bytes[b] != 0)
        for (size_t l = 1; l < kMaxInkLevels; ++l)
          out.planes[p].dots[l] += bytes[b] * levels[b][l];
  }
  return out;
}

InkCounter::InkCounter(InkLayout layout) : layout_(std::move(layout)) {
  // Slot 0 plain (and every plane past the layout), 1 five-level, 2 six-level.
  levels_.push_back(LevelsOfBytes(INKBAND_CODING_PLAIN, layout_.bitsPerPixel));
  // Block indexes levels_ by the coding value itself, so the order of these pushes must match the
  // coding constants.
  levels_.push_back(LevelsOfBytes(INKBAND_CODING_FIVE_LEVEL, 4));
  levels_.push_back(LevelsOfBytes(INKBAND_CODING_SIX_LEVEL, 4));
}

// Keeps the first fault only; later ones would merely follow from it.
void InkCounter::Stop(size_t offset, std::string message) {
  if (!fault_)
    fault_ = StreamFault{offset, std::move(message)};
  pending_.clear(); // nothing more is read
}

// A command may be split anywhere between calls. Whole commands are taken straight from bytes, and
// an incomplete tail waits in pending_ for the next call. fed_ advances even after a fault.
void InkCounter::Feed(std::span<const uint8_t> bytes) {
  const size_t base = fed_;
  fed_ += bytes.size();
  if (fault_)
    return;
  size_t at = 0;
  // A command that an earlier piece began is completed first.
  if (!pending_.empty()) {
    // Must be computed before pending_ grows: with 1000 bytes fed earlier and 3 of them pending,
    // the command began at offset 997.
    const size_t start = base - pending_.size();
    if (pending_.size() < kFrameBytes) {
      const size_t take = std::min(kFrameBytes - pending_.size(), bytes.size());
      pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
      at = take;
      // The frame's second byte is checked as soon as it is here, as it is
      // in a piece that holds it whole.
      if (pending_.size() >= 2 && pending_[1] != kParen)
        return Stop(start, "no command starts at offset " + std::to_string(start));
      if (pending_.size() < kFrameBytes)
        return;
    }
    // The parameter length is little-endian: 0x34 0x12 means 0x1234, or 4660 bytes, and 4665 with
    // the frame.
    const size_t whole = kFrameBytes + (size_t{pending_[3]} | size_t{pending_[4]} << 8);
    const size_t take = std::min(whole - pending_.size(), bytes.size() - at);
    pending_.insert(pending_.end(), bytes.begin() + static_cast<long>(at),
                    bytes.begin() + static_cast<long>(at + take));
    at += take;
    if (pending_.size() < whole)
      return;
    std::vector<uint8_t> command;
    // The swap empties pending_ for the next command and keeps these bytes alive in a local, since
    // Stop clears pending_ while Take may still be reading the span.
    command.swap(pending_);
    Take(command, start);
    if (fault_)
      return;
  }
  while (at < bytes.size() && !fault_) {
    const size_t left = bytes.size() - at;
    // 0 marks a frame that is not yet complete; a real command is at least kFrameBytes long.
    const size_t whole =
        left < kFrameBytes ? 0 : kFrameBytes + (size_t{bytes[at + 3]} | size_t{bytes[at + 4]} << 8);
    // The frame's first bytes are checked as soon as they are here.
    if (bytes[at] != kEsc || (left >= 2 && bytes[at + 1] != kParen)) {
      Stop(base + at, "no command starts at offset " + std::to_string(base + at));
      return;
    }
    if (whole == 0 || whole > left) {
      pending_.assign(bytes.begin() + static_cast<long>(at), bytes.end());
      return;
    }
    Take(bytes.subspan(at, whole), base + at);
    at += whole;
  }
}

void InkCounter::Take(std::span<const uint8_t> command, size_t offset) {
  if (command[0] != kEsc || command[1] != kParen)
    return Stop(offset, "no command starts at offset " + std::to_string(offset));
  const std::span<const uint8_t> params = command.subspan(kFrameBytes);
  switch (command[2]) {
  case 0x49: // ESC ( I: a page begins
    // Everything set by earlier commands is reset below, so each page must give its own band
    // height and colour set before its first block.
    pages_.push_back(BlankPage(layout_, static_cast<int>(layout_.planes.size())));
    bandHeight_ = 0;
    planeCount_ = 0;
    nextPlane_ = 0;
    band_ = 0;
    return;
  case 0x4A: // ESC ( J
    if (params.size() != 1 || (params[0] != 8 && params[0] != 16))
      return Stop(offset, "band height command at offset " + std::to_string(offset) +
                              " gives no band height of 8 or 16");
    bandHeight_ = params[0];
    return;
  case 0x4C: { // ESC ( L
    if (pages_.empty())
      return Stop(offset, "colour set at offset " + std::to_string(offset) + " before any page");
    // A given layout decides the plane count, and the command's parameters then supply neither
    // count nor inks.
    const int count = layout_.planes.empty() ? static_cast<int>(params.size())
                                             : static_cast<int>(layout_.planes.size());
    if (count < 1 || count > INKBAND_CONFIG_MAX_PLANES)
      return Stop(offset, "colour set at offset " + std::to_string(offset) + " names " +
                              std::to_string(params.size()) + " planes");
    planeCount_ = count;
    const std::vector<PlaneInk> planes = BlankPage(layout_, count).planes;
    // Replaces the page's planes with fresh ones, so the colour set has to come before the blocks
    // whose dots it should hold.
    pages_.back().planes = planes;
    if (layout_.planes.empty())
      for (size_t p = 0; p < params.size(); ++p)
        pages_.back().planes[p].ink = static_cast<char>(params[p]);
    return;
  }
  case 0x65: // ESC ( e: blank bands
    // A skip is accepted only between bands, when no plane of the current band has been read. Its
    // count is big-endian, unlike the frame length: 0x01 0x02 skips 258 bands.
    if (params.size() != 2 || nextPlane_ != 0)
      return Stop(offset, "skip at offset " + std::to_string(offset) + " cannot be read");
    band_ += params[0] << 8 | params[1];
    return;
  case 0x46: // ESC ( F
    return Block(params, offset);
  case 0x72: // ESC ( r
    return;
  default:
    return Stop(offset, "unknown command at offset " + std::to_string(offset));
  }
}

// Reads one plane of the current band. Blocks carry no plane number here: the plane follows from
// their order, so even an empty block must be counted.
void InkCounter::Block(std::span<const uint8_t> params, size_t offset) {
  if (pages_.empty() || bandHeight_ == 0 || planeCount_ == 0)
    return Stop(offset, "band block at offset " + std::to_string(offset) +
                            " before its page's header and colour set");
  const int plane = nextPlane_;
  const int coding = static_cast<size_t>(plane) < layout_.planes.size()
                         ? layout_.planes[static_cast<size_t>(plane)].coding
                         : INKBAND_CODING_PLAIN;
  const bool packed = coding == INKBAND_CODING_FIVE_LEVEL || coding == INKBAND_CODING_SIX_LEVEL;
  const int bits = std::max(layout_.bitsPerPixel, 1);
  PageInk &page = pages_.back();

  // Tallied locally and added to the page only once the whole block has been read, so a block that
  // faults adds no dots.
  std::array<uint64_t, 256> bytes{};
  size_t i = 0;
  int rows = 0;
  while (i < params.size()) {
    // One row: PackBits units up to the terminator.
    uint64_t length = 0;
    while (true) {
      if (i >= params.size())
        return Stop(offset, "band block at offset " + std::to_string(offset) + ": row " +
                                std::to_string(rows) + " has no 0x80 terminator");
      const uint8_t n = params[i];
      if (n == kRowTerminator)
        break;
      if (n < 0x80) {
        // A count byte below 0x80 is followed by n + 1 literal bytes: 0x02 means three.
        const size_t run = size_t{n} + 1;
        if (params.size() - i - 1 < run)
          return Stop(offset, "band block at offset " + std::to_string(offset) +
                                  ": a PackBits unit is cut short");
        for (size_t k = i + 1; k <= i + run; ++k)
          ++bytes[params[k]];
        length += run;
        i += 1 + run;
      } else {
        if (i + 1 >= params.size())
          return Stop(offset, "band block at offset " + std::to_string(offset) +
                                  ": a PackBits unit is cut short");
        // A count byte above 0x80 repeats the next byte 257 - n times: 0xFE means three.
        bytes[params[i + 1]] += 257u - n;
        length += 257u - n;
        i += 2;
      }
    }
    ++i; // the terminator
    // Empty rows do not extend the page, and rows past the band height are only counted, for the
    // check after the loop.
    if (length > 0 && rows < bandHeight_) {
      // Two packed bytes stand for three source bytes, and an odd last byte counts as a full
      // group. Five packed bytes give 9 source bytes, which is 18 pixels at 4 bits.
      const uint64_t rowBytes = packed ? (length + 1) / 2 * 3 : length;
      page.width =
          std::max(page.width, static_cast<int64_t>(rowBytes * 8 / static_cast<uint64_t>(bits)));
      // With a band height of 8, row 3 of band 2 makes the page at least 2 * 8 + 3 + 1 = 20 lines
      // high.
      page.height = std::max(page.height, band_ * bandHeight_ + rows + 1);
    }
    ++rows;
  }
  // An empty block is allowed and means no dots for this plane in this band; any other must hold
  // exactly one row per line of the band.
  if (!params.empty() && rows != bandHeight_)
    return Stop(offset, "band block at offset " + std::to_string(offset) + " holds " +
                            std::to_string(rows) + " rows, band height is " +
                            std::to_string(bandHeight_));
  const ByteLevels &levels = levels_[packed ? static_cast<size_t>(coding) : 0];
  PlaneInk &ink = page.planes[static_cast<size_t>(plane)];
  for (size_t b = 1; b < 256; ++b)
    if (bytes[b] != 0)
      for (size_t l = 1; l < kMaxInkLevels; ++l)
        ink.dots[l] += bytes[b] * levels[b][l];
  // The band number moves on only after its last plane, so all planes of a band share the same
  // lines.
  if (++nextPlane_ == planeCount_) {
    nextPlane_ = 0;
    ++band_;
  }
}

} // namespace inkband::stream

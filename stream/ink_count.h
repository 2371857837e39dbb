// How much ink a command stream lays down: the dots of every level of every
// plane, per page, as the decoder reads them, and what they come to.
//
// Share of a full-coverage page: for each plane, the sum over its dots of the
// level's relative amount (level / (levelCount - 1): the top level is 1, a
// level past the top counts as 1) divided by the page's pixel count. A page
// of the plane's top level everywhere is 100%; two planes are never added.
//
// Millilitres: the sum over the dots of the picolitres a dot of that level
// lays down, when the drop volumes of the plane's level count are
// configured (DropVolumes). They are an estimate of the user's: the stream
// says nothing of drop sizes, and by default none is configured.
//
// Two ways to count, with the same result: CountInk on a page DecodeStream
// has decoded, or an InkCounter fed the stream's bytes as they are produced
// (any pieces, in order), which holds no page and no row: the CUPS filter
// and the printer application count as they send.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inkband/inkband_config.h"
#include "stream/stream_parser.h"

namespace inkband::stream {

// Pixels have at most 4 bits: levels 0 to 15.
inline constexpr int kMaxInkLevels = 16;

// What counting needs of a job's planes.
struct InkPlane {
  char ink = 'K';                    // C M Y K c m R G, '-' for none
  int levelCount = 2;                // levels 0 .. levelCount - 1
  int coding = INKBAND_CODING_PLAIN; // InkbandPlaneCoding
};
struct InkLayout {
  int bitsPerPixel = 1; // shared by every plane
  std::vector<InkPlane> planes;
};
// The planes of a configuration of the contract (InkbandConfigOf).
[[nodiscard]] InkLayout InkLayoutOf(const InkbandJobConfig &config);

struct PlaneInk {
  char ink = 'K';
  int levelCount = 2;
  // Pixels of each level (dots[0], the pixels without ink, is not counted).
  std::array<uint64_t, kMaxInkLevels> dots{};

  // Dots of full ink the plane's dots come to: sum of dots[l] * l / top.
  [[nodiscard]] double FullDots() const;
  [[nodiscard]] uint64_t DotCount() const; // dots of any level above 0
};

struct PageInk {
  std::vector<PlaneInk> planes; // the job's planes, in plane order
  // The smallest page that holds every row of the page (as the decoder
  // reads them): the widest row in pixels, the last line with a row plus 1.
  int64_t width = 0;
  int64_t height = 0;
};

// Sums of several pages (PageInk::width and height stay 0).
void AddInk(const PageInk &page, PageInk *total);

// Share of a full-coverage page of `pixels` pixels, 0 to 1 (more only when a
// plane has levels past its top); 0 for a page of no pixels.
[[nodiscard]] double CoverageOf(const PlaneInk &plane, uint64_t pixels);

// Picolitres of one dot of each level, for planes of each level count.
struct DropVolumes {
  // picolitres[n] lists levels 1 .. n - 1 of planes with n levels; an empty
  // list: not configured.
  std::array<std::vector<double>, kMaxInkLevels + 1> picolitres{};
  [[nodiscard]] bool Configured(int levelCount) const;
  [[nodiscard]] bool Any() const;
};

// "6:1.5,3,4.5,6,7.5/2:10": for each level count (2 to 16) after its colon,
// the picolitres of levels 1 to top, in order, separated by commas; entries
// separated by '/'. Each volume is a number from 0 to 1000. False with
// *error saying what is wrong.
[[nodiscard]] bool ParseDropVolumes(std::string_view text, DropVolumes *volumes,
                                    std::string *error);

// Millilitres of ink the plane's dots come to, or nullopt when the drop
// volumes of its level count are not configured.
[[nodiscard]] std::optional<double> MillilitresOf(const PlaneInk &plane,
                                                  const DropVolumes &volumes);

// The ink of a decoded page (rows as DecodeStream keeps them: packed planes
// already unpacked to 4-bit pixels), decoded for the same planes. An empty
// layout counts the colour set's planes as plain two-level ones.
[[nodiscard]] PageInk CountInk(const DecodedPage &page, const InkLayout &layout);

// Counts a stream fed in pieces, for the planes of layout (an empty one: as
// CountInk's). It reads what DecodeStream reads (pages,
// bands, band blocks, PackBits rows) without checking what it need not;
// after the first thing it cannot read it stops counting and says why.
// Memory: one command at most (a band block is at most 64 KB), whatever the
// pieces; time: linear in the bytes fed.
class InkCounter {
public:
  explicit InkCounter(InkLayout layout);

  void Feed(std::span<const uint8_t> bytes);

  // Every page begun so far; the last one grows while bytes of it come.
  [[nodiscard]] const std::vector<PageInk> &Pages() const { return pages_; }
  // Why counting stopped, or nullopt. A stream that ends inside a command
  // is not a fault here (more may come); Pending() tells (0 once stopped).
  [[nodiscard]] const std::optional<StreamFault> &Fault() const { return fault_; }
  [[nodiscard]] size_t Pending() const { return pending_.size(); }

private:
  void Take(std::span<const uint8_t> command, size_t offset);
  void Block(std::span<const uint8_t> params, size_t offset);
  void Stop(size_t offset, std::string message);

  InkLayout layout_;
  // levels_[coding slot][byte value]: the pixels of each level one decoded
  // byte holds (up to 8 pixels at 1 bit).
  std::vector<std::array<std::array<uint8_t, kMaxInkLevels>, 256>> levels_;
  std::vector<PageInk> pages_;
  std::optional<StreamFault> fault_;
  std::vector<uint8_t> pending_; // a command cut by the end of a piece
  size_t fed_ = 0;               // bytes fed before the current piece
  int bandHeight_ = 0;
  int planeCount_ = 0; // of the current page; 0 before its colour set
  int nextPlane_ = 0;
  int64_t band_ = 0;
};

} // namespace inkband::stream

// Joining the streams of a page's segments into the page's stream.
//
// The module takes a page one line at a time, so one instance codes a page
// on one core. A page can instead be cut into segments of whole bands, each
// fed to an instance of its own as a page of its own, lines keeping their
// page numbers. Each segment's stream then starts with the page header, and
// its first band with ink carries a skip counted from the top of the page and
// the colour set. Joined in page order, the segments give the bytes of one
// instance fed every line: one header, each skip counted from the band with
// ink before it, one colour set before the page's first band with ink.
//
// Only the commands' framing is read (ESC ( letter, length low byte first);
// band blocks are passed on as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/job_driver.h"

namespace inkband::host {

// One page's joining so far; a fresh PageJoin for every page.
struct PageJoin {
  int planeCount = 0;     // band blocks per band: the job's planes
  bool headerOut = false; // the page header has been passed on
  bool inkOut = false;    // a band with ink (and the colour set) has
  int64_t nextBand = 0;   // the band after the last one with ink passed on
};

// Passes one segment's stream on to sink, joined to the segments before it.
// Segments must come in page order and cover whole bands. False with *error
// set when the stream is not what an instance writes for a page, or when the
// sink refuses bytes.
[[nodiscard]] bool JoinSegment(PageJoin &join, std::span<const uint8_t> segment,
                               const ChunkSink &sink, std::string *error);

} // namespace inkband::host

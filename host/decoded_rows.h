// A decoded page's lines in the engine's packed form, for the hosts that
// draw or code again what a stream holds.
#pragma once

#include <cstdint>
#include <span>

#include "stream/stream_parser.h"

namespace inkband::host {

// A plane's decoded line as a packed row of width pixels at out (stride
// RowStride(width, bitsPerPixel)), cut or padded with zeros; false, with out
// untouched, when the line has no row.
[[nodiscard]] bool DecodedRow(const stream::DecodedPage &page, int plane, int64_t line, int width,
                              int bitsPerPixel, uint8_t *out);

// Every plane's row of one line: rows[p] points at plane p's packed row in
// buffer (RowStride(width, bitsPerPixel) bytes a plane, in plane order), or
// is null where plane p has no row on that line (no ink).
void DecodedLine(const stream::DecodedPage &page, int64_t line, int width, int bitsPerPixel,
                 std::span<uint8_t> buffer, std::span<const uint8_t *> rows);

} // namespace inkband::host

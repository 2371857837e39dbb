// Rasters damaged after their first page, for the stream checkers'
// make-raster and make-pwg: what a broken client or a cut transfer sends.
#pragma once

#include <sys/types.h>

#include <string>

namespace inkband::test {

// Damages the raster file fd (written, not yet closed) whose second page
// header begins at byte `secondPage`:
//   header   the header's size and depth words overwritten (bits per colour
//            0xABABABAB): libcups refuses the header, the page data follows
//   garbage  everything after the first page replaced by 5000 seeded bytes
//   cut      the file ends 100 bytes into the second header
//   space    the second header's colour space word 0x00000064 (PWG) or
//            0x64000000 (this machine's order): a number of no colour
//            space, which libcups lets through when the header names its
//            colour count
// False with *error set for another kind or a failed write.
[[nodiscard]] bool DamageAfterFirstPage(int fd, off_t secondPage, const std::string &kind,
                                        unsigned seed, std::string *error);

} // namespace inkband::test

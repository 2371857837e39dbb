/*
 * Damages an already written raster in place, leaving the bytes before the second page's header as
 * they were. Each kind is a positioned write, a truncation or both, so the descriptor's own file
 * offset does not move. A failed call or an unknown kind gives false with the error text set.
 */
#include "support/raster_damage.h"

#include <unistd.h>

#include <random>
#include <vector>

namespace inkband::test {
namespace {

// cupsWidth through cupsColorSpace and beyond, in a v2/v3/PWG page header.
constexpr off_t kSizeWordsFrom = 256;
constexpr off_t kSizeWordsTo = 420;
constexpr size_t kGarbageBytes = 5000;
constexpr off_t kCutInto = 100;
constexpr off_t kColorSpaceWord = 400;

// A short write counts as a failure too, since pwrite may store fewer bytes than asked.
bool Write(int fd, const std::vector<unsigned char> &bytes, off_t at, std::string *error) {
  if (pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) {
    *error = "cannot write the damage";
    return false;
  }
  return true;
}

} // namespace

bool DamageAfterFirstPage(int fd, off_t secondPage, const std::string &kind, unsigned seed,
                          std::string *error) {
  if (kind == "header")
    return Write(fd, std::vector<unsigned char>(kSizeWordsTo - kSizeWordsFrom, 0xAB),
                 secondPage + kSizeWordsFrom, error);
  if (kind == "garbage") {
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(kGarbageBytes);
    for (unsigned char &b : bytes)
      b = static_cast<unsigned char>(rng());
    // Cutting first drops the old tail; otherwise a longer second page would show through after
    // the 5000 bytes.
    if (ftruncate(fd, secondPage) != 0) {
      *error = "cannot cut the raster";
      return false;
    }
    return Write(fd, bytes, secondPage, error);
  }
  if (kind == "cut") {
    if (ftruncate(fd, secondPage + kCutInto) != 0) {
      *error = "cannot cut the raster";
      return false;
    }
    return true;
  }
  if (kind == "space")
    return Write(fd, {0, 0, 0, 100}, secondPage + kColorSpaceWord, error);
  *error = "--damage takes header, garbage, cut or space";
  return false;
}

} // namespace inkband::test

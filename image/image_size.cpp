// The size check every image reader makes before it allocates a row.
#include <algorithm>

#include "image/image_read.h"

namespace inkband::image {

// Accepts a size only if both sides are at least 1 and within the limits; the sides come as long
// long, so a large header value is compared before the caller narrows it to int.
bool CheckImageSize(const std::string &path, const char *format, long long width, long long height,
                    int maxWidth, int maxHeight, std::string *error) {
  // A caller's limit can only tighten kMaxImageSide: asking for 100000 still gives 65535, so 65535
  // passes and 65536 is refused.
  const long long wideLimit = std::min(maxWidth, kMaxImageSide);
  const long long tallLimit = std::min(maxHeight, kMaxImageSide);
  if (width <= 0 || height <= 0) {
    *error = path + ": " + format + " of " + std::to_string(width) + "x" + std::to_string(height) +
             " pixels has no pixels";
    return false;
  }
  if (width > wideLimit) {
    *error = path + ": " + std::to_string(width) + " pixels wide; this job's planes take lines " +
             "of at most " + std::to_string(wideLimit) + " pixels";
    return false;
  }
  if (height > tallLimit) {
    *error = path + ": " + std::to_string(height) + " lines high; a page takes at most " +
             std::to_string(tallLimit) + " lines";
    return false;
  }
  return true;
}

} // namespace inkband::image

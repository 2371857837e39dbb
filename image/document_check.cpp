// The signatures each format opens with.
#include "image/document_check.h"

#include <algorithm>
#include <cstring>

namespace inkband::image {
namespace {

bool StartsWith(std::span<const uint8_t> head, const char *signature, size_t length) {
  return head.size() >= length && std::memcmp(head.data(), signature, length) == 0;
}

// Bytes a text file holds: printable ASCII, white space and well-formed
// UTF-8 (a sequence cut by the end of the head counts), no control codes.
bool LooksLikeText(std::span<const uint8_t> head) {
  for (size_t i = 0; i < head.size();) {
    const uint8_t b = head[i];
    if (b < 0x80) {
      if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F)
        return false;
      ++i;
      continue;
    }
    const size_t more = b >= 0xC2 && b <= 0xDF   ? 1
                        : b >= 0xE0 && b <= 0xEF ? 2
                        : b >= 0xF0 && b <= 0xF4 ? 3
                                                 : 0;
    if (more == 0)
      return false;
    for (size_t k = 1; k <= more && i + k < head.size(); ++k)
      if ((head[i + k] & 0xC0) != 0x80)
        return false;
    i += 1 + more;
  }
  return true;
}

} // namespace

DocumentKind CheckDocument(std::span<const uint8_t> head) {
  if (StartsWith(head, "%PDF-", 5))
    return DocumentKind::Pdf;
  // Plain PostScript, and the binary header of DOS EPS files.
  if (StartsWith(head, "%!", 2) || StartsWith(head, "\xC5\xD0\xD3\xC6", 4))
    return DocumentKind::PostScript;
  if (StartsWith(head, "\x89PNG\r\n\x1a\n", 8))
    return DocumentKind::Png;
  // Start of image, then the next marker's first byte.
  if (StartsWith(head, "\xFF\xD8\xFF", 3))
    return DocumentKind::Jpeg;
  // The sync word, then the first page header's PwgRaster class.
  if (StartsWith(head, "RaS2PwgRaster", 14))
    return DocumentKind::PwgRaster;
  if (StartsWith(head, "UNIRAST", 8))
    return DocumentKind::AppleRaster;
  return DocumentKind::Unknown;
}

std::string DescribeDocument(DocumentKind kind, std::span<const uint8_t> head) {
  switch (kind) {
  case DocumentKind::Pdf:
    return "a PDF document";
  case DocumentKind::PostScript:
    return "a PostScript document";
  case DocumentKind::Png:
    return "a PNG image";
  case DocumentKind::Jpeg:
    return "a JPEG image";
  case DocumentKind::PwgRaster:
    return "PWG raster";
  case DocumentKind::AppleRaster:
    return "Apple raster";
  case DocumentKind::Unknown:
    break;
  }
  if (head.empty())
    return "empty";
  return LooksLikeText(head.first(std::min(head.size(), kDocumentHeadBytes)))
             ? "plain text"
             : "data of no known format";
}

const char *MimeTypeOf(DocumentKind kind) {
  switch (kind) {
  case DocumentKind::Pdf:
    return "application/pdf";
  case DocumentKind::PostScript:
    return "application/postscript";
  case DocumentKind::Png:
    return "image/png";
  case DocumentKind::Jpeg:
    return "image/jpeg";
  case DocumentKind::PwgRaster:
    return "image/pwg-raster";
  case DocumentKind::AppleRaster:
    return "image/urf";
  case DocumentKind::Unknown:
    break;
  }
  return "";
}

} // namespace inkband::image

// Fuzzes the document check with arbitrary first bytes.
//
// Oracle: the kind depends on the first 14 bytes only (the longest
// signature), so any longer head that starts alike has the same kind; a
// known kind has a MIME type and Unknown has none; every kind has a
// description, and data described as text holds no control codes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "image/document_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using inkband::image::DocumentKind;
  const std::span<const uint8_t> head(data, std::min(size, inkband::image::kDocumentHeadBytes));
  const DocumentKind kind = inkband::image::CheckDocument(head);
  if (head.size() >= 14) {
    std::vector<uint8_t> longer(head.begin(), head.begin() + 14);
    longer.insert(longer.end(), {0x00, 0xFF, 'x'});
    INKBAND_FUZZ_CHECK(inkband::image::CheckDocument(longer) == kind);
  }
  const std::string mime = inkband::image::MimeTypeOf(kind);
  INKBAND_FUZZ_CHECK(mime.empty() == (kind == DocumentKind::Unknown));
  const std::string description = inkband::image::DescribeDocument(kind, head);
  INKBAND_FUZZ_CHECK(!description.empty());
  if (description == "plain text")
    for (const uint8_t b : head)
      INKBAND_FUZZ_CHECK(b >= 0x20 || b == '\t' || b == '\n' || b == '\r' || b == '\f');
  if (description == "empty")
    INKBAND_FUZZ_CHECK(head.empty());
  return 0;
}

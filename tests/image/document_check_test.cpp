// The document check: each kind from its signature, whatever follows it;
// near misses and other data are unknown, described as text or not.
#include <gtest/gtest.h>

#include <string>

#include "image/document_check.h"

namespace inkband::engine {

using image::CheckDocument;
using image::DescribeDocument;
using image::DocumentKind;
using image::kDocumentHeadBytes;
using image::MimeTypeOf;
namespace {

std::span<const uint8_t> Bytes(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

TEST(DocumentCheck, EachKindIsToldByItsFirstBytes) {
  using std::string_literals::operator""s;
  struct Case {
    std::string head;
    DocumentKind kind;
    const char *described;
    const char *mime;
  };
  const Case cases[] = {
      {"%PDF-1.4\n%\xe2\xe3", DocumentKind::Pdf, "a PDF document", "application/pdf"},
      {"%!PS-Adobe-3.0\n", DocumentKind::PostScript, "a PostScript document",
       "application/postscript"},
      {"\xC5\xD0\xD3\xC6\x1e\0\0\0"s, DocumentKind::PostScript, "a PostScript document",
       "application/postscript"},
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, DocumentKind::Png, "a PNG image", "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, DocumentKind::Jpeg, "a JPEG image", "image/jpeg"},
      // Tables first, no APPn marker: still JPEG.
      {"\xFF\xD8\xFF\xDB\0\x43"s, DocumentKind::Jpeg, "a JPEG image", "image/jpeg"},
      {"RaS2PwgRaster\0\0\0"s, DocumentKind::PwgRaster, "PWG raster", "image/pwg-raster"},
      {"UNIRAST\0\0\0\0\1"s, DocumentKind::AppleRaster, "Apple raster", "image/urf"},
      // Near misses.
      {"%PDF", DocumentKind::Unknown, "plain text", ""},
      {"\x89PNG\r\n\x1a", DocumentKind::Unknown, "data of no known format", ""},
      {"\xFF\xD8", DocumentKind::Unknown, "data of no known format", ""},
      {"RaS2CupsRaster\0\0"s, DocumentKind::Unknown, "data of no known format", ""},
      {"UNIRAST!", DocumentKind::Unknown, "plain text", ""},
      {"hello, world\n\tindented line, caf\xC3\xA9\r\n", DocumentKind::Unknown, "plain text", ""},
      {"text with a bell\a", DocumentKind::Unknown, "data of no known format", ""},
      {"", DocumentKind::Unknown, "empty", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.described << ": " << c.head.size() << " bytes");
    EXPECT_EQ(CheckDocument(Bytes(c.head)), c.kind);
    EXPECT_EQ(DescribeDocument(CheckDocument(Bytes(c.head)), Bytes(c.head)), c.described);
    EXPECT_STREQ(MimeTypeOf(c.kind), c.mime);
    // What follows the signature does not matter.
    if (c.kind != DocumentKind::Unknown) {
      EXPECT_EQ(CheckDocument(Bytes(c.head + std::string(100, '\x01'))), c.kind);
    }
  }
}

// Only the first bytes are looked at: text is text for as long as the head.
TEST(DocumentCheck, TheDescriptionLooksAtTheHeadOnly) {
  const std::string text = std::string(kDocumentHeadBytes, 'a') + '\0';
  EXPECT_EQ(DescribeDocument(DocumentKind::Unknown, Bytes(text)), "plain text");
}

} // namespace
} // namespace inkband::engine

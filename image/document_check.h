// What a document is, told by its first bytes rather than by the format a
// client declared: the kinds the printer application prints or knows to
// refuse. Pure functions of the bytes; no file access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace inkband::image {

enum class DocumentKind { Pdf, PostScript, Png, Jpeg, PwgRaster, AppleRaster, Unknown };

// How many leading bytes the check and the description look at.
inline constexpr size_t kDocumentHeadBytes = 64;

// The kind of the document whose first bytes are head (fewer than
// kDocumentHeadBytes when the document is shorter).
[[nodiscard]] DocumentKind CheckDocument(std::span<const uint8_t> head);

// "a PDF document", "a PNG image", ... for a sentence; for Unknown, what the
// bytes look like: "empty", "plain text" or "data of no known format".
[[nodiscard]] std::string DescribeDocument(DocumentKind kind, std::span<const uint8_t> head);

// The MIME type of a kind ("application/pdf", ...); empty for Unknown.
[[nodiscard]] const char *MimeTypeOf(DocumentKind kind);

} // namespace inkband::image

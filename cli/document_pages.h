// PDF and PostScript documents as pages for inkband print: Ghostscript, run
// as a supervised child within its limits (host/ghostscript.h), renders the
// pages to raster on its standard output, which libcups reads a row at a
// time; the pages come out as an ImageReader's, so they take the images'
// path through colour conversion and the renderer.
#pragma once

#include <memory>
#include <string>

#include "host/ghostscript.h"
#include "image/image_read.h"

namespace inkband::cli {

// Whether the file at path is a PDF or PostScript document, by its first
// bytes. False also when it cannot be read (the image readers then say why).
[[nodiscard]] bool IsPrintableDocument(const std::string &path);

struct DocumentRequest {
  std::string input; // the file Ghostscript opens
  std::string shown; // its name in messages
  unsigned dpi = 600;
  unsigned width = 0, height = 0; // every page in pixels: pages are fitted to it
  bool gray = false;              // sGray, else sRGB
  unsigned firstPage = 1;
  unsigned lastPage = 0; // 0: to the end
  host::GhostscriptLimits limits;
};

// Starts Ghostscript and waits for the first page's header. Null with
// *error set (one line naming the document and Ghostscript's reason) when
// it cannot start, fails or makes no page. The reader's NextPage and
// ReadRows report Ghostscript's failures (its time and memory limits among
// them) so too. Ghostscript is stopped when the reader is destroyed, and
// dies with the thread that opened it.
[[nodiscard]] std::unique_ptr<image::ImageReader> OpenDocument(const DocumentRequest &request,
                                                               std::string *error);

} // namespace inkband::cli

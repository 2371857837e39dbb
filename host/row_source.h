// Where a page's rows come from, for the page pipeline (page_pipeline.h):
// a CUPS raster, Ghostscript's raster, an image file's reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband::host {

class RowSource {
public:
  virtual ~RowSource() = default;

  // Fills rows [first, first + count) of the page at into + i * stride and
  // returns the rows it got: fewer end the page there (the source keeps
  // why). Called in page order from one thread, unless ReadsAnywhere().
  virtual int Read(uint8_t *into, size_t stride, int first, int count) = 0;
  // Whether Read takes any rows, in any order, on several threads at once
  // (a file): then the pipeline's threads read their own rows, which go
  // through memory once, while they are in that core's cache.
  [[nodiscard]] virtual bool ReadsAnywhere() const { return false; }
  // Rows as read to the samples of the page's model, in place, on the
  // pipeline's threads (any rows, several calls at once).
  virtual void Prepare(uint8_t *rows, size_t stride, int count) const {
    (void)rows, (void)stride, (void)count;
  }
};

} // namespace inkband::host

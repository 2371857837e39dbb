// Small pictures of a job's pages, decoded from the stream the application
// sent (the job's stream copy, job_ink.h), not from the document: what
// 'inkband preview' shows, the inks simulated over white paper
// (engine/ink_preview.h), of the whole sheet, at most kMaxPictureSide
// pixels on its long side. Each picture pixel is the sheet's pixel at its
// centre: (2x + 1) * width / (2 * pictureWidth), the same down.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/plane_layout.h"
#include "job_ink.h"

namespace inkband::papp {

inline constexpr int kMaxPictureSide = 256;

// The picture size of a sheet of width x height pixels.
void PictureSizeOf(int width, int height, int *pictureWidth, int *pictureHeight);

struct PictureLimits {
  int maxPages = 0;      // pages pictured, from page 1
  uint64_t maxBytes = 0; // their files together
};

// Writes page n's picture (n from 1) to pathOf(n), each file whole or not at
// all, until the stream's pages, the sheets or a limit end; *pages and
// *bytes say what was written. False with *error set when the stream cannot
// be read or decoded, or a picture cannot be written (the pages before stay).
[[nodiscard]] bool DrawJobPictures(const std::string &streamPath, const engine::PlaneLayout &layout,
                                   std::span<const PageSheet> sheets,
                                   const std::function<std::string(int)> &pathOf,
                                   const PictureLimits &limits, int *pages, uint64_t *bytes,
                                   std::string *error);

} // namespace inkband::papp

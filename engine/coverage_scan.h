// Scans of a plane's row of coverage that decide how much halftoning it
// needs: paper white only, or full ink and paper white only. Both paths give
// the same answers; the vector one stops at the first byte that decides.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/render_kernel_path.h"

namespace inkband::engine {

// Whether n bytes are all 0.
[[nodiscard]] bool AllBlank(const uint8_t *coverage, size_t n, RenderPath path);
// Whether n bytes are all 0 or 255.
[[nodiscard]] bool AllFullOrBlank(const uint8_t *coverage, size_t n, RenderPath path);

} // namespace inkband::engine

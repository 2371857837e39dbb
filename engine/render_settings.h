// How the engine renders a job: the halftone method, the threads it may use
// and the separation's data. One record shared by the CUPS filter, the
// inkband command and the printer application.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/separation_tables.h"

namespace inkband::engine {

class WorkerPool;

enum class HalftoneMethod {
  // Threshold mask (void-and-cluster blue noise): rows in parallel, vector
  // code. The fastest, exact tone, no regular textures; weaker than
  // diffusion on photographs and ramps.
  BlueNoise,
  // Serpentine error diffusion whose weights and rounding point (moved after
  // the blue-noise mask) follow the tone, in page bands of 192 rows fixed by
  // the page, each started on the 32 input rows above it, and strip groups
  // in vector lanes. The bands and strips restart the error and show at
  // their edges in flat tints.
  BandedDiffusion,
  ErrorDiffusion, // plain serpentine Floyd-Steinberg down the whole page, planes in parallel
  // The default. Error diffusion in one raster scan of each plane down the
  // whole page, with weights and a rounding point (moved after the
  // blue-noise mask) that follow the tone; the rows run as a wavefront on
  // all threads and the planes side by side, with one serial scan's bytes.
  // No seams; below Ostromoukhov's serpentine diffusion in eye-filtered
  // error on the flats and the photo of bench/halftone_quality.cpp.
  RasterDiffusion,
};

struct RenderSettings {
  int threads = 0; // 0: follow the machine; 1: single-threaded
  HalftoneMethod method = HalftoneMethod::RasterDiffusion;
  // Null: DefaultSeparation().
  std::shared_ptr<const SeparationTables> separation;
  // Threads to share between renderers of one job (null: each renderer makes
  // its own of `threads`). Never changes the bytes.
  std::shared_ptr<WorkerPool> pool;
};

// Option values as users type them; false with *error set.
// Threads: "auto" or 0 (the machine), or 1..256.
[[nodiscard]] bool ParseThreads(std::string_view text, int *threads, std::string *error);
// "raster-diffusion", "blue-noise", "banded-diffusion" or "error-diffusion".
[[nodiscard]] bool ParseHalftoneMethod(std::string_view text, HalftoneMethod *method,
                                       std::string *error);
[[nodiscard]] const char *HalftoneMethodName(HalftoneMethod method);

} // namespace inkband::engine

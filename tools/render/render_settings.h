// How the engine renders a job: the halftone method, the threads it may use
// and the separation's data. One record shared by the CUPS filter, the
// inkband command and the printer application.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "render/separation_tables.h"

namespace inkband::render {

class WorkerPool;

enum class HalftoneMethod {
  BlueNoise,      // threshold mask: the default
  ErrorDiffusion, // serpentine Floyd-Steinberg, row after row, planes in parallel
};

struct RenderSettings {
  int threads = 0; // 0: follow the machine; 1: single-threaded
  HalftoneMethod method = HalftoneMethod::BlueNoise;
  // Null: DefaultSeparation().
  std::shared_ptr<const SeparationTables> separation;
  // Threads to share between renderers of one job (null: each renderer makes
  // its own of `threads`). Never changes the bytes.
  std::shared_ptr<WorkerPool> pool;
};

// Option values as users type them; false with *error set.
// Threads: "auto" or 0 (the machine), or 1..256.
[[nodiscard]] bool ParseThreads(std::string_view text, int *threads, std::string *error);
// "blue-noise" or "error-diffusion".
[[nodiscard]] bool ParseHalftoneMethod(std::string_view text, HalftoneMethod *method,
                                       std::string *error);
[[nodiscard]] const char *HalftoneMethodName(HalftoneMethod method);

} // namespace inkband::render

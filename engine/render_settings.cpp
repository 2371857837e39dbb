// Parsing of the render settings' option values.
#include "engine/render_settings.h"

#include <charconv>

namespace inkband::engine {

// Writes *threads only on success and *error only on failure; "auto" and "0" both store 0.
bool ParseThreads(std::string_view text, int *threads, std::string *error) {
  if (text == "auto") {
    *threads = 0;
    return true;
  }
  int value = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check turns down "8x", which
  // parses as 8; empty text and numbers too large for an int come back in ec.
  if (ec != std::errc{} || end != text.data() + text.size() || value < 0 || value > 256) {
    *error = "threads: '" + std::string(text) + "' is not auto or a count from 0 to 256";
    return false;
  }
  *threads = value;
  return true;
}

bool ParseHalftoneMethod(std::string_view text, HalftoneMethod *method, std::string *error) {
  // Matches against HalftoneMethodName, so parsing and printing share one spelling; a new method
  // needs an entry in this list as well as a case there.
  for (const HalftoneMethod m : {HalftoneMethod::RasterDiffusion, HalftoneMethod::BlueNoise,
                                 HalftoneMethod::BandedDiffusion, HalftoneMethod::ErrorDiffusion})
    if (text == HalftoneMethodName(m)) {
      *method = m;
      return true;
    }
  *error = "halftone: '" + std::string(text) +
           "' is not raster-diffusion, blue-noise, banded-diffusion or error-diffusion";
  return false;
}

const char *HalftoneMethodName(HalftoneMethod method) {
  switch (method) {
  case HalftoneMethod::BlueNoise:
    return "blue-noise";
  case HalftoneMethod::ErrorDiffusion:
    return "error-diffusion";
  case HalftoneMethod::BandedDiffusion:
    return "banded-diffusion";
  case HalftoneMethod::RasterDiffusion:
    return "raster-diffusion";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer.
  return "blue-noise";
}

} // namespace inkband::engine

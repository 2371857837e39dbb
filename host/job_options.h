// The options of a print job as a user states them, and what they become for
// the module: the JobParams block, the mode argument, and the planes that the
// module's plane table gives the job. Shared by the CLI and the CUPS filter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/plane_layout.h"
#include "inkband/inkband.h"

namespace inkband::host {

enum class Protocol {
  First,  // OutputFlush ends each page
  Second, // OutputFormFeed ends each page, OutputFlush the job; bands of 8 rows
};

struct JobOptions {
  uint16_t mode = INKBAND_MODE_FIRST; // or INKBAND_MODE_SECOND
  int16_t mediaCode = 0;              // any code; unknown codes are media class 0
  int16_t qualityCode = 0;            // 0, 5, 10, 15, or other (quality class 4)
  bool altPlanes = false;             // plane set 1 of the configuration
  int bandHeight = 16;                // 16, or 8 (bandCode 300)
  Protocol protocol = Protocol::First;
  uint16_t feedMode = 0;  // 1, 2, 10 (no feed-mode command) or other
  bool fourPlane = false; // four six-level planes for media class 0, quality class 0
};

// The 232-byte block for OutputInitTwo and OutputInitPart: zero but for the
// words the options set.
[[nodiscard]] JobParams ParamsOf(const JobOptions &options);

// Rows per band the module will use: 8 for the second protocol or
// bandHeight 8, else 16.
[[nodiscard]] int BandHeightOf(const JobOptions &options);

// The planes the module sets up for these options, from the module's
// configuration contract (the four-plane override included). False with
// *error set for a bad mode or an empty configuration.
[[nodiscard]] bool LayoutOf(const JobOptions &options, engine::PlaneLayout *layout,
                            std::string *error);

// The widest page, in pixels, whose every line is sure to fit the module's
// row slot for this layout (its widestLine).
[[nodiscard]] int MaxPageWidth(const engine::PlaneLayout &layout);

// The tallest page any host prints, in lines: over a metre at 1200 dpi. A
// page header or image that declares more is refused before anything is
// allocated for it.
inline constexpr int kMaxPageLines = 65535;

// Media and quality by name ("plain", "draft") or by a code the table
// lists; anything else is refused with the valid values in *error.
[[nodiscard]] bool ParseMedia(std::string_view text, int16_t *mediaCode, std::string *error);
[[nodiscard]] bool ParseQuality(std::string_view text, int16_t *qualityCode, std::string *error);
[[nodiscard]] std::string MediaNameOf(int16_t mediaCode);
[[nodiscard]] std::string QualityNameOf(int16_t qualityCode);

// Parsing of option values as users type them; false with *error set.
[[nodiscard]] bool ParseMode(std::string_view text, uint16_t *mode, std::string *error);
[[nodiscard]] bool ParseCode(std::string_view name, std::string_view text, int16_t *code,
                             std::string *error);
[[nodiscard]] bool ParseBandHeight(std::string_view text, int *bandHeight, std::string *error);
[[nodiscard]] bool ParseProtocol(std::string_view text, Protocol *protocol, std::string *error);
[[nodiscard]] bool ParseFeedMode(std::string_view text, uint16_t *feedMode, std::string *error);

// One line describing the options, e.g. "mode 239, media 0, quality 0, ...".
[[nodiscard]] std::string Describe(const JobOptions &options);

} // namespace inkband::host

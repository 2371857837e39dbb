// The job configuration a command stream was printed with.
//
// The stream says its colour set, band height and feed mode, but not which
// planes are packed, how many levels they have or their bits per pixel; a
// wrong guess can still decode (a packed plane read as a 1-bit one always
// does). So a configuration fits a stream only when the stream is exactly
// what the module writes, under it, for the planes the stream decodes to
// under it: every page is coded again through libinkband and compared byte
// for byte. Streams the module wrote fit the configurations they were
// printed with (and the ones with the same planes); a plane read with the
// wrong packing, levels or bits per pixel gives other rows, other PackBits
// units or other edges, and does not fit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "engine/plane_layout.h"
#include "host/job_options.h"

namespace inkband::cli {

// One set of planes the contract knows (plane count, inks, levels, bits per
// pixel, packing), with the first configuration that gives it in the order
// of 'inkband configs'.
struct PlaneChoice {
  host::JobOptions options;
  engine::PlaneLayout layout;
};
// Every set of planes of the contract, once.
[[nodiscard]] const std::vector<PlaneChoice> &KnownPlaneChoices();

// The options that select a job, as a user types them: "--media plain
// --quality normal", with --mode 240, --alt-planes, --four-plane,
// --band-height 8 and --feed-mode N where they are not the defaults.
[[nodiscard]] std::string OptionsText(const host::JobOptions &options);
// "6 planes CMYKcm, levels 6,6,6,9,6,6, 4 bits, packing 666-66".
[[nodiscard]] std::string PlanesText(const engine::PlaneLayout &layout);

// True when bytes (a whole stream that DecodeStream reads without a fault)
// is what the module writes under options for the planes it decodes to
// under them, every page inside a page of the job (and, with width above 0,
// no ink past that width). Otherwise *why names the first difference.
[[nodiscard]] bool FitsStream(std::span<const uint8_t> bytes, const host::JobOptions &options,
                              const engine::PlaneLayout &layout, int width, std::string *why);

// Whether the options name a configuration: --mode, --media, --quality,
// --alt-planes or --four-plane.
[[nodiscard]] bool SelectsConfiguration(const ParsedArgs &args);

struct StreamJob {
  host::JobOptions options;
  engine::PlaneLayout layout;
  bool found = false; // true: found in the stream, not given
};

enum class JobSearch {
  Fits,            // *job is the stream's job
  OptionsDoNotFit, // the options name a configuration the stream does not fit
  NoneFits,        // no configuration of the contract fits the stream
  SeveralFit,      // several fit and decode it differently
};

// The job for a command reading bytes, by its options: when they select a
// configuration it must fit the stream; otherwise every set of planes of
// the contract is tried and the one that fits is taken (of several that
// fit, the first when they decode the stream to the same rows; else none).
// Band height and feed mode come from the stream unless the options give
// them. Unless Fits, *error says why the options do not fit and which
// options would, or why no configuration or several fit.
[[nodiscard]] JobSearch StreamJobOf(std::span<const uint8_t> bytes, const ParsedArgs &args,
                                    int width, StreamJob *job, std::string *error);

} // namespace inkband::cli

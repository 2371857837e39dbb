// What the subcommands share: the job options, progress on standard error,
// error lines, file helpers and the names of plane pictures.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "engine/plane_render.h"
#include "host/job_options.h"

namespace inkband::cli {

// Exit statuses: 0 done, 1 the work failed, 2 the command line is wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The job options (--mode, --media, --quality, ...) and the rendering
// options (--threads, --halftone) of the job-option table
// (host/job_option_table.h): their flags, help and parsing all come from it.
[[nodiscard]] std::vector<OptionSpec> JobOptionSpecs();
[[nodiscard]] bool JobOptionsFrom(const ParsedArgs &args, host::JobOptions *options,
                                  std::string *error);
[[nodiscard]] std::string JobOptionsHelp();

// The planes of the options (host::LayoutOf); an empty configuration's
// error also names the media that have planes for the other choices.
[[nodiscard]] bool JobLayoutOf(const host::JobOptions &options, engine::PlaneLayout *layout,
                               std::string *error);
// "plain (0), media-28 (28), ...": the media that have planes for the
// options' mode, quality and plane set; empty when none has.
[[nodiscard]] std::string PrintableMedia(const host::JobOptions &options);

[[nodiscard]] std::vector<OptionSpec> RenderOptionSpecs();
[[nodiscard]] bool RenderSettingsFrom(const ParsedArgs &args, engine::RenderSettings *settings,
                                      std::string *error);
[[nodiscard]] std::string RenderOptionsHelp();

// One line on standard error: "inkband <command>: <message>". Returns status.
int Fail(const char *command, const std::string &message, int status = kExitFailed);

// Progress on standard error, only when it is a terminal and not quiet.
class Progress {
public:
  explicit Progress(bool quiet);
  ~Progress();
  // pages 0: the count is not known yet (multi-page files).
  void Line(int page, int pages, int done, int total);
  // A transient line for a phase without a count ("decoding the stream").
  void Phase(const std::string &text);
  void Note(const std::string &text); // a line that stays
  void Clear();
  [[nodiscard]] bool Enabled() const { return enabled_; }

private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

[[nodiscard]] bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes,
                            std::string *error);
[[nodiscard]] bool MakeDirectory(const std::string &path, std::string *error);

// "cyan", "light-magenta", ... for file names that differ in more than case.
[[nodiscard]] std::string InkName(char ink);
// DIR/page<N>-plane<P>-<ink>.png, pages counted from 1, planes from 0.
[[nodiscard]] std::string PlaneFileName(const std::string &dir, int page, int plane, char ink);
// A plane's packed row as gray pixels: level 0 white, the top level black.
void PlaneRowToGray(const uint8_t *row, int width, int bitsPerPixel, int levelCount, uint8_t *gray);
// One gray PNG per plane (level 0 white, the top level black).
[[nodiscard]] bool WritePlanePngs(const std::string &dir, int page,
                                  std::span<const engine::PlaneRaster> planes, std::string *error);

// The planes' level counts, comma-separated ("9,9,9,9"), and their packing,
// a letter a plane (5 five-level, 6 six-level, - none), as configs and
// inspect show them.
[[nodiscard]] std::string LevelCountsText(const engine::PlaneLayout &layout);
[[nodiscard]] std::string PackingText(const engine::PlaneLayout &layout);

// A job of each media class, plane set and quality class of mode, in the
// order configs lists them, with the classes it was made from.
struct ClassJob {
  host::JobOptions options;
  int media = 0, set = 0, quality = 0;
};
[[nodiscard]] std::vector<ClassJob> ClassJobsOf(uint16_t mode);

// "WIDTHxHEIGHT" in pixels, both above 0.
[[nodiscard]] bool ParseSize(const std::string &text, int *width, int *height);

// PAGE.png for page 1, PAGE-<n>.png for page n > 1.
[[nodiscard]] std::string PagePath(const std::string &path, int page);

} // namespace inkband::cli

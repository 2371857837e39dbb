// Shared pieces of the subcommands.
#include "cli/cli_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/ink_preview.h"
#include "host/job_option_table.h"
#include "image/image_write.h"
#include "inkband/inkband_config.h"

namespace inkband::cli {
namespace {

// "mode 239, quality photo (0), plane set 0": what the media must have
// planes for.
std::string ChoicesOf(const host::JobOptions &o) {
  return "mode " + std::to_string(o.mode) + ", quality " + host::QualityNameOf(o.qualityCode) +
         " (" + std::to_string(o.qualityCode) + "), " +
         (o.fourPlane ? std::string("the four-plane override")
                      : "plane set " + std::string(o.altPlanes ? "1" : "0"));
}

} // namespace

// Tries each media class in turn with the other choices unchanged; the media already in options
// plays no part. An empty string means that none has planes.
std::string PrintableMedia(const host::JobOptions &options) {
  std::string list;
  for (int media = 0; media < INKBAND_MEDIA_CLASS_COUNT; ++media) {
    host::JobOptions o = options;
    o.mediaCode = InkbandMediaCodeOf(media);
    engine::PlaneLayout layout;
    // A refusal only means that this media is left out, so its message is dropped.
    std::string ignored;
    if (host::LayoutOf(o, &layout, &ignored))
      list += std::string(list.empty() ? "" : ", ") + InkbandMediaName(media) + " (" +
              std::to_string(o.mediaCode) + ")";
  }
  return list;
}

// Adds to the message LayoutOf left in *error, so that the user sees which media would work. The
// list is built only on failure.
bool JobLayoutOf(const host::JobOptions &options, engine::PlaneLayout *layout, std::string *error) {
  if (host::LayoutOf(options, layout, error))
    return true;
  const std::string media = PrintableMedia(options);
  *error += media.empty() ? "; no media has planes for " + ChoicesOf(options)
                          : "; media with planes for " + ChoicesOf(options) + ": " + media;
  return false;
}

namespace {

using host::JobOptionId;

// The CLI's options of the job-option table, in the order its help lists them.
constexpr JobOptionId kJobSection[] = {
    JobOptionId::Mode,       JobOptionId::Media,   JobOptionId::Quality,  JobOptionId::PlaneSet,
    JobOptionId::BandHeight, JobOptionId::PageEnd, JobOptionId::FeedMode, JobOptionId::FourPlane};
// This list drives the option specs, the help text and RenderSettingsFrom alike, so an option
// added here appears in all three.
constexpr JobOptionId kRenderSection[] = {JobOptionId::Threads, JobOptionId::Halftone};

// No alias is given; ParseArgs never matches an empty one.
std::vector<OptionSpec> SpecsOf(std::span<const JobOptionId> ids) {
  std::vector<OptionSpec> specs;
  for (const JobOptionId id : ids) {
    const host::JobOptionEntry &e = host::JobOption(id);
    specs.push_back({e.cliFlag, e.cliTakesValue, ""});
  }
  return specs;
}

// "  --band-height 8|16    rows per band (default 16)", the description
// wrapped at 76 columns from column 24.
std::string HelpOf(std::span<const JobOptionId> ids) {
  // Leaves 76 - 24 = 52 characters for the description on each line.
  constexpr size_t kColumn = 24, kWidth = 76;
  std::string help;
  for (const JobOptionId id : ids) {
    const host::JobOptionEntry &e = host::JobOption(id);
    std::string head = std::string("  ") + e.cliFlag;
    if (e.cliTakesValue)
      head += std::string(" ") + e.cliValues;
    std::string text = e.cliHelp;
    if (e.cliTakesValue)
      text += " (default " +
              host::SpellingOf(e, host::FrontEnd::Cli, host::DefaultOf(e, host::FrontEnd::Cli)) +
              ")";
    std::string line = head;
    // At least one space must separate the option from its description: a head of 23 characters
    // still fits, one of 24 gets a line to itself.
    if (line.size() + 1 > kColumn) {
      help += line + "\n";
      line.clear();
    }
    line.resize(kColumn, ' ');
    size_t at = 0;
    while (at < text.size()) {
      const size_t room = kWidth - kColumn;
      // The search starts one place past the room, so a piece of exactly 52 characters followed by
      // a space is kept whole.
      size_t cut = text.size() - at <= room ? text.size() : text.rfind(' ', at + room);
      // No space after the start of this piece means a word longer than the line. It is cut at the
      // full width, which also makes sure that the loop moves on.
      if (cut == std::string::npos || cut <= at)
        cut = std::min(text.size(), at + room);
      line += text.substr(at, cut - at);
      help += line + "\n";
      line.assign(kColumn, ' ');
      // Skips the space the line was broken at, which would otherwise indent the next one.
      at = cut < text.size() && text[cut] == ' ' ? cut + 1 : cut;
    }
  }
  return help;
}

} // namespace

std::vector<OptionSpec> JobOptionSpecs() { return SpecsOf(kJobSection); }

std::string JobOptionsHelp() {
  return "Job options (they map to the module's job parameters):\n" + HelpOf(kJobSection) +
         "'inkband configs' lists every media and quality name and code, and the\n"
         "combinations that have planes. Unknown names and codes are refused.\n";
}

// Options with values that were not given keep what *o already holds. After an error *o may be
// partly filled, since values are applied as they are read.
bool JobOptionsFrom(const ParsedArgs &args, host::JobOptions *o, std::string *error) {
  // Media last: a name the table does not know is answered with only the
  // media that have planes for the other choices (some listed media have
  // none at all).
  for (const JobOptionId id : kJobSection) {
    const host::JobOptionEntry &e = host::JobOption(id);
    if (id == JobOptionId::Media)
      continue;
    if (!e.cliTakesValue) {
      // A flag is applied even when absent, as 0, so it overrides an earlier setting in *o.
      host::ApplyJobOption(id, args.Has(e.cliFlag) ? e.flagValue : 0, o, nullptr);
      continue;
    }
    host::OptionValue value;
    if (auto v = args.Get(e.cliFlag)) {
      if (!host::ParseJobOption(e, host::FrontEnd::Cli, *v, &value, error))
        return false;
      host::ApplyJobOption(id, value.value, o, nullptr);
    }
  }
  const host::JobOptionEntry &media = host::JobOption(JobOptionId::Media);
  if (auto v = args.Get(media.cliFlag)) {
    host::OptionValue value;
    if (!host::ParseJobOption(media, host::FrontEnd::Cli, *v, &value, error)) {
      // The other options are already in *o, so the list fits this very job. It replaces the
      // message from ParseJobOption.
      const std::string printable = PrintableMedia(*o);
      *error = printable.empty()
                   ? "--media: no media has planes for " + ChoicesOf(*o) +
                         " (see 'inkband configs'), and '" + *v + "' is not a media"
                   : "--media must be one of " + printable + " (the media with planes for " +
                         ChoicesOf(*o) + "), not '" + *v + "'";
      return false;
    }
    host::ApplyJobOption(JobOptionId::Media, value.value, o, nullptr);
  }
  return true;
}

std::vector<OptionSpec> RenderOptionSpecs() { return SpecsOf(kRenderSection); }

std::string RenderOptionsHelp() {
  return "Rendering options (they never change the stream for a given halftone):\n" +
         HelpOf(kRenderSection);
}

// These options touch only the settings, so no job options are passed on. What is not given keeps
// the caller's value.
bool RenderSettingsFrom(const ParsedArgs &args, engine::RenderSettings *settings,
                        std::string *error) {
  for (const JobOptionId id : kRenderSection) {
    const host::JobOptionEntry &e = host::JobOption(id);
    host::OptionValue value;
    if (auto v = args.Get(e.cliFlag)) {
      if (!host::ParseJobOption(e, host::FrontEnd::Cli, *v, &value, error))
        return false;
      host::ApplyJobOption(id, value.value, nullptr, settings);
    }
  }
  return true;
}

// Hands status back, so that a command can report and leave in one return statement.
int Fail(const char *command, const std::string &message, int status) {
  std::fprintf(stderr, "inkband %s: %s\n", command, message.c_str());
  return status;
}

// Progress is shown only on a terminal, so control sequences do not end up in a redirected log.
Progress::Progress(bool quiet) : enabled_(!quiet && isatty(STDERR_FILENO) == 1) {}

// Wipes a line left standing, so that the next output starts on an empty one.
Progress::~Progress() { Clear(); }

// Redraws at most every 100 ms, so that printing does not slow the work down, but always shows the
// last line of a page. A page total of 0 or less means it is not known.
void Progress::Line(int page, int pages, int done, int total) {
  if (!enabled_)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (done != total && now - last_ < std::chrono::milliseconds(100))
    return;
  last_ = now;
  // The sequence returns to the start of the line and erases it, so that a shorter text leaves no
  // remains of a longer one.
  if (pages > 0)
    std::fprintf(stderr, "\r\033[Kpage %d/%d: line %d/%d", page, pages, done, total);
  else
    std::fprintf(stderr, "\r\033[Kpage %d: line %d/%d", page, done, total);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Phase(const std::string &text) {
  if (!enabled_)
    return;
  // Restarts the 100 ms wait, so that the phase text is not replaced at once by the next line
  // count.
  last_ = std::chrono::steady_clock::now();
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Note(const std::string &text) {
  if (!enabled_)
    return;
  // The progress line goes first, and the note ends with a newline, so it stays on screen while
  // later progress is drawn below it.
  Clear();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void Progress::Clear() {
  // shown_ is set only when progress is enabled, so this prints nothing otherwise.
  if (shown_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
}

// Reads in pieces until the end, since the size of a pipe is not known beforehand. "-" reads
// standard input, which is left open.
bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  std::FILE *f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  bytes->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes->insert(bytes->end(), buf, buf + n);
  // fread returns 0 at the end and on an error alike. Only ferror tells them apart, and it must be
  // asked before the stream is closed.
  const bool bad = std::ferror(f) != 0;
  if (f != stdin)
    std::fclose(f);
  if (bad) {
    *error = path + ": read error";
    return false;
  }
  return true;
}

// A folder that already exists counts as success. Only the last part of the path is created, so
// its parent must exist.
bool MakeDirectory(const std::string &path, std::string *error) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return true;
    *error = path + ": exists and is not a folder";
    return false;
  }
  if (mkdir(path.c_str(), 0777) != 0) {
    *error = path + ": cannot create folder: " + std::strerror(errno);
    return false;
  }
  return true;
}

// Case matters: 'C' is cyan and 'c' light cyan. An unknown letter gives "none", so a file name can
// still be formed.
std::string InkName(char ink) {
  switch (ink) {
  case 'C':
    return "cyan";
  case 'M':
    return "magenta";
  case 'Y':
    return "yellow";
  case 'K':
    return "black";
  case 'c':
    return "light-cyan";
  case 'm':
    return "light-magenta";
  case 'R':
    return "red";
  case 'G':
    return "green";
  default:
    return "none";
  }
}

// Gives for example dir/page1-plane0-cyan.png. The plane number keeps names apart when two planes
// have the same ink.
std::string PlaneFileName(const std::string &dir, int page, int plane, char ink) {
  return dir + "/page" + std::to_string(page) + "-plane" + std::to_string(plane) + "-" +
         InkName(ink) + ".png";
}

void PlaneRowToGray(const uint8_t *row, int width, int bitsPerPixel, int levelCount,
                    uint8_t *gray) {
  // The highest level maps to black and 0 to white: with six levels top is 5, and level 2 gives
  // 255 - 2 * 255 / 5 = 153. The minimum of 1 avoids a division by zero.
  const int top = levelCount > 1 ? levelCount - 1 : 1;
  for (int x = 0; x < width; ++x) {
    const int v = engine::LevelAt(row, x, bitsPerPixel);
    // Levels above the plane's top (a faulty stream) show as black.
    gray[x] = static_cast<uint8_t>(v >= top ? 0 : 255 - v * 255 / top);
  }
}

// Stops at the first file that fails; those already written stay.
bool WritePlanePngs(const std::string &dir, int page, std::span<const engine::PlaneRaster> planes,
                    std::string *error) {
  if (!MakeDirectory(dir, error))
    return false;
  for (size_t p = 0; p < planes.size(); ++p)
    if (!image::WritePng(PlaneFileName(dir, page, static_cast<int>(p), planes[p].ink),
                         engine::PlaneToGray(planes[p]), error))
      return false;
  return true;
}

bool ParseSize(const std::string &text, int *width, int *height) {
  int w = 0, h = 0;
  char tail = 0;
  // The extra %c catches trailing text: "640x480" fills two fields and passes, "640x480mm" fills
  // three and is refused. The results are set only on success.
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0)
    return false;
  *width = w;
  *height = h;
  return true;
}

std::string PagePath(const std::string &path, int page) {
  if (page <= 1)
    return path;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: out.d/scan has no extension and becomes
  // out.d/scan-2.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string out = hasExt ? path.substr(0, dot) : path;
  out += '-';
  out += std::to_string(page);
  if (hasExt)
    out.append(path, dot, std::string::npos);
  return out;
}

// Lists the counts in plane order, as "6,6,2".
std::string LevelCountsText(const engine::PlaneLayout &layout) {
  std::string levels;
  for (const engine::PlaneSpec &p : layout.planes) {
    if (!levels.empty())
      levels += ',';
    levels += std::to_string(p.levelCount);
  }
  return levels;
}

// Returns every combination, with quality changing fastest, then plane set, then media. Whether a
// combination has planes is not checked here.
std::vector<ClassJob> ClassJobsOf(uint16_t mode) {
  std::vector<ClassJob> jobs;
  for (int media = 0; media < INKBAND_MEDIA_CLASS_COUNT; ++media)
    for (int set = 0; set < 2; ++set)
      for (int quality = 0; quality < INKBAND_QUALITY_CLASS_COUNT; ++quality) {
        ClassJob job{{}, media, set, quality};
        job.options.mode = mode;
        job.options.mediaCode = InkbandMediaCodeOf(media);
        job.options.qualityCode = InkbandQualityCodeOf(quality);
        job.options.altPlanes = set == 1;
        jobs.push_back(job);
      }
  return jobs;
}

// One character per plane, in plane order, so a five-level plane followed by one of neither kind
// gives "5-".
std::string PackingText(const engine::PlaneLayout &layout) {
  std::string packing;
  for (const engine::PlaneSpec &p : layout.planes)
    packing += p.planeType == INKBAND_CODING_FIVE_LEVEL  ? '5'
               : p.planeType == INKBAND_CODING_SIX_LEVEL ? '6'
                                                         : '-';
  return packing;
}

} // namespace inkband::cli

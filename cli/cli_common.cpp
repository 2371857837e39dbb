// Shared pieces of the subcommands.
#include "cli/cli_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/ink_preview.h"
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

std::string PrintableMedia(const host::JobOptions &options) {
  std::string list;
  for (int media = 0; media < INKBAND_MEDIA_CLASS_COUNT; ++media) {
    host::JobOptions o = options;
    o.mediaCode = InkbandMediaCodeOf(media);
    engine::PlaneLayout layout;
    std::string ignored;
    if (host::LayoutOf(o, &layout, &ignored))
      list += std::string(list.empty() ? "" : ", ") + InkbandMediaName(media) + " (" +
              std::to_string(o.mediaCode) + ")";
  }
  return list;
}

bool JobLayoutOf(const host::JobOptions &options, engine::PlaneLayout *layout, std::string *error) {
  if (host::LayoutOf(options, layout, error))
    return true;
  const std::string media = PrintableMedia(options);
  *error += media.empty() ? "; no media has planes for " + ChoicesOf(options)
                          : "; media with planes for " + ChoicesOf(options) + ": " + media;
  return false;
}

std::vector<OptionSpec> JobOptionSpecs() {
  return {{"--mode", true, ""},        {"--media", true, ""},       {"--quality", true, ""},
          {"--alt-planes", false, ""}, {"--band-height", true, ""}, {"--protocol", true, ""},
          {"--feed-mode", true, ""},   {"--four-plane", false, ""}};
}

const char kJobOptionsHelp[] =
    "Job options (they map to the module's job parameters):\n"
    "  --mode 239|240        job mode (default 239); for the job configurations\n"
    "                        the printer has, 240 gives the same bytes as 239\n"
    "  --media NAME|CODE     media by name or code, e.g. plain (0) or media-28\n"
    "                        (default plain)\n"
    "  --quality NAME|CODE   quality by name or code, e.g. photo (0), draft (20)\n"
    "                        (default photo)\n"
    "  --alt-planes          use the configuration's alternative plane set\n"
    "  --band-height 8|16    rows per band (default 16)\n"
    "  --protocol first|second\n"
    "                        call order; second ends pages by form feed and\n"
    "                        always uses bands of 8 rows (default first); its\n"
    "                        pages carry the same bytes as the first protocol's\n"
    "                        with bands of 8 rows\n"
    "  --feed-mode N         feed mode of each page: 1, 2, 10 (none) or other\n"
    "                        (default 0)\n"
    "  --four-plane          four six-level planes (media plain, quality photo)\n"
    "'inkband configs' lists every media and quality name and code, and the\n"
    "combinations that have planes. Unknown names and codes are refused.\n";

bool JobOptionsFrom(const ParsedArgs &args, host::JobOptions *o, std::string *error) {
  if (auto v = args.Get("--mode"); v && !host::ParseMode(*v, &o->mode, error))
    return false;
  if (auto v = args.Get("--quality"); v && !host::ParseQuality(*v, &o->qualityCode, error))
    return false;
  o->altPlanes = args.Has("--alt-planes");
  o->fourPlane = args.Has("--four-plane");
  // A name the table does not know: offered are only the media that have
  // planes for the other choices (some listed media have none at all).
  if (auto v = args.Get("--media"); v && !host::ParseMedia(*v, &o->mediaCode, error)) {
    const std::string media = PrintableMedia(*o);
    *error = media.empty() ? "--media: no media has planes for " + ChoicesOf(*o) +
                                 " (see 'inkband configs'), and '" + *v + "' is not a media"
                           : "--media must be one of " + media + " (the media with planes for " +
                                 ChoicesOf(*o) + "), not '" + *v + "'";
    return false;
  }
  if (auto v = args.Get("--band-height"); v && !host::ParseBandHeight(*v, &o->bandHeight, error))
    return false;
  if (auto v = args.Get("--protocol"); v && !host::ParseProtocol(*v, &o->protocol, error))
    return false;
  if (auto v = args.Get("--feed-mode"); v && !host::ParseFeedMode(*v, &o->feedMode, error))
    return false;
  return true;
}

std::vector<OptionSpec> RenderOptionSpecs() {
  return {{"--threads", true, ""}, {"--halftone", true, ""}};
}

const char kRenderOptionsHelp[] =
    "Rendering options (they never change the stream for a given halftone):\n"
    "  --threads N|auto      threads rendering each page, 1 to 256 (default auto:\n"
    "                        every processor this process may use)\n"
    "  --halftone raster-diffusion|banded-diffusion|blue-noise|error-diffusion\n"
    "                        error diffusion down the whole page (default),\n"
    "                        the same in bands and strips (seams show in flat\n"
    "                        tints), the blue-noise mask (fastest, weaker on\n"
    "                        photographs), or plain Floyd-Steinberg\n";

bool RenderSettingsFrom(const ParsedArgs &args, engine::RenderSettings *settings,
                        std::string *error) {
  if (auto v = args.Get("--threads")) {
    // The engine takes 0 for "auto"; a user's 0 is a typo, not a choice.
    int threads = 0;
    const char *end = v->data() + v->size();
    const auto [ptr, ec] = std::from_chars(v->data(), end, threads);
    if (*v == "auto")
      threads = 0;
    else if (ec != std::errc{} || ptr != end || threads < 1 || threads > 256) {
      *error = "--threads: '" + *v + "' is not auto or a count from 1 to 256";
      return false;
    }
    settings->threads = threads;
  }
  if (auto v = args.Get("--halftone");
      v && !engine::ParseHalftoneMethod(*v, &settings->method, error))
    return false;
  return true;
}

int Fail(const char *command, const std::string &message, int status) {
  std::fprintf(stderr, "inkband %s: %s\n", command, message.c_str());
  return status;
}

Progress::Progress(bool quiet) : enabled_(!quiet && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { Clear(); }

void Progress::Line(int page, int pages, int done, int total) {
  if (!enabled_)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (done != total && now - last_ < std::chrono::milliseconds(100))
    return;
  last_ = now;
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
  last_ = std::chrono::steady_clock::now();
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Note(const std::string &text) {
  if (!enabled_)
    return;
  Clear();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void Progress::Clear() {
  if (shown_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
}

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
  const bool bad = std::ferror(f) != 0;
  if (f != stdin)
    std::fclose(f);
  if (bad) {
    *error = path + ": read error";
    return false;
  }
  return true;
}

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

std::string PlaneFileName(const std::string &dir, int page, int plane, char ink) {
  return dir + "/page" + std::to_string(page) + "-plane" + std::to_string(plane) + "-" +
         InkName(ink) + ".png";
}

void PlaneRowToGray(const uint8_t *row, int width, int bitsPerPixel, int levelCount,
                    uint8_t *gray) {
  const int top = levelCount > 1 ? levelCount - 1 : 1;
  for (int x = 0; x < width; ++x) {
    const int v = engine::LevelAt(row, x, bitsPerPixel);
    // Levels above the plane's top (a faulty stream) show as black.
    gray[x] = static_cast<uint8_t>(v >= top ? 0 : 255 - v * 255 / top);
  }
}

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
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string out = hasExt ? path.substr(0, dot) : path;
  out += '-';
  out += std::to_string(page);
  if (hasExt)
    out.append(path, dot, std::string::npos);
  return out;
}

} // namespace inkband::cli

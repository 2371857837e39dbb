// Finding a stream's job configuration by coding its pages again.
#include "cli/stream_job.h"

#include <algorithm>
#include <map>

#include "cli/cli_common.h"
#include "cli/plane_check.h"
#include "host/decoded_rows.h"
#include "host/job_driver.h"
#include "image/image_read.h"
#include "inkband/inkband_config.h"
#include "stream/stream_parser.h"

namespace inkband::cli {

namespace {

// The planes as far as decoding and showing them go.
bool SamePlanes(const engine::PlaneLayout &a, const engine::PlaneLayout &b) {
  if (a.bitsPerPixel != b.bitsPerPixel || a.planes.size() != b.planes.size())
    return false;
  for (size_t p = 0; p < a.planes.size(); ++p)
    if (a.planes[p].ink != b.planes[p].ink || a.planes[p].levelCount != b.planes[p].levelCount ||
        a.planes[p].planeType != b.planes[p].planeType)
      return false;
  return true;
}

std::vector<PlaneChoice> MakePlaneChoices() {
  std::vector<PlaneChoice> out;
  auto add = [&](const host::JobOptions &o) {
    engine::PlaneLayout layout;
    std::string ignored;
    if (!host::LayoutOf(o, &layout, &ignored))
      return;
    for (const PlaneChoice &c : out)
      if (SamePlanes(c.layout, layout))
        return;
    out.push_back({o, layout});
  };
  for (uint16_t mode : {uint16_t{INKBAND_MODE_FIRST}, uint16_t{INKBAND_MODE_SECOND}}) {
    for (const ClassJob &job : ClassJobsOf(mode))
      add(job.options);
    host::JobOptions four;
    four.mode = mode;
    four.fourPlane = true;
    add(four);
  }
  return out;
}

// The feed-mode option that writes the stream's ESC ( r mode byte (-1: no
// command); other bytes no option writes, and 0 stands for them.
uint16_t FeedModeOfByte(int modeByte) {
  switch (modeByte) {
  case -1:
    return 10;
  case 0x01:
    return 1;
  case 0x03:
    return 2;
  default:
    return 0;
  }
}

std::string At(size_t offset) { return " at offset " + std::to_string(offset); }

// Where the module's coding of a page (coded) first differs from the
// stream's (page bytes from pageStart), in words.
std::string Difference(std::span<const uint8_t> bytes, size_t pageStart, size_t pageEnd,
                       const std::vector<uint8_t> &coded, const stream::DecodedStream &outline) {
  const size_t length = pageEnd - pageStart;
  size_t k = 0;
  while (k < length && k < coded.size() && bytes[pageStart + k] == coded[k])
    ++k;
  if (k == length)
    return "the module writes more after the stream's page ending at offset " +
           std::to_string(pageEnd);
  const size_t at = pageStart + k;
  // The stream's command that holds the first differing byte.
  const stream::CommandList commands = stream::ParseCommands(bytes.subspan(0, pageEnd));
  const stream::Command *holder = nullptr;
  for (const stream::Command &c : commands.commands)
    if (c.offset <= at)
      holder = &c;
  std::string where = "offset " + std::to_string(at);
  // The page header's commands follow from the options, the rest from rows.
  bool header = false;
  if (holder) {
    where = "the " + std::string(stream::CommandName(holder->kind)) + At(holder->offset);
    header = holder->kind == stream::CommandKind::PageHeader ||
             holder->kind == stream::CommandKind::BandHeight ||
             holder->kind == stream::CommandKind::FeedMode;
    for (const stream::DecodedPage &page : outline.pages)
      for (const stream::BandBlockInfo &b : page.blocks)
        if (b.offset == holder->offset)
          where += " (plane " + std::to_string(b.plane) + ", band " + std::to_string(b.band) + ")";
  }
  return where + " is not what the module writes " +
         (header ? "for these job options" : "for the rows it decodes to") +
         (k >= coded.size() ? " (the module's page ends before it)" : "");
}

} // namespace

bool SelectsConfiguration(const ParsedArgs &args) {
  for (const char *name : {"--mode", "--media", "--quality", "--alt-planes", "--four-plane"})
    if (args.Has(name))
      return true;
  return false;
}

const std::vector<PlaneChoice> &KnownPlaneChoices() {
  static const std::vector<PlaneChoice> choices = MakePlaneChoices();
  return choices;
}

std::string OptionsText(const host::JobOptions &o) {
  std::string s;
  if (o.mode != INKBAND_MODE_FIRST)
    s += "--mode " + std::to_string(o.mode) + " ";
  if (o.fourPlane && InkbandMediaClassOf(o.mediaCode) == 0 &&
      InkbandQualityClassOf(o.qualityCode) == 0)
    s += "--four-plane";
  else
    s += "--media " + host::MediaNameOf(o.mediaCode) + " --quality " +
         host::QualityNameOf(o.qualityCode) + (o.altPlanes ? " --alt-planes" : "");
  if (host::BandHeightOf(o) == 8)
    s += o.protocol == host::Protocol::Second ? " --protocol second" : " --band-height 8";
  if (o.feedMode != 0)
    s += " --feed-mode " + std::to_string(o.feedMode);
  return s;
}

std::string PlanesText(const engine::PlaneLayout &layout) {
  const std::string levels = LevelCountsText(layout), packing = PackingText(layout);
  return std::to_string(layout.PlaneCount()) + (layout.PlaneCount() == 1 ? " plane " : " planes ") +
         layout.Inks() + ", levels " + levels + ", " + std::to_string(layout.bitsPerPixel) +
         (layout.bitsPerPixel == 1 ? " bit" : " bits") + ", packing " + packing;
}

namespace {

// The colour set tells the plane count outright.
bool ColourSetFits(std::span<const uint8_t> bytes, const engine::PlaneLayout &layout,
                   std::string *why) {
  const std::string_view inks = layout.colorSet;
  for (const stream::Command &c : stream::ParseCommands(bytes).commands)
    if (c.kind == stream::CommandKind::ColorSet &&
        std::string_view(reinterpret_cast<const char *>(c.params.data()), c.params.size()) !=
            inks) {
      *why = "the colour set" + At(c.offset) + " is \"" +
             std::string(c.params.begin(), c.params.end()) + "\", the job options give " +
             std::to_string(layout.PlaneCount()) + " planes (" + layout.Inks() + ")";
      return false;
    }
  return true;
}

bool BandHeightsFit(const stream::DecodedStream &outline, int bandHeight, std::string *why) {
  for (size_t n = 0; n < outline.pages.size(); ++n)
    if (outline.pages[n].bandHeight != bandHeight) {
      *why = "page " + std::to_string(n + 1) + At(outline.pages[n].offset) + " has bands of " +
             std::to_string(outline.pages[n].bandHeight) + " rows, the job options give " +
             std::to_string(bandHeight);
      return false;
    }
  return true;
}

// Every line with a row, in order (line 0 always: the page's first call
// writes its header).
std::vector<int64_t> LinesWithRows(const stream::DecodedPage &page) {
  std::vector<int64_t> lines{0};
  for (const stream::DecodedPlane &plane : page.planes)
    for (const auto &entry : plane.rows)
      lines.push_back(entry.first);
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

// Feeds the decoded page to the driver as one page of inkWidth pixels at most.
bool FeedDecodedPage(host::JobDriver &driver, const stream::DecodedPage &page,
                     const engine::PlaneLayout &layout, int inkWidth) {
  const std::vector<int64_t> lines = LinesWithRows(page);
  // Each line as wide as its rows (cut to the page's ink): the work
  // follows the decoded bytes, not the page's width times its lines.
  const size_t stride = engine::RowStride(std::max(inkWidth, 1), layout.bitsPerPixel);
  std::vector<uint8_t> rowBytes(stride * layout.planes.size());
  std::vector<const uint8_t *> rows(layout.planes.size());
  bool ok = driver.StartPage();
  for (size_t i = 0; ok && i < lines.size(); ++i) {
    size_t longest = 0;
    for (size_t p = 0; p < rows.size(); ++p)
      longest = std::max(longest, page.Row(static_cast<int>(p), lines[i]).size());
    const int lineWidth =
        static_cast<int>(std::clamp<size_t>(longest * 8 / static_cast<size_t>(layout.bitsPerPixel),
                                            1, static_cast<size_t>(std::max(inkWidth, 1))));
    host::DecodedLine(page, lines[i], lineWidth, layout.bitsPerPixel, rowBytes, rows);
    ok = driver.FeedLine(static_cast<int>(lines[i]), rows, lineWidth);
  }
  return driver.EndPage() && ok;
}

// What the driver's output is gathered into, up to the page's bytes.
struct Recoded {
  std::vector<uint8_t> bytes;
  size_t limit = 0; // the page's bytes: past them the coding already differs
};

// Whether page n, coded again by the driver into *recoded, gives its bytes.
bool PageCodesAlike(std::span<const uint8_t> bytes, const stream::DecodedStream &outline, size_t n,
                    const engine::PlaneLayout &layout, int width, host::JobDriver &driver,
                    Recoded *recoded, std::string *why) {
  const int widest = host::MaxPageWidth(layout);
  const int tallest = image::kMaxImageSide;
  const stream::DecodedPage page = stream::DecodePageOf(bytes, outline, n, DecoderLayoutOf(layout));
  const int number = static_cast<int>(n + 1);
  if (!DecodedLevelsFit(page, layout, number, width, why))
    return false;
  int w = 0, h = 0;
  InkExtent(page, layout.bitsPerPixel, &w, &h);
  if (w > widest || h > tallest) {
    *why = "page " + std::to_string(number) + " holds rows of " + std::to_string(w) +
           " pixels down to line " + std::to_string(h) + "; a page of this job is at most " +
           std::to_string(widest) + "x" + std::to_string(tallest);
    return false;
  }
  const size_t pageEnd = n + 1 < outline.pages.size() ? outline.pages[n + 1].offset : bytes.size();
  recoded->bytes.clear();
  recoded->limit = pageEnd - page.offset;
  const std::vector<uint8_t> &coded = recoded->bytes;
  const bool ok = FeedDecodedPage(driver, page, layout, w);
  if (!ok || coded.size() != recoded->limit ||
      !std::equal(coded.begin(), coded.end(), bytes.begin() + static_cast<long>(page.offset))) {
    *why = Difference(bytes, page.offset, pageEnd, coded, outline);
    return false;
  }
  return true;
}

} // namespace

bool FitsStream(std::span<const uint8_t> bytes, const host::JobOptions &options,
                const engine::PlaneLayout &layout, int width, std::string *why) {
  if (!ColourSetFits(bytes, layout, why))
    return false;
  const stream::DecodedStream outline = stream::DecodeStream(bytes, DecoderLayoutOf(layout), false);
  if (outline.fault) {
    *why = outline.fault->message;
    return false;
  }
  const int bandHeight = host::BandHeightOf(options);
  if (!BandHeightsFit(outline, bandHeight, why))
    return false;

  // The pages again through the module: one job, coded the way the first
  // protocol codes it (the second writes the same pages).
  host::JobOptions coding = options;
  coding.protocol = host::Protocol::First;
  coding.bandHeight = bandHeight;
  Recoded recoded;
  host::JobDriver driver([&](std::span<const uint8_t> b) {
    if (recoded.bytes.size() > recoded.limit)
      return false;
    recoded.bytes.insert(recoded.bytes.end(), b.begin(), b.end());
    return true;
  });
  if (!outline.pages.empty() && !driver.Open(coding)) {
    *why = driver.Error();
    return false;
  }
  for (size_t n = 0; n < outline.pages.size(); ++n)
    if (!PageCodesAlike(bytes, outline, n, layout, width, driver, &recoded, why))
      return false;
  return true;
}

namespace {

// Whether two sets of planes that both fit a stream decode it to the same
// pictures: every plane's rows the same bytes, and planes with rows the
// same levels and bits per pixel.
bool ShowTheSame(std::span<const uint8_t> bytes, const engine::PlaneLayout &a,
                 const engine::PlaneLayout &b) {
  const stream::PlaneLayout la = DecoderLayoutOf(a), lb = DecoderLayoutOf(b);
  const stream::DecodedStream outline = stream::DecodeStream(bytes, la, false);
  for (size_t n = 0; n < outline.pages.size(); ++n) {
    const stream::DecodedPage pa = stream::DecodePageOf(bytes, outline, n, la);
    const stream::DecodedPage pb = stream::DecodePageOf(bytes, outline, n, lb);
    if (pa.planes.size() != pb.planes.size())
      return false;
    for (size_t p = 0; p < pa.planes.size(); ++p) {
      if (pa.planes[p].rows != pb.planes[p].rows)
        return false;
      if (!pa.planes[p].rows.empty() &&
          (a.bitsPerPixel != b.bitsPerPixel || p >= a.planes.size() || p >= b.planes.size() ||
           a.planes[p].levelCount != b.planes[p].levelCount))
        return false;
    }
  }
  return true;
}

std::string Named(const PlaneChoice &c) {
  return OptionsText(c.options) + " (" + PlanesText(c.layout) + ")";
}

} // namespace

namespace {

// Band height and feed mode as the stream's first page has them, unless
// the options give them.
void TakeFirstPageCoding(const ParsedArgs &args, const stream::DecodedStream &outline,
                         host::JobOptions *base) {
  if (outline.pages.empty())
    return;
  const stream::DecodedPage &first = outline.pages.front();
  if (!args.Has("--band-height") && !args.Has("--protocol") && first.bandHeight == 8)
    base->bandHeight = 8;
  if (!args.Has("--feed-mode"))
    base->feedMode = FeedModeOfByte(first.feedMode);
}

// Every set of planes with the stream's plane count that fits it; with
// whys, why each of the others does not.
std::vector<PlaneChoice> FittingChoices(std::span<const uint8_t> bytes,
                                        const host::JobOptions &base, int width,
                                        std::string *whys) {
  std::vector<PlaneChoice> fitting;
  for (PlaneChoice c : KnownPlaneChoices()) {
    c.options.bandHeight = base.bandHeight;
    c.options.protocol = base.protocol;
    c.options.feedMode = base.feedMode;
    std::string why;
    if (FitsStream(bytes, c.options, c.layout, width, &why))
      fitting.push_back(c);
    else if (whys && why.rfind("the colour set", 0) != 0)
      *whys += (whys->empty() ? "" : "; ") + OptionsText(c.options) + ": " + why;
  }
  return fitting;
}

// The job the options name, when the stream fits it.
JobSearch GivenJob(std::span<const uint8_t> bytes, const host::JobOptions &base, int width,
                   StreamJob *job, std::string *error) {
  engine::PlaneLayout layout;
  if (!JobLayoutOf(base, &layout, error))
    return JobSearch::OptionsDoNotFit;
  std::string why;
  if (FitsStream(bytes, base, layout, width, &why)) {
    *job = {base, layout, false};
    return JobSearch::Fits;
  }
  const std::vector<PlaneChoice> fitting = FittingChoices(bytes, base, width, nullptr);
  std::string list;
  for (const PlaneChoice &c : fitting)
    list += (list.empty() ? "" : "; ") + Named(c);
  *error = why + "; " +
           (fitting.empty() ? "no job configuration the module knows fits the stream"
                            : "the stream fits " + list);
  return JobSearch::OptionsDoNotFit;
}

// The one job the stream fits, found among those the module knows.
JobSearch FoundJob(std::span<const uint8_t> bytes, const stream::DecodedStream &outline,
                   const host::JobOptions &base, int width, StreamJob *job, std::string *error) {
  std::string whys;
  const std::vector<PlaneChoice> fitting = FittingChoices(bytes, base, width, &whys);
  if (fitting.empty()) {
    std::string colorSet;
    for (const stream::DecodedPage &page : outline.pages)
      if (colorSet.empty())
        colorSet = page.colorSet;
    *error = whys.empty() ? "no job configuration has the planes of its colour set \"" + colorSet +
                                "\" (see 'inkband configs')"
                          : "no job configuration the module knows fits the stream: " + whys;
    return JobSearch::NoneFits;
  }
  // Sets of planes that show the stream alike count as one.
  std::vector<const PlaneChoice *> distinct;
  for (const PlaneChoice &c : fitting)
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const PlaneChoice *d) { return ShowTheSame(bytes, d->layout, c.layout); }))
      distinct.push_back(&c);
  if (distinct.size() > 1) {
    std::string list;
    for (const PlaneChoice *c : distinct)
      list += (list.empty() ? "" : "; ") + Named(*c);
    *error = "the stream fits " + std::to_string(distinct.size()) +
             " job configurations that decode it differently; give the options of the one it "
             "was printed with: " +
             list;
    return JobSearch::SeveralFit;
  }
  *job = {fitting.front().options, fitting.front().layout, true};
  return JobSearch::Fits;
}

} // namespace

JobSearch StreamJobOf(std::span<const uint8_t> bytes, const ParsedArgs &args, int width,
                      StreamJob *job, std::string *error) {
  host::JobOptions base;
  if (!JobOptionsFrom(args, &base, error))
    return JobSearch::OptionsDoNotFit;
  const stream::DecodedStream outline = stream::DecodeStream(bytes, {}, false);
  TakeFirstPageCoding(args, outline, &base);
  if (SelectsConfiguration(args))
    return GivenJob(bytes, base, width, job, error);
  return FoundJob(bytes, outline, base, width, job, error);
}

} // namespace inkband::cli

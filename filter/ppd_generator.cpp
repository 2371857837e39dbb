// Writes the PPD of rastertoinkband. Its options, their choices and defaults
// are the job-option table's (host/job_option_table.h), in a group of user
// settings and one of advanced settings; the labels of the media, quality,
// plane-set, mode and four-plane choices and the constraints between them
// come from the module's configuration contract, so the PPD always offers
// what the module sets up; the rest of the file is fixed text.
//
//   inkband_ppd_generator OUT.ppd
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/job_option_table.h"
#include "inkband/inkband.h"
#include "inkband/inkband_config.h"

namespace {

// ExistsInAnyModeOrSet and ModeAndSetConstraints loop over this list, so a mode absent from it
// gets no constraints and does not count when a pair is looked for.
constexpr uint16_t kModes[] = {INKBAND_MODE_FIRST, INKBAND_MODE_SECOND};
// Indexed by plane-set number, 0 for the full set and 1 for the reduced one. The strings go into
// the constraints as InkbandPlaneSet choices, so they have to match the spellings the option table
// gives that option.
constexpr const char *kPlaneSets[] = {"Full", "Reduced"};
using inkband::host::FrontEnd;
using inkband::host::JobOptionEntry;
using inkband::host::JobOptionId;

std::string Decimal(long v) { return std::to_string(v); }

// Media and quality come in as class indices and are turned into the module's codes here. The
// result is true when InkbandConfigOf returns 0, and callers read *config only after that.
bool ConfigOf(uint16_t mode, int mediaClass, int qualityClass, int planeSet, bool fourPlane,
              InkbandJobConfig *config) {
  // Value-initialised, so a field of the selection that is not set below reaches the module as
  // zero.
  InkbandJobSelection s{};
  s.mode = mode;
  s.mediaCode = InkbandMediaCodeOf(mediaClass);
  s.qualityCode = InkbandQualityCodeOf(qualityClass);
  s.planeSet = static_cast<uint8_t>(planeSet);
  s.fourPlaneOverride = fourPlane ? 1 : 0;
  return InkbandConfigOf(&s, config) == 0;
}

// Looks only at whether a configuration is there, with the four-plane override off; without a set
// argument it asks about the full plane set.
bool Exists(uint16_t mode, int media, int quality, int set = 0) {
  InkbandJobConfig config;
  return ConfigOf(mode, media, quality, set, false, &config);
}

// A set keeps each level count once and in ascending order, which gives Yield a stable text and
// RangeOf its lowest and highest value.
std::set<int> LevelsOf(const InkbandJobConfig &c) {
  std::set<int> levels;
  for (int p = 0; p < c.planeCount; ++p)
    levels.insert(c.planes[p].levelCount);
  return levels;
}

// "6 inks 6+16 lv 4-bit"
std::string Yield(const InkbandJobConfig &c) {
  // Planes with 6, 16, 6 and 16 levels come out as "6+16". MediaLabel compares whole results of
  // this function to group qualities, so whatever is added to the text also splits those groups
  // finer.
  std::string levels;
  for (int l : LevelsOf(c))
    levels += (levels.empty() ? "" : "+") + Decimal(l);
  return Decimal(c.planeCount) + " inks " + levels + " lv " + Decimal(c.bitsPerPixel) + "-bit";
}

// "4-6" or "4"; with `joint` " or " instead of "-".
std::string RangeOf(const std::set<int> &values, const char *joint = "-") {
  // The set must not be empty, as both ends are dereferenced; QualityLabel and ModeLabel test
  // their ink sets first. Values between the ends are not shown: {2, 6, 16} gives "2-16", and {1,
  // 4} with " or " gives "1 or 4".
  const std::string low = Decimal(*values.begin()), high = Decimal(*values.rbegin());
  return values.size() == 1 ? low : low + joint + high;
}

// The loops in this program count classes, while the PPD names codes; these two helpers do the
// conversion wherever a class is printed.
std::string MediaCode(int media) { return Decimal(InkbandMediaCodeOf(media)); }
std::string QualityCode(int quality) { return Decimal(InkbandQualityCodeOf(quality)); }

// Media classes with a configuration in the first mode and the full plane set.
std::vector<int> OfferedMedia() {
  std::vector<int> media;
  for (int m = 0; m < INKBAND_MEDIA_CLASS_COUNT; ++m)
    for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q)
      if (Exists(INKBAND_MODE_FIRST, m, q)) {
        // One quality with a configuration is enough. Leaving the inner loop here keeps each class
        // in the list once, in ascending order.
        media.push_back(m);
        break;
      }
  return media;
}

// "0 - q0 6 inks 6+9 lv 4-bit, q10 4 inks 6 lv 4-bit, q15 q20 4 inks 2 lv 1-bit"
std::string MediaLabel(int media) {
  // A vector, not a map, so that groups stay in the order in which their first quality turns up
  // rather than sorted by yield text.
  std::vector<std::pair<std::string, std::string>> groups; // yield, qualities
  for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q) {
    InkbandJobConfig c;
    if (!ConfigOf(INKBAND_MODE_FIRST, media, q, 0, false, &c))
      continue;
    const std::string yield = Yield(c);
    bool joined = false;
    // When q15 and q20 both yield "4 inks 2 lv 1-bit", q15 opens the group and q20 finds it and is
    // appended, giving "q15 q20". A quality whose yield is new falls through to a group of its
    // own.
    for (auto &[y, qualities] : groups)
      if (y == yield) {
        qualities += " q" + QualityCode(q);
        joined = true;
      }
    if (!joined)
      groups.emplace_back(yield, "q" + QualityCode(q));
  }
  std::string label = MediaCode(media) + " -";
  // The pair holds the yield first, but the label prints the qualities before it.
  for (size_t i = 0; i < groups.size(); ++i)
    label += (i == 0 ? " " : ", ") + groups[i].second + " " + groups[i].first;
  return label;
}

// "Quality 15, 4-6 inks, 2-6 levels, 1 or 4-bit"
std::string QualityLabel(int quality, const std::vector<int> &media) {
  // Each set collects its values over all the media given, so the three ranges are independent of
  // each other: "4-6 inks, 2-6 levels" does not mean that one medium spans both.
  std::set<int> inks, levels, bits;
  for (int m : media) {
    InkbandJobConfig c;
    if (!ConfigOf(INKBAND_MODE_FIRST, m, quality, 0, false, &c))
      continue;
    inks.insert(c.planeCount);
    const std::set<int> l = LevelsOf(c);
    levels.insert(l.begin(), l.end());
    bits.insert(c.bitsPerPixel);
  }
  // Returning here also keeps RangeOf from being called with an empty ink set.
  if (inks.empty())
    return "Quality " + QualityCode(quality) + ", no configuration";
  return "Quality " + QualityCode(quality) + ", " + RangeOf(inks) + " inks, " + RangeOf(levels) +
         " levels, " + RangeOf(bits, " or ") + "-bit";
}

// "Reduced - fewer inks on codes 0 7 8 26 28 29 40"
std::string ReducedLabel(const std::vector<int> &media) {
  std::string codes;
  for (int m : media)
    for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q) {
      InkbandJobConfig full, reduced;
      // The order of the tests matters: the plane counts are compared only once both calls have
      // filled their configurations.
      if (ConfigOf(INKBAND_MODE_FIRST, m, q, 0, false, &full) &&
          ConfigOf(INKBAND_MODE_FIRST, m, q, 1, false, &reduced) &&
          reduced.planeCount < full.planeCount) {
        codes += " " + MediaCode(m);
        // One quality with fewer inks puts the media code in the list; going on would repeat the
        // code for further qualities.
        break;
      }
    }
  return "Reduced - fewer inks on codes" + codes;
}

// "Mode 240 (6 inks on code 26; no code 26 q5, code 29 q15)": how a mode
// differs from the first one.
std::string ModeLabel(uint16_t mode, const std::vector<int> &media) {
  std::string label = "Mode " + Decimal(mode);
  if (mode == INKBAND_MODE_FIRST)
    return label;
  std::string changed, missing;
  for (int m : media) {
    std::set<int> inks;
    for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q) {
      InkbandJobConfig first, other;
      // Both lookups are made before either result is tested, because a configuration found in the
      // first mode but not in the other is itself something to report.
      const bool inFirst = ConfigOf(INKBAND_MODE_FIRST, m, q, 0, false, &first);
      const bool inOther = ConfigOf(mode, m, q, 0, false, &other);
      // Only losses against the first mode are listed; a quality that just the other mode has is
      // not mentioned. The word "no" goes before the first entry alone and covers the whole list.
      if (inFirst && !inOther)
        missing += std::string(missing.empty() ? "no " : ", ") + "code " + MediaCode(m) + " q" +
                   QualityCode(q);
      // Collects the other mode's ink counts, and only for qualities where they differ from the
      // first mode, so a medium with equal counts throughout adds nothing to the label.
      if (inFirst && inOther && first.planeCount != other.planeCount)
        inks.insert(other.planeCount);
    }
    if (!inks.empty())
      changed += std::string(changed.empty() ? "" : ", ") + RangeOf(inks) + " inks on code " +
                 MediaCode(m);
  }
  if (changed.empty() && missing.empty())
    return label;
  // The semicolon appears only when both parts have text. With changes alone the label ends like
  // "(6 inks on code 26)", with losses alone like "(no code 26 q5)".
  return label + " (" + changed + (changed.empty() || missing.empty() ? "" : "; ") + missing + ")";
}

// The override is described by one sample, media class 0 with quality class 0 in the first mode,
// and the label names those codes to say so.
std::string OverrideLabel() {
  InkbandJobConfig c;
  if (!ConfigOf(INKBAND_MODE_FIRST, 0, 0, 0, true, &c))
    return "Off";
  return Yield(c) + " on code " + MediaCode(0) + ", quality " + QualityCode(0);
}

// The text ends with the General group still open: OptionGroups adds the ColorModel block to it
// and then writes its CloseGroup line, so nothing that opens another group may come between.
const char *kHead = R"PPD(*PPD-Adobe: "4.3"
*% inkband.ppd - print queue description for rastertoinkband, generated from
*% the module's configuration contract (libinkband_config).
*% CUPS renders each page to 8-bit CMYK, K, gray, RGB or sRGB raster, or
*% 1-bit K, at 600 or 1200 dpi; rastertoinkband turns it into the printer's
*% command stream. The InkbandMedia and InkbandQuality choices are the
*% module's plane configurations; their labels give what each yields in
*% the first mode with the full plane set: for each quality code the number
*% of inks, levels per pixel (lv) and bits per pixel.
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "INKBAND.PPD"
*Manufacturer: "inkband"
*Product: "(inkband)"
*ModelName: "inkband raster printer"
*ShortNickName: "inkband raster printer"
*NickName: "inkband raster printer, rastertoinkband"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsModelNumber: 0
*cupsManualCopies: False
*cupsFilter2: "application/vnd.cups-raster application/vnd.cups-raster-inkband 0 rastertoinkband"
*cupsLanguages: "en"

*OpenGroup: General/General

*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageSize A3/A3: "<</PageSize[842 1191]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize

*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageRegion A3/A3: "<</PageSize[842 1191]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion

*DefaultImageableArea: A4
*ImageableArea A4/A4: "9 9 586 833"
*ImageableArea Letter/US Letter: "9 9 603 783"
*ImageableArea A3/A3: "9 9 833 1182"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A3/A3: "842 1191"

*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/600 dpi: "<</HWResolution[600 600]>>setpagedevice"
*Resolution 1200dpi/1200 dpi: "<</HWResolution[1200 1200]>>setpagedevice"
*CloseUI: *Resolution

*% The raster CUPS renders: cupsColorSpace 6 CMYK, 3 K (0 = no ink),
*% 0 W (gray, 0 = black), 1 RGB, 19 sRGB.
)PPD";

// The PostScript code of each ColorModel choice: the raster CUPS renders.
const char *ColorModelCode(const std::string &choice) {
  // Each value continues the dictionary that LabelAndCode begins, so CMYK becomes
  // "<</cupsColorSpace 6/cupsBitsPerColor 8/cupsColorOrder 0/cupsCompression 0>>setpagedevice".
  // The map is static, which keeps the returned pointer valid after the call.
  static const std::map<std::string, std::string> kCodes = {
      {"CMYK", "6/cupsBitsPerColor 8"},  {"RGB", "1/cupsBitsPerColor 8"},
      {"sRGB", "19/cupsBitsPerColor 8"}, {"Gray", "0/cupsBitsPerColor 8"},
      {"Black", "3/cupsBitsPerColor 8"}, {"Mono", "3/cupsBitsPerColor 1"}};
  const auto it = kCodes.find(choice);
  // A spelling offered for ColourMode needs an entry in the map, since LabelAndCode appends the
  // result to a std::string, which must not be given a null pointer.
  return it == kCodes.end() ? nullptr : it->second.c_str();
}

// Lines that explain an option to whoever reads the PPD, before its block.
const char *CommentOf(JobOptionId id) {
  // OptionBlock puts this text directly before the OpenUI line, so every line of it has to start
  // with "*%" and end with its own newline; an option without an explanation gives an empty
  // string.
  switch (id) {
  case JobOptionId::Media:
    return "*% Media code: every code with a plane configuration; any code not listed\n"
           "*% acts as code 0.\n";
  case JobOptionId::IccProfile:
    return "*% Colour management in rastertoinkband: Auto uses the cupsICCProfile entry\n"
           "*% that matches ColorModel.MediaType.Resolution (none: the built-in\n"
           "*% separation), None always the built-in separation. A profile converts RGB,\n"
           "*% sRGB, AdobeRGB and gray rasters; CMYK rasters are taken as the printer's\n"
           "*% inks unless InkbandInputProfile names their CMYK profile, K rasters always\n"
           "*% are. Add entries such as\n"
           "*%   *cupsICCProfile sRGB../Plain paper: "
           "\"/usr/share/color/icc/ghostscript/default_cmyk.icc\"\n"
           "*% (relative names are in the CUPS data folder's profiles folder).\n";
  case JobOptionId::InputProfile:
    return "*% A job may give InkbandInputProfile=NAME: the CMYK profile (a file in the\n"
           "*% profile folders, e.g. ghostscript/default_cmyk.icc) that CMYK rasters go\n"
           "*% through to the printer profile, which the job must then have.\n";
  default:
    return "";
  }
}

// The options of each group, in the PPD's order.
constexpr JobOptionId kUserOptions[] = {JobOptionId::Media,        JobOptionId::Quality,
                                        JobOptionId::Halftone,     JobOptionId::IccProfile,
                                        JobOptionId::InputProfile, JobOptionId::Intent};
// The colour mode is in neither list because OptionGroups writes it separately, into the General
// group.
constexpr JobOptionId kAdvancedOptions[] = {
    JobOptionId::PlaneSet, JobOptionId::FourPlane, JobOptionId::Mode,   JobOptionId::BandHeight,
    JobOptionId::PageEnd,  JobOptionId::FeedMode,  JobOptionId::Threads};

void Line(std::string &out, const std::string &text) { out += text + "\n"; }

// A choice's label and PostScript code, in the PPD's spelling, with the
// contract's labels where it has them; false for a media code without a
// configuration, which the PPD does not offer.
bool LabelAndCode(JobOptionId id, const inkband::host::SpelledChoice &c,
                  const std::vector<int> &media, std::string *label, std::string *code) {
  *label = c.label;
  switch (id) {
  case JobOptionId::Media: {
    // The table's value is a media code but the list holds classes, so it is mapped back before
    // the search. On false, OptionBlock leaves the choice out.
    const int m = InkbandMediaClassOf(static_cast<int16_t>(c.value));
    if (std::find(media.begin(), media.end(), m) == media.end())
      return false;
    *label = MediaLabel(m);
    break;
  }
  // Unlike media, a quality is not dropped here: one without a configuration on the offered media
  // keeps its choice and is labelled "no configuration".
  case JobOptionId::Quality:
    *label = QualityLabel(InkbandQualityClassOf(static_cast<int16_t>(c.value)), media);
    break;
  case JobOptionId::PlaneSet:
    *label = c.value ? ReducedLabel(media) : "Full plane set (as labelled above)";
    break;
  case JobOptionId::FourPlane:
    *label = c.value ? OverrideLabel() : "Off";
    break;
  case JobOptionId::Mode:
    *label = ModeLabel(static_cast<uint16_t>(c.value), media);
    break;
  case JobOptionId::ColourMode:
    *code = std::string("<</cupsColorSpace ") + ColorModelCode(c.spelling) +
            "/cupsColorOrder 0/cupsCompression 0>>setpagedevice";
    break;
  // Other options keep the table's label. Their code stays empty, as it does for every option but
  // the colour mode, so the choice is written with "" as its PostScript.
  default:
    break;
  }
  return true;
}

// One option's block: the table's choices, its default, its comment.
std::string OptionBlock(JobOptionId id, int order, const std::vector<int> &media) {
  const JobOptionEntry &e = inkband::host::JobOption(id);
  // The constraint writers spell InkbandMedia, InkbandQuality, InkbandMode and InkbandPlaneSet out
  // as literals, so a keyword changed in the table has to be changed there too.
  const std::string key = e.ppdKeyword;
  std::string out = CommentOf(id);
  Line(out, "*OpenUI *" + key + "/" + e.label + ": " +
                (id == JobOptionId::FourPlane ? "Boolean" : "PickOne"));
  Line(out, "*OrderDependency: " + Decimal(order) + " AnySetup *" + key);
  // The default is spelled for the same front end as the choices below, so that it names one of
  // them in the same form.
  Line(out, "*Default" + key + ": " +
                inkband::host::SpellingOf(e, FrontEnd::Cups,
                                          inkband::host::DefaultOf(e, FrontEnd::Cups)));
  for (const inkband::host::SpelledChoice &c : inkband::host::OfferedChoices(e, FrontEnd::Cups)) {
    std::string label, code;
    if (LabelAndCode(id, c, media, &label, &code))
      Line(out, "*" + key + " " + c.spelling + "/" + label + ": \"" + code + "\"");
  }
  Line(out, "*CloseUI: *" + key);
  return out;
}

// The option groups: colour in General, then the user and advanced
// settings.
std::string OptionGroups(const std::vector<int> &media) {
  // The colour mode shares order 10 with page size and resolution from the fixed head; the
  // module's options follow at 20.
  std::string out = OptionBlock(JobOptionId::ColourMode, 10, media);
  Line(out, "");
  Line(out, "*CloseGroup: General");
  Line(out, "");
  Line(out, "*OpenGroup: Inkband/Ink Configuration");
  for (const JobOptionId id : kUserOptions) {
    Line(out, "");
    out += OptionBlock(id, 20, media);
  }
  Line(out, "");
  Line(out, "*CloseGroup: Inkband");
  Line(out, "");
  Line(out, "*% Settings for those who develop the printer: the module's job parameters");
  Line(out, "*% and the rendering threads (which never change the stream).");
  Line(out, "*OpenGroup: InkbandAdvanced/Advanced");
  for (const JobOptionId id : kAdvancedOptions) {
    Line(out, "");
    out += OptionBlock(id, 20, media);
  }
  Line(out, "");
  Line(out, "*CloseGroup: InkbandAdvanced");
  return out;
}

// Divides the work between the two constraint writers: pairs for which this is false belong to
// MissingPairConstraints, and pairs that exist somewhere but not everywhere to
// ModeAndSetConstraints.
bool ExistsInAnyModeOrSet(int media, int quality) {
  bool anywhere = false;
  for (uint16_t mode : kModes)
    for (int set = 0; set < 2; ++set)
      anywhere = anywhere || Exists(mode, media, quality, set);
  return anywhere;
}

// Pairs without a configuration in any mode or plane set are forbidden
// outright.
std::string MissingPairConstraints(const std::vector<int> &media) {
  std::string out;
  Line(out, "*% Media and quality codes without a configuration.");
  for (int m : media)
    for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q) {
      if (ExistsInAnyModeOrSet(m, q))
        continue;
      // A UIConstraints line works in one direction, from the first option to the second, so each
      // pair is written both ways round.
      Line(out,
           "*UIConstraints: *InkbandMedia " + MediaCode(m) + " *InkbandQuality " + QualityCode(q));
      Line(out,
           "*UIConstraints: *InkbandQuality " + QualityCode(q) + " *InkbandMedia " + MediaCode(m));
    }
  return out;
}

// Pairs one mode or plane set lacks are forbidden in that mode or set, and
// resolved to a quality of the same media that it has.
std::string ModeAndSetConstraints(const std::vector<int> &media) {
  std::string out;
  Line(out, "*% Configurations that one mode or plane set does not have.");
  for (uint16_t mode : kModes)
    for (int set = 0; set < 2; ++set)
      for (int m : media)
        for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q) {
          // Pairs missing everywhere are already forbidden by MissingPairConstraints and are
          // skipped here.
          if (Exists(mode, m, q, set) || !ExistsInAnyModeOrSet(m, q))
            continue;
          // Takes the lowest quality class that this medium has in the same mode and set: with
          // classes 0 and 2 present and 1 missing, class 1 resolves to 0. With none present there
          // is no quality to name, and no lines are written.
          int resolved = -1;
          for (int r = 0; r < INKBAND_QUALITY_CLASS_COUNT && resolved < 0; ++r)
            if (Exists(mode, m, r, set))
              resolved = r;
          if (resolved < 0)
            continue;
          // The name ties the constraint to its resolver and must be unique in the PPD. Mode 240,
          // set 0, code 26 and quality 5 give "m240s0c26q5".
          const std::string name =
              "m" + Decimal(mode) + "s" + Decimal(set) + "c" + MediaCode(m) + "q" + QualityCode(q);
          Line(out, "*cupsUIConstraints " + name + ": \"*InkbandMode " + Decimal(mode) +
                        " *InkbandPlaneSet " + kPlaneSets[set] + " *InkbandMedia " + MediaCode(m) +
                        " *InkbandQuality " + QualityCode(q) + "\"");
          Line(out,
               "*cupsUIResolver " + name + ": \"*InkbandQuality " + QualityCode(resolved) + "\"");
        }
  return out;
}

std::string Ppd() {
  // Computed once and passed on, so that the choices, labels and constraints all speak of the same
  // media.
  const std::vector<int> media = OfferedMedia();
  std::string out = kHead;
  out += OptionGroups(media);
  Line(out, "");
  out += MissingPairConstraints(media);
  out += ModeAndSetConstraints(media);
  Line(out, "");
  Line(out, "*DefaultFont: Courier");
  Line(out, "*Font Courier: Standard \"(002.004S)\" Standard ROM");
  Line(out, "*% End of inkband.ppd");
  return out;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: inkband_ppd_generator OUT.ppd\n");
    return 2;
  }
  // Written beside the target and renamed, so a failed run leaves no half file.
  const std::string target = argv[1];
  // The suffix goes on the full path, which keeps the temporary file in the target's directory and
  // the rename within one file system.
  const std::string temporary = target + ".tmp";
  const std::string text = Ppd();
  FILE *file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    std::perror(temporary.c_str());
    return 1;
  }
  // The result is kept rather than acted on at once, so that the file is closed whether or not the
  // write succeeded.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closing comes first because it flushes buffered data and may be where a full disk shows. The
  // rename runs only if closing and writing both succeeded, so a failure up to there leaves an
  // existing target as it was.
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::perror(target.c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}

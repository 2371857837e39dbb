// The job's planes, as the module's configuration contract gives them.
#include "host/job_configs.h"
#include "host/job_options.h"
#include "inkband/inkband_config.h"

namespace inkband::host {

// Translates between what a user or host asks for and what the configuration contract answers.
// LayoutOf finds the job's record through ConfigOf and copies it into the engine's own layout
// type. The name and parse functions go through the contract's classes, so a code is named after
// its class and a parsed name yields that class's code. In LayoutOf and the parsers, the result is
// written only on success and the error text only on failure.
bool LayoutOf(const JobOptions &options, engine::PlaneLayout *layout, std::string *error) {
  if (options.mode != INKBAND_MODE_FIRST && options.mode != INKBAND_MODE_SECOND) {
    *error = "mode " + std::to_string(options.mode) + " is not " +
             std::to_string(INKBAND_MODE_FIRST) + " or " + std::to_string(INKBAND_MODE_SECOND);
    return false;
  }
  // ConfigOf returns null for a bad mode too; with the mode checked above, null here means that
  // the contract has no configuration for these options.
  const InkbandJobConfig *found = ConfigOf(options);
  if (found == nullptr) {
    *error = "no plane configuration for " + Describe(options) + " (media class " +
             std::to_string(InkbandMediaClassOf(options.mediaCode)) + ", quality class " +
             std::to_string(InkbandQualityClassOf(options.qualityCode)) +
             "); see 'inkband configs'";
    return false;
  }
  const InkbandJobConfig &config = *found;
  engine::PlaneLayout out;
  out.bitsPerPixel = config.bitsPerPixel;
  out.widestLine = config.widestLine;
  out.colorSet = config.colorSet;
  // Plane order is kept, because JobDriver matches rows to planes by index.
  for (int p = 0; p < config.planeCount; ++p) {
    const InkbandPlaneInfo &info = config.planes[p];
    engine::PlaneSpec plane;
    plane.ink = info.ink;
    plane.levelCount = info.levelCount;
    plane.bitsPerPixel = info.bitsPerPixel;
    plane.planeType = info.coding;
    out.planes.push_back(plane);
  }
  *layout = std::move(out);
  return true;
}

int MaxPageWidth(const engine::PlaneLayout &layout) { return layout.widestLine; }

std::string MediaNameOf(int16_t mediaCode) {
  return InkbandMediaName(InkbandMediaClassOf(mediaCode));
}

std::string QualityNameOf(int16_t qualityCode) {
  return InkbandQualityName(InkbandQualityClassOf(qualityCode));
}

namespace {

// Media and quality share this loop by passing their own name and code functions; each class reads
// as "name (code)", joined by commas.
std::string ValidNames(const char *(*nameOf)(int), int16_t (*codeOf)(int), int count) {
  std::string list;
  for (int c = 0; c < count; ++c)
    list += std::string(c == 0 ? "" : ", ") + nameOf(c) + " (" + std::to_string(codeOf(c)) + ")";
  return list;
}

} // namespace

// The text is copied into a string because the lookup takes a C string and a string_view need not
// end in a null byte. A negative class means that the name is unknown.
bool ParseMedia(std::string_view text, int16_t *mediaCode, std::string *error) {
  const int mediaClass = InkbandMediaClassByName(std::string(text).c_str());
  if (mediaClass < 0) {
    *error = "--media must be one of " +
             ValidNames(InkbandMediaName, InkbandMediaCodeOf, INKBAND_MEDIA_CLASS_COUNT) +
             ", not '" + std::string(text) + "'";
    return false;
  }
  *mediaCode = InkbandMediaCodeOf(mediaClass);
  return true;
}

// Works as ParseMedia does, with the quality classes.
bool ParseQuality(std::string_view text, int16_t *qualityCode, std::string *error) {
  const int qualityClass = InkbandQualityClassByName(std::string(text).c_str());
  if (qualityClass < 0) {
    *error = "--quality must be one of " +
             ValidNames(InkbandQualityName, InkbandQualityCodeOf, INKBAND_QUALITY_CLASS_COUNT) +
             ", not '" + std::string(text) + "'";
    return false;
  }
  *qualityCode = InkbandQualityCodeOf(qualityClass);
  return true;
}

} // namespace inkband::host

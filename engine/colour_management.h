// Colour management with Little CMS: page colours to the printer's ink
// amounts through an ICC output profile, and back to sRGB for a soft proof.
//
// The colour-managed road is: input rows -> ColourJob's converter -> rows of
// device ink amounts (ColorModel::Cmyk, 0 no ink; ColorModel::CmykLight from a
// six-colour profile; or ColorModel::Gray light values for a black-only job)
// -> the renderer's own path for that model, which lays the device inks onto
// the job's planes. Without an output profile
// none of this runs and the built-in separation stays.
//
// Input colour: an image's embedded profile when it has one; else the
// profile given for inputs of its colour space; else sRGB for RGB, sGray for
// gray, and CMYK taken as is (already the printer's inks). Profiles are
// outside input: each is size-checked, its header and tag table checked,
// and refused with one line naming the file and the reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page_image.h"
#include "engine/plane_layout.h"
#include "engine/plane_render.h"

namespace inkband::engine {

enum class RenderingIntent {
  Perceptual,
  Relative, // relative colorimetric with black point compensation
  Saturation,
  Absolute,      // absolute colorimetric: for proofs that show the paper's colour
  RelativeNoBpc, // relative colorimetric without black point compensation
};

// "perceptual", "relative", "relative-no-bpc", "saturation", "absolute" (and
// the long forms "relative-colorimetric", "absolute-colorimetric"); false
// with *error listing the valid names.
[[nodiscard]] bool ParseIntent(std::string_view text, RenderingIntent *intent, std::string *error);
[[nodiscard]] const char *IntentName(RenderingIntent intent);
// An IPP print-rendering-intent keyword: auto (perceptual), perceptual,
// relative, relative-bpc, saturation, absolute; relative always gets black
// point compensation. False for any other.
[[nodiscard]] bool ParseIppIntent(std::string_view keyword, RenderingIntent *intent);

// What the job's planes take from a profile: four inks; black alone (every
// layout without C, M or Y planes), which takes a gray printer profile; or,
// for layouts with light cyan and light magenta planes, four inks or six
// (a six-colour profile, '6CLR': C, M, Y, K, light cyan, light magenta).
enum class DeviceInks { Cmyk, Black, CmykLight };
[[nodiscard]] DeviceInks DeviceInksOf(const PlaneLayout &layout);

// Where an input's colours are defined when it embeds no profile.
enum class InputSpace {
  Default,  // sRGB for Rgb, sGray for Gray, the printer's own inks for Cmyk
  Srgb,     // Rgb
  Sgray,    // Gray
  AdobeRgb, // Rgb, Adobe RGB (1998) primaries and gamma
  Device,   // the printer's own inks or black, taken as they are
};

// A profile file's bytes, limited to what a real profile may take.
inline constexpr size_t kMaxProfileBytes = 64u << 20;

// Reads the profile file at path and checks it as an ICC profile (header,
// size, tag table). False with *error = "<path>: <why>".
[[nodiscard]] bool ReadProfileFile(const std::string &path, std::vector<uint8_t> *bytes,
                                   std::string *error);
// The checks alone, for bytes from elsewhere (an image's embedded profile);
// *error = "<name>: <why>".
[[nodiscard]] bool CheckProfileBytes(std::span<const uint8_t> bytes, const std::string &name,
                                     std::string *error);

struct ColourOptions {
  std::string outputProfile;  // the printer's profile file; empty: no colour management
  std::string inputProfile;   // optional: for inputs of its colour space that embed none
  bool cmykInputOnly = false; // the input profile must be CMYK (for CMYK pages alone)
  RenderingIntent intent = RenderingIntent::Perceptual;
};

struct ColourContext; // Little CMS state of one job

// Converts rows of one kind of input to the device inks. Built once per job
// and input kind; ConvertRows may run on many threads at once.
class RowConverter {
public:
  ~RowConverter();
  RowConverter(const RowConverter &) = delete;
  RowConverter &operator=(const RowConverter &) = delete;

  [[nodiscard]] ColorModel InputModel() const { return in_; }
  [[nodiscard]] ColorModel OutputModel() const { return out_; }
  // True when rows go through unchanged (device inks without an input profile).
  [[nodiscard]] bool PassesThrough() const { return transform_ == nullptr; }

  // count rows of width pixels: in + i * inStride to out + i * outStride.
  void ConvertRows(const uint8_t *in, size_t inStride, uint8_t *out, size_t outStride, int width,
                   int count) const;

private:
  friend class ColourJob;
  RowConverter(ColorModel in, ColorModel out, void *transform);

  ColorModel in_;
  ColorModel out_;
  void *transform_;               // cmsHTRANSFORM; null: pass through
  std::vector<uint8_t> whiteOut_; // what a white input pixel becomes
};

class ColourJob {
public:
  ~ColourJob();
  ColourJob(const ColourJob &) = delete;
  ColourJob &operator=(const ColourJob &) = delete;

  // Loads and checks the profiles for a job whose planes take inks. Null
  // with *error set (one line naming the file and why) for a missing,
  // truncated or malformed profile, one of the wrong class or colour space,
  // or one Little CMS cannot use.
  [[nodiscard]] static std::unique_ptr<ColourJob> Open(const ColourOptions &options,
                                                       DeviceInks inks, std::string *error);
  // The same with the output profile's bytes at hand (options.outputProfile
  // names them in errors).
  [[nodiscard]] static std::unique_ptr<ColourJob> OpenWithProfile(std::span<const uint8_t> bytes,
                                                                  const ColourOptions &options,
                                                                  DeviceInks inks,
                                                                  std::string *error);

  // The profile's inks: CmykLight only for a six-colour profile (a CMYK one
  // on planes with light inks gives Cmyk).
  [[nodiscard]] DeviceInks Inks() const { return inks_; }
  [[nodiscard]] RenderingIntent Intent() const { return intent_; }
  // The model of the rows the converters give.
  [[nodiscard]] ColorModel DeviceModel() const {
    return inks_ == DeviceInks::Black       ? ColorModel::Gray
           : inks_ == DeviceInks::CmykLight ? ColorModel::CmykLight
                                            : ColorModel::Cmyk;
  }

  // The converter for pages of this model and input space, with the page's
  // embedded profile (may be empty; source names it in errors). Built at the
  // first page of its kind, then the same object for every later one. Null
  // with *error set for an unusable embedded profile.
  [[nodiscard]] const RowConverter *ConverterFor(ColorModel model, InputSpace space,
                                                 std::span<const uint8_t> embedded,
                                                 const std::string &source, std::string *error);
  // How many converters the job holds.
  [[nodiscard]] size_t ConvertersBuilt() const { return converters_.size(); }

  // Converters for embedded profiles the job keeps (about 1 MB each): a job
  // of many images, each with a profile of its own, drops the oldest. A
  // converter for an embedded profile stays valid until this many others
  // have been asked for; every other converter lives as long as the job.
  static constexpr size_t kEmbeddedKept = 8;

  // Soft proof: device ink rows (DeviceModel()) to sRGB rows, through the
  // output profile (relative colorimetric, or absolute for the Absolute
  // intent, so the paper shows its colour). Thread-safe once built.
  [[nodiscard]] bool ProofRows(const uint8_t *device, size_t deviceStride, uint8_t *rgb,
                               size_t rgbStride, int width, int count, std::string *error);
  // The same of one row of 16-bit device amounts (0 .. 65535), through the
  // profile's own tables rather than a grid sampled from them: exact, at
  // about a fifth of the speed.
  [[nodiscard]] bool ProofWideRow(const uint16_t *device, uint8_t *rgb, int width,
                                  std::string *error);
  // The planes as the printer lays them down, seen on an sRGB screen: the
  // ink laid around each pixel through the profile (SoftProof, which does
  // the same row by row).
  [[nodiscard]] bool ProofPlanes(std::span<const PlaneRaster> planes, PageImage *page,
                                 std::string *error);

private:
  ColourJob() = default;
  [[nodiscard]] void *InputProfileFor(ColorModel model, InputSpace space,
                                      std::span<const uint8_t> embedded, const std::string &source,
                                      std::string *error);

  std::unique_ptr<ColourContext> context_;
  DeviceInks inks_ = DeviceInks::Cmyk;
  RenderingIntent intent_ = RenderingIntent::Perceptual;
  std::vector<uint8_t> inputProfile_; // the given input profile's bytes, checked
  std::string inputProfileName_;
  std::map<std::string, std::unique_ptr<RowConverter>> converters_;
  std::deque<std::string> embeddedKeys_; // oldest first
  [[nodiscard]] void *ProofTransform(bool wide, std::string *error);
  void *proof_ = nullptr;     // cmsHTRANSFORM, 8-bit device inks to sRGB
  void *proofWide_ = nullptr; // cmsHTRANSFORM, 16-bit device inks to sRGB
};

// How much of each device ink channel (C M Y K c m of DeviceModel() rows;
// black alone in channel 0 for DeviceInks::Black) one full plane of an ink
// lays, 255 a full ink: light inks count as kLightInkDensity of their dark
// ink (CmykLight: as themselves), red as magenta and yellow, green as cyan
// and yellow.
[[nodiscard]] std::array<int, 6> DeviceSharesOf(char ink, DeviceInks inks);

// The device ink amounts of row y of the planes (as DeviceModel() rows),
// pixel by pixel: each plane's level as a share of full ink, by
// DeviceSharesOf.
void DeviceRowOf(std::span<const PlaneRaster> planes, int y, DeviceInks inks, uint8_t *out);
// The same of one row of packed plane rows (null: no ink).
void DeviceRowOfPlaneRows(std::span<const uint8_t *const> rows, std::span<const PlaneSpec> planes,
                          int width, int bitsPerPixel, DeviceInks inks, uint8_t *out);

// The page converted in place to the device inks through the job's
// converter for its model and space, in bands of rows on the machine's
// threads. False with *error set.
[[nodiscard]] bool ConvertPage(ColourJob &job, PageImage *page, InputSpace space,
                               std::span<const uint8_t> embedded, const std::string &source,
                               std::string *error);

} // namespace inkband::engine

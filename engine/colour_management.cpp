// ICC profiles through Little CMS: checking, input profile choice, cached
// 8-bit transforms to the device inks, and the soft proof back to sRGB.
#include "engine/colour_management.h"

#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/soft_proof.h"

namespace inkband::engine {

// One job's Little CMS context: its own error text, its profiles.
struct ColourContext {
  cmsContext context = nullptr;
  // The latest message KeepError received. ConverterFor and ProofTransform clear it before making
  // a transform, so that what they then report belongs to that attempt.
  std::string lastError;
  cmsHPROFILE output = nullptr;
  std::string outputName;

  // The profile was opened in this context, so it has to be closed before the context is deleted.
  ~ColourContext() {
    if (output)
      cmsCloseProfile(output);
    if (context)
      cmsDeleteContext(context);
  }
};

namespace {

// Little CMS calls this with the failing context, whose user data is the ColourContext given to
// cmsCreateContext. A later message replaces an earlier one, and nothing is printed.
void KeepError(cmsContext context, cmsUInt32Number, const char *text) {
  if (auto *c = static_cast<ColourContext *>(cmsGetContextUserData(context)))
    c->lastError = text ? text : "";
}

// Reads four bytes, most significant first, with no bounds check: the caller must know that at + 3
// lies inside b. Bytes 61 63 73 70 (hex) give 0x61637370.
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Four printable characters, as every ICC signature is.
bool IsSignature(uint32_t sig) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint32_t c = sig >> shift & 0xff;
    if (c < 32 || c >= 127)
      return false;
  }
  return true;
}

// For error texts: a byte that cannot be printed shows as '?', so a damaged file cannot put
// control characters into a message.
std::string Signature(uint32_t sig) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(sig >> shift & 0xff);
    s += c >= 32 && c < 127 ? c : '?';
  }
  return s;
}

std::string ClassName(cmsProfileClassSignature cls) {
  switch (cls) {
  case cmsSigInputClass:
    return "an input device profile (class 'scnr')";
  case cmsSigDisplayClass:
    return "a display profile (class 'mntr')";
  case cmsSigOutputClass:
    return "a printer profile (class 'prtr')";
  case cmsSigLinkClass:
    return "a device link (class 'link')";
  case cmsSigAbstractClass:
    return "an abstract profile (class 'abst')";
  case cmsSigColorSpaceClass:
    return "a colour space profile (class 'spac')";
  case cmsSigNamedColorClass:
    return "a named colour profile (class 'nmcl')";
  default:
    return "a profile of unknown class '" + Signature(cls) + "'";
  }
}

std::string SpaceName(cmsColorSpaceSignature space) {
  switch (space) {
  case cmsSigRgbData:
    return "RGB";
  case cmsSigGrayData:
    return "gray";
  case cmsSigCmykData:
    return "CMYK";
  case cmsSig6colorData:
    return "6-colour";
  default: {
    // Signatures shorter than four letters are padded with spaces, which would look odd inside a
    // sentence: 'Lab ' is shown as "Lab".
    std::string s = Signature(space);
    while (!s.empty() && s.back() == ' ')
      s.pop_back();
    return s;
  }
  }
}

// Used in both directions: for the space an input profile must have to suit an image, and for the
// space the printer profile must have to suit the job's device model.
cmsColorSpaceSignature SpaceOf(ColorModel model) {
  switch (model) {
  case ColorModel::Gray:
    return cmsSigGrayData;
  case ColorModel::Rgb:
    return cmsSigRgbData;
  case ColorModel::Cmyk:
    return cmsSigCmykData;
  case ColorModel::CmykLight:
    return cmsSig6colorData;
  }
  return cmsSigRgbData;
}

// Interleaved 8-bit samples. In the gray and RGB formats 255 is light, in the ink formats 0 is no
// ink; IsWhite and the RowConverter constructor rely on the same polarity. ProofTransform derives
// its 16-bit format from the value returned here.
cmsUInt32Number FormatOf(ColorModel model) {
  switch (model) {
  case ColorModel::Gray:
    return TYPE_GRAY_8;
  case ColorModel::Rgb:
    return TYPE_RGB_8;
  case ColorModel::Cmyk:
    return TYPE_CMYK_8;
  case ColorModel::CmykLight:
    return TYPE_CMYK6_8;
  }
  return TYPE_RGB_8;
}

// Relative and RelativeNoBpc give the same Little CMS intent; what tells them apart is the black
// point flag that FlagsOf adds, so a transform for printing needs both functions.
cmsUInt32Number LcmsIntent(RenderingIntent intent) {
  switch (intent) {
  case RenderingIntent::Perceptual:
    return INTENT_PERCEPTUAL;
  case RenderingIntent::Relative:
  case RenderingIntent::RelativeNoBpc:
    return INTENT_RELATIVE_COLORIMETRIC;
  case RenderingIntent::Saturation:
    return INTENT_SATURATION;
  case RenderingIntent::Absolute:
    return INTENT_ABSOLUTE_COLORIMETRIC;
  }
  return INTENT_PERCEPTUAL;
}

// The 8-bit transforms sample the colour path on a grid of 52 points a
// channel: every fifth code value is a node, where the transform gives what
// the unoptimised path gives; between nodes it interpolates (about 1 MB a
// transform, 0.1 s to build, as fast per pixel as Little CMS's default 33).
// CMYK input keeps Little CMS's own grid: 52^4 nodes would take 58 MB.
cmsUInt32Number FlagsOf(RenderingIntent intent, ColorModel input) {
  // 52 points leave 51 steps over the range 0 to 255, which is 5 code values a step. Gray input,
  // like CMYK, gets no grid flag.
  const cmsUInt32Number grid = input == ColorModel::Rgb ? cmsFLAGS_GRIDPOINTS(52) : 0;
  return grid | (intent == RenderingIntent::Relative ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
}

// The sRGB tone curve, for the built-in sGray.
cmsHPROFILE CreateSgray(cmsContext context) {
  // Parameters g, a, b, c, d of Little CMS's type 4 curve: (a * x + b)^g from x = d upwards and c
  // * x below it. At x = 0.04045 the linear part gives 0.04045 / 12.92, about 0.00313, where the
  // power part takes over.
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve *curve = cmsBuildParametricToneCurve(context, 4, srgb);
  // The profile stores a copy of the curve, so the curve is freed here whether or not the profile
  // could be made. A null result goes back to the caller, and ConverterFor turns it into an error
  // text.
  cmsHPROFILE p = curve ? cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve) : nullptr;
  if (curve)
    cmsFreeToneCurve(curve);
  return p;
}

// Adobe RGB (1998): D65 white, its primaries, gamma 563/256.
cmsHPROFILE CreateAdobeRgb(cmsContext context) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {
      {0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve *gamma = cmsBuildGamma(context, 563.0 / 256.0);
  if (!gamma)
    return nullptr;
  // One curve serves the three channels. The profile copies it, so it is freed once, not three
  // times.
  cmsToneCurve *curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfileTHR(context, &white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return p;
}

// Paper white in the model's own terms. The AND of the RGB bytes is 255 just when all three are
// 255; the OR of the ink bytes is 0 just when no channel has ink, so a single stray bit sends the
// pixel through the transform.
bool IsWhite(const uint8_t *px, ColorModel model) {
  switch (model) {
  case ColorModel::Gray:
    return px[0] == 255;
  case ColorModel::Rgb:
    return (px[0] & px[1] & px[2]) == 255;
  case ColorModel::Cmyk:
    return (px[0] | px[1] | px[2] | px[3]) == 0;
  case ColorModel::CmykLight:
    return (px[0] | px[1] | px[2] | px[3] | px[4] | px[5]) == 0;
  }
  return false;
}

// White runs this long are filled with white's result instead of going
// through the transform: a page is mostly paper, and a transform unpacks and
// packs every pixel even when its cache hits.
constexpr int kWhiteRun = 32;

} // namespace

// Some intents have two spellings. On an unknown word *intent keeps its value and *error lists the
// accepted ones.
bool ParseIntent(std::string_view text, RenderingIntent *intent, std::string *error) {
  if (text == "perceptual")
    *intent = RenderingIntent::Perceptual;
  else if (text == "relative" || text == "relative-colorimetric")
    *intent = RenderingIntent::Relative;
  else if (text == "relative-no-bpc")
    *intent = RenderingIntent::RelativeNoBpc;
  else if (text == "saturation")
    *intent = RenderingIntent::Saturation;
  else if (text == "absolute" || text == "absolute-colorimetric")
    *intent = RenderingIntent::Absolute;
  else {
    *error = "rendering intent '" + std::string(text) +
             "' is not one of perceptual, relative, relative-no-bpc, saturation, absolute";
    return false;
  }
  return true;
}

// Takes a different word list from ParseIntent: "auto" stands for perceptual, and the longer
// "-colorimetric" spellings are unknown here. On false *intent is untouched and there is no error
// text, so the caller has to supply its own.
bool ParseIppIntent(std::string_view text, RenderingIntent *intent) {
  if (text == "auto" || text == "perceptual")
    *intent = RenderingIntent::Perceptual;
  else if (text == "relative" || text == "relative-bpc")
    *intent = RenderingIntent::Relative;
  else if (text == "saturation")
    *intent = RenderingIntent::Saturation;
  else if (text == "absolute")
    *intent = RenderingIntent::Absolute;
  else
    return false;
  return true;
}

// The names are words that ParseIntent accepts, so a printed intent can be parsed back to the same
// value.
const char *IntentName(RenderingIntent intent) {
  switch (intent) {
  case RenderingIntent::Perceptual:
    return "perceptual";
  case RenderingIntent::Relative:
    return "relative";
  case RenderingIntent::RelativeNoBpc:
    return "relative-no-bpc";
  case RenderingIntent::Saturation:
    return "saturation";
  case RenderingIntent::Absolute:
    return "absolute";
  }
  return "perceptual";
}

DeviceInks DeviceInksOf(const PlaneLayout &layout) {
  const std::string inks = layout.Inks();
  // Without a coloured ink the job counts as black alone, even if the layout has no planes.
  if (inks.find_first_of("CMYcmRG") == std::string::npos)
    return DeviceInks::Black;
  // The light model needs both light inks; with one of them the job stays Cmyk, and DeviceSharesOf
  // counts that ink as a weaker cyan or magenta. Thus inks "CMYKcm" give CmykLight and "CMYKc"
  // gives Cmyk.
  return inks.find('c') != std::string::npos && inks.find('m') != std::string::npos
             ? DeviceInks::CmykLight
             : DeviceInks::Cmyk;
}

// Checks the header and the tag table before Little CMS sees the bytes; printer, input and
// embedded profiles all pass through here first. The order matters: each test makes the reads and
// subtractions of the later ones valid. Tag contents are not looked at, so Little CMS can still
// refuse a profile that passes.
bool CheckProfileBytes(std::span<const uint8_t> bytes, const std::string &name,
                       std::string *error) {
  auto refuse = [&](const std::string &why) {
    *error = name + ": " + why;
    return false;
  };
  // 132 bytes are the 128-byte header and the 4-byte tag count, which covers each fixed offset
  // read below.
  if (bytes.size() < 132)
    return refuse(bytes.empty() ? "empty, not an ICC profile"
                                : "not an ICC profile (" + std::to_string(bytes.size()) +
                                      " bytes, shorter than a profile header)");
  if (Be32(bytes, 36) != 0x61637370) // 'acsp'
    return refuse("not an ICC profile (no 'acsp' signature in the header)");
  // The file may be longer than the declared size, but not shorter. From here on the limits come
  // from the declared size, so trailing bytes do not count as part of the profile.
  const uint32_t declared = Be32(bytes, 0);
  if (declared > bytes.size())
    return refuse("truncated ICC profile (the header declares " + std::to_string(declared) +
                  " bytes, there are " + std::to_string(bytes.size()) + ")");
  // Also keeps declared - 132 from wrapping around in the tag count test.
  if (declared < 132)
    return refuse("bad ICC profile header (declared size " + std::to_string(declared) + ")");
  // lcms2 hands the class and the colour spaces back as enums, where a word
  // that no signature has is not a value they can hold.
  static constexpr struct {
    size_t at;
    const char *what;
  } kSignatures[] = {{12, "device class"}, {16, "colour space"}, {20, "connection space"}};
  // The class is at byte 12, the colour space at 16 and the connection space at 20; any four
  // printable characters pass, known to Little CMS or not.
  for (const auto &field : kSignatures)
    if (!IsSignature(Be32(bytes, field.at)))
      return refuse("bad ICC profile header (its " + std::string(field.what) +
                    " is not a signature)");
  const unsigned major = bytes[8];
  if (major < 2 || major > 4)
    return refuse("ICC version " + std::to_string(major) + " is not supported (2 or 4 are)");
  const uint32_t tags = Be32(bytes, 128);
  if (tags == 0)
    return refuse("bad ICC profile (no tags)");
  // A table entry takes 12 bytes. Dividing the room, rather than multiplying the count, cannot
  // overflow: a declared size of 500 leaves 368 bytes, so at most 30 entries. Once this holds, the
  // loop's reads stay inside the bytes.
  if (tags > (declared - 132) / 12)
    return refuse("truncated ICC profile (its tag table of " + std::to_string(tags) +
                  " entries runs past its end)");
  for (uint32_t i = 0; i < tags; ++i) {
    // An entry is the tag's signature, its offset and its size, four bytes each.
    const size_t at = 132 + 12 * static_cast<size_t>(i);
    const uint32_t offset = Be32(bytes, at + 4), size = Be32(bytes, at + 8);
    // offset + size could wrap in 32 bits, so the size is tested first and then subtracted. With
    // 1000 bytes declared and a tag of 200, offsets from 132 to 800 pass.
    if (offset < 132 || size > declared || offset > declared - size)
      return refuse("truncated ICC profile (tag '" + Signature(Be32(bytes, at)) + "' at " +
                    std::to_string(offset) + " of " + std::to_string(size) +
                    " bytes lies past its end)");
  }
  return true;
}

// Reads a whole profile and checks it with CheckProfileBytes, so true means that *bytes holds a
// profile with a sound header and tag table. On false *bytes may already have been overwritten.
bool ReadProfileFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  // Opened without blocking, so a FIFO named as a profile is refused, not
  // waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer is about the file that will be read even
  // if the path is replaced meanwhile. A directory, which can be opened for reading, is turned
  // away here.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = path + ": not a regular file, not an ICC profile";
    return false;
  }
  // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
  // still has to be closed by itself.
  std::FILE *f = fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // Tested before the buffer is allocated, so the file's size cannot force a huge allocation.
  if (static_cast<unsigned long long>(st.st_size) > kMaxProfileBytes) {
    std::fclose(f);
    *error = path + ": " + std::to_string(st.st_size) + " bytes, more than an ICC profile takes (" +
             std::to_string(kMaxProfileBytes) + ")";
    return false;
  }
  bytes->assign(static_cast<size_t>(st.st_size), 0);
  // An empty file skips the read and goes on to CheckProfileBytes, which reports it as empty.
  const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f);
  // Asked before fclose, after which the stream may not be used.
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    *error = path + ": read error";
    return false;
  }
  // The file may have shrunk since fstat. Cutting the buffer to what was read lets the declared
  // size test report a truncated profile, instead of zeros passing for data.
  bytes->resize(got);
  return CheckProfileBytes(*bytes, path, error);
}

// RowConverter.

RowConverter::RowConverter(ColorModel in, ColorModel out, void *transform)
    : in_(in), out_(out), transform_(transform) {
  // One output pixel for paper white, worked out once here and copied by ConvertRows into white
  // runs. It comes from the transform itself, so a filled run matches a converted one even where
  // the profile gives paper a little ink.
  whiteOut_.assign(static_cast<size_t>(ChannelsOf(out)), 0);
  // Six bytes hold a pixel of the widest model. White is 255 in gray and RGB, and 0, no ink, in
  // the ink models.
  uint8_t white[6] = {255, 255, 255, 255, 255, 255};
  if (HoldsInks(in))
    std::fill(white, white + 6, 0);
  if (transform_)
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), white, whiteOut_.data(), 1);
  else
    std::copy(white, white + whiteOut_.size(), whiteOut_.begin());
}

// The converter owns its transform, which belongs to the job's context, so the converter must be
// gone before that context is deleted; ColourJob's destructor sees to that.
RowConverter::~RowConverter() {
  if (transform_)
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// Strides are in bytes and may exceed the pixels of a row; bytes past width are not written. It
// changes no member, so ConvertPage can run it from several threads on separate rows.
void RowConverter::ConvertRows(const uint8_t *in, size_t inStride, uint8_t *out, size_t outStride,
                               int width, int count) const {
  const size_t inPx = static_cast<size_t>(ChannelsOf(in_));
  const size_t outPx = static_cast<size_t>(ChannelsOf(out_));
  for (int y = 0; y < count; ++y) {
    const uint8_t *src = in + static_cast<size_t>(y) * inStride;
    uint8_t *dst = out + static_cast<size_t>(y) * outStride;
    // Without a transform the rows are copied. ConverterFor makes such converters with the same
    // input and output model, so inPx is right for both sides.
    if (!transform_) {
      std::memcpy(dst, src, static_cast<size_t>(width) * inPx);
      continue;
    }
    // Pixels before a long white run go through the transform in one call;
    // the run is filled with white's result.
    int start = 0, x = 0;
    // start is the first pixel not yet written, x the scan position. With width 100 and pixels 10
    // to 49 white, 0 to 9 are converted, 10 to 49 filled, start becomes 50, and the call after the
    // loop converts 50 to 99.
    while (x < width) {
      if (!IsWhite(src + static_cast<size_t>(x) * inPx, in_)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < width && IsWhite(src + static_cast<size_t>(end) * inPx, in_))
        ++end;
      // A shorter run inside the row stays with its neighbours and is converted with them, which
      // avoids splitting the row into many small calls. A run that reaches the row's end is filled
      // whatever its length, as that splits nothing.
      if (end - x >= kWhiteRun || end == width) {
        // False where the row begins with the run or an earlier fill ended here, so the transform
        // is not called for zero pixels.
        if (x > start)
          cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), src + start * inPx,
                         dst + start * outPx, static_cast<cmsUInt32Number>(x - start));
        for (int w = x; w < end; ++w)
          std::memcpy(dst + static_cast<size_t>(w) * outPx, whiteOut_.data(), outPx);
        start = end;
      }
      // Moves past the run in both cases. After a short run start stays behind, so those white
      // pixels are part of the next converted stretch.
      x = end;
    }
    // The pixels after the last fill; there are none if the row ended in white.
    if (width > start)
      cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), src + start * inPx,
                     dst + start * outPx, static_cast<cmsUInt32Number>(width - start));
  }
}

// ColourJob.

ColourJob::~ColourJob() {
  // Transforms go while the context they were made in is alive. The members, context_ among them,
  // are destroyed after this body, so leaving the converters to their own destruction would tie
  // this to the order of declaration.
  converters_.clear();
  if (proof_)
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(proof_));
  if (proofWide_)
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(proofWide_));
}

std::unique_ptr<ColourJob> ColourJob::Open(const ColourOptions &options, DeviceInks inks,
                                           std::string *error) {
  // Little CMS copies a profile opened from memory for reading, so the job's printer profile
  // outlives this buffer.
  std::vector<uint8_t> bytes;
  if (!ReadProfileFile(options.outputProfile, &bytes, error))
    return nullptr;
  return OpenWithProfile(bytes, options, inks, error);
}

// Sets the job up in order: context, printer profile, optional input profile, then a first
// transform as a test. The result is a job that can convert sRGB, or null with *error set. The
// name in the messages is options.outputProfile, even though the bytes come from the caller.
std::unique_ptr<ColourJob> ColourJob::OpenWithProfile(std::span<const uint8_t> bytes,
                                                      const ColourOptions &options, DeviceInks inks,
                                                      std::string *error) {
  // Each early return below destroys the job, and with it the context and the printer profile if
  // they were opened.
  std::unique_ptr<ColourJob> job(new ColourJob());
  job->inks_ = inks;
  job->intent_ = options.intent;
  job->context_ = std::make_unique<ColourContext>();
  ColourContext &c = *job->context_;
  // The context keeps the address of c for KeepError. c is held through a pointer, so moving the
  // job's owner does not move it.
  c.context = cmsCreateContext(nullptr, &c);
  if (!c.context) {
    *error = "cannot set up colour management";
    return nullptr;
  }
  // Set before a profile is opened, so that an opening failure leaves its reason in lastError.
  cmsSetLogErrorHandlerTHR(c.context, KeepError);

  // The printer's profile: a printer profile of the inks the planes take.
  const std::string &path = options.outputProfile;
  if (!CheckProfileBytes(bytes, path, error))
    return nullptr;
  c.outputName = path;
  c.output =
      cmsOpenProfileFromMemTHR(c.context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (!c.output) {
    *error = path + ": unreadable ICC profile (" + c.lastError + ")";
    return nullptr;
  }
  const cmsProfileClassSignature cls = cmsGetDeviceClass(c.output);
  const cmsColorSpaceSignature space = cmsGetColorSpace(c.output);
  if (cls != cmsSigOutputClass) {
    *error = path + ": " + ClassName(cls) + ", not a printer profile";
    return nullptr;
  }
  // Planes with light inks take a CMYK profile (the light inks split from it)
  // or a six-colour one, whose channels go to the planes as they are.
  if (inks == DeviceInks::CmykLight && space == cmsSigCmykData) {
    // The job drops to four channels, while the parameter inks still says CmykLight.
    // DeviceSharesOf, given Cmyk, then counts light ink as part of the cyan or magenta channel.
    job->inks_ = DeviceInks::Cmyk;
  } else if (space == cmsSig6colorData && inks == DeviceInks::Cmyk) {
    *error = path + ": a 6-colour printer profile (CMYK, light cyan, light magenta); this job's " +
             "planes have no light inks (a CMYK printer profile)";
    return nullptr;
  } else if (space != SpaceOf(job->DeviceModel())) {
    *error = path + ": a " + SpaceName(space) + " printer profile; this job's planes take " +
             (inks == DeviceInks::Black ? "black ink alone (a gray printer profile)"
              : inks == DeviceInks::Cmyk
                  ? "CMYK inks"
                  : "CMYK inks and light cyan, light magenta (a CMYK or 6-colour printer profile)");
    return nullptr;
  }

  // The given input profile, checked now, used for inputs of its colour space.
  if (!options.inputProfile.empty()) {
    // The bytes are kept, not an open profile: InputProfileFor opens them anew for each converter
    // that needs them.
    if (!ReadProfileFile(options.inputProfile, &job->inputProfile_, error))
      return nullptr;
    job->inputProfileName_ = options.inputProfile;
    // Opened just to read its class and colour space, and closed before the tests so that no
    // return below leaks it.
    cmsHPROFILE in =
        cmsOpenProfileFromMemTHR(c.context, job->inputProfile_.data(),
                                 static_cast<cmsUInt32Number>(job->inputProfile_.size()));
    if (!in) {
      *error = options.inputProfile + ": unreadable ICC profile (" + c.lastError + ")";
      return nullptr;
    }
    // Link, abstract and named colour profiles do not describe an input device's colours, so they
    // are refused below; display, input, printer and colour space profiles may serve.
    const cmsProfileClassSignature inClass = cmsGetDeviceClass(in);
    const cmsColorSpaceSignature inSpace = cmsGetColorSpace(in);
    cmsCloseProfile(in);
    if (inClass == cmsSigLinkClass || inClass == cmsSigAbstractClass ||
        inClass == cmsSigNamedColorClass) {
      *error = options.inputProfile + ": " + ClassName(inClass) + ", not an input colour profile";
      return nullptr;
    }
    // One of another colour space would leave CMYK pages as they are, without a word.
    if (options.cmykInputOnly && inSpace != cmsSigCmykData) {
      *error = options.inputProfile + ": its colour space is " + SpaceName(inSpace) +
               ", not CMYK (the input profile is the profile of CMYK pages)";
      return nullptr;
    }
    // Being limited to these three spaces, the given profile never matches a six-ink image in
    // ConverterFor.
    if (inSpace != cmsSigRgbData && inSpace != cmsSigGrayData && inSpace != cmsSigCmykData) {
      *error = options.inputProfile + ": a " + SpaceName(inSpace) +
               " profile; input profiles are RGB, gray or CMYK";
      return nullptr;
    }
  }

  // The transform from sRGB shows now whether the profile works at all.
  if (!job->ConverterFor(ColorModel::Rgb, InputSpace::Srgb, {}, "sRGB", error))
    return nullptr;
  // The converter for sRGB is already in converters_, so the first sRGB image finds it made.
  return job;
}

// Returns a newly opened profile that the caller must close, or null. An embedded profile takes
// precedence over space. Default may be passed only if the given profile suits the model, which
// ConverterFor has tested. When a built-in profile cannot be made, *error stays as it was;
// ConverterFor recognises that case by the empty text.
void *ColourJob::InputProfileFor(ColorModel model, InputSpace space,
                                 std::span<const uint8_t> embedded, const std::string &source,
                                 std::string *error) {
  ColourContext &c = *context_;
  auto open = [&](std::span<const uint8_t> bytes, const std::string &name) -> cmsHPROFILE {
    cmsHPROFILE p = cmsOpenProfileFromMemTHR(c.context, bytes.data(),
                                             static_cast<cmsUInt32Number>(bytes.size()));
    if (!p) {
      *error = name + ": unreadable ICC profile (" + c.lastError + ")";
      return nullptr;
    }
    return p;
  };
  if (!embedded.empty()) {
    const std::string name = source + ": its embedded profile";
    if (!CheckProfileBytes(embedded, name, error))
      return nullptr;
    cmsHPROFILE p = open(embedded, name);
    if (!p)
      return nullptr;
    const cmsProfileClassSignature cls = cmsGetDeviceClass(p);
    const cmsColorSpaceSignature sp = cmsGetColorSpace(p);
    // The class is tested before the space, so a device link is reported as a link and not as
    // having the wrong colours.
    if (cls == cmsSigLinkClass || cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass) {
      *error = name + " is " + ClassName(cls) + ", not an input colour profile";
    } else if (sp != SpaceOf(model)) {
      *error = name + " is " + SpaceName(sp) + ", the image is " + SpaceName(SpaceOf(model));
    } else {
      return p;
    }
    // The profile opened but does not suit the image, and the caller gets null, so it has to be
    // closed here.
    cmsCloseProfile(p);
    return nullptr;
  }
  switch (space) {
  case InputSpace::Default: // the given input profile, of the model's colour space
    return open(inputProfile_, inputProfileName_);
  case InputSpace::Srgb:
    return cmsCreate_sRGBProfileTHR(c.context);
  case InputSpace::AdobeRgb:
    return CreateAdobeRgb(c.context);
  case InputSpace::Sgray:
    return CreateSgray(c.context);
  default:
    return nullptr;
  }
}

// Finds or makes the converter for one kind of input. The job owns the result: a pointer for an
// embedded profile holds until enough other embedded profiles push it out of the cache. The cache
// is changed without a lock, so calls on one job must not overlap.
const RowConverter *ColourJob::ConverterFor(ColorModel model, InputSpace space,
                                            std::span<const uint8_t> embedded,
                                            const std::string &source, std::string *error) {
  // Which profile the rows are in decides the converter: the embedded one,
  // the given input profile (for inputs of its colour space), or a built-in
  // space; Default stands for the given profile from here on.
  if (embedded.empty() && space == InputSpace::Default) {
    // Bytes 16 to 19 hold the profile's colour space. The size test also covers the case of no
    // given profile, where the buffer is empty.
    const bool given = inputProfile_.size() > 19 &&
                       Be32(inputProfile_, 16) == static_cast<uint32_t>(SpaceOf(model));
    // Without a matching profile, RGB is taken as sRGB and gray as sGray, while ink models pass
    // through as device inks. A CMYK profile given for the job therefore leaves RGB images on
    // sRGB.
    space = given                       ? InputSpace::Default
            : model == ColorModel::Rgb  ? InputSpace::Srgb
            : model == ColorModel::Gray ? InputSpace::Sgray
                                        : InputSpace::Device;
  }
  // A built-in space fits one model, so gray samples labelled sRGB are refused. With an embedded
  // profile the label is not looked at here; InputProfileFor compares the profile with the model
  // instead.
  if (embedded.empty() &&
      (((space == InputSpace::Srgb || space == InputSpace::AdobeRgb) && model != ColorModel::Rgb) ||
       (space == InputSpace::Sgray && model != ColorModel::Gray))) {
    *error = source + ": a " + SpaceName(SpaceOf(model)) + " image cannot be in that colour space";
    return nullptr;
  }
  const bool passes = embedded.empty() && space == InputSpace::Device;
  // The key is the model as a digit, the space as a letter and, for embedded profiles, 'E' and all
  // the profile's bytes: values 1 and 0 give "1a". Using the whole bytes instead of a hash means
  // two different profiles cannot share a converter.
  std::string key{static_cast<char>('0' + static_cast<int>(model)),
                  static_cast<char>('a' + static_cast<int>(space))};
  if (!embedded.empty())
    key.append("E").append(embedded.begin(), embedded.end());
  if (auto it = converters_.find(key); it != converters_.end())
    return it->second.get();

  if (passes) {
    // Device inks as they are; the renderer lays them onto the planes (a CMYK
    // page of a black-only job through its own CMYK path).
    auto converter = std::unique_ptr<RowConverter>(new RowConverter(model, model, nullptr));
    return converters_.emplace(key, std::move(converter)).first->second.get();
  }

  ColourContext &c = *context_;
  std::string why;
  // Collected apart from *error, so an empty text shows that a built-in profile failed without a
  // message of its own.
  cmsHPROFILE input =
      static_cast<cmsHPROFILE>(InputProfileFor(model, space, embedded, source, &why));
  if (!input) {
    *error = why.empty() ? source + ": cannot make its input profile (" + c.lastError + ")" : why;
    return nullptr;
  }
  // Otherwise a message left from an earlier failure could be reported as the reason for this one.
  c.lastError.clear();
  cmsHTRANSFORM transform =
      cmsCreateTransformTHR(c.context, input, FormatOf(model), c.output, FormatOf(DeviceModel()),
                            LcmsIntent(intent_), FlagsOf(intent_, model));
  // The finished transform no longer needs the input profile. The printer profile stays open for
  // later transforms and the proof.
  cmsCloseProfile(input);
  if (!transform) {
    const std::string from = !embedded.empty()              ? source + "'s embedded profile"
                             : space == InputSpace::Default ? inputProfileName_
                                                            : "the built-in input profile";
    *error = c.outputName + ": cannot make a " + IntentName(intent_) + " transform from " + from +
             " (" + (c.lastError.empty() ? "no such intent" : c.lastError) + ")";
    return nullptr;
  }
  if (!embedded.empty()) {
    // Profiles leave in the order they were added; a cache hit returns earlier and does not renew
    // an entry. Converters without an embedded profile are not queued, so they stay for the job's
    // life. Reached only after the transform succeeded, so a bad profile pushes nothing out.
    if (embeddedKeys_.size() == kEmbeddedKept) {
      converters_.erase(embeddedKeys_.front());
      embeddedKeys_.pop_front();
    }
    embeddedKeys_.push_back(key);
  }
  // The converter takes over the transform and will delete it.
  auto converter = std::unique_ptr<RowConverter>(new RowConverter(model, DeviceModel(), transform));
  return converters_.emplace(key, std::move(converter)).first->second.get();
}

// Makes the device to sRGB transform on first use and keeps it, one for 8-bit and one for 16-bit
// amounts. The destructor deletes both, so callers must not.
void *ColourJob::ProofTransform(bool wide, std::string *error) {
  // A reference to the member, so the assignment below fills the cache. After a failure it stays
  // null and the next call tries again.
  void *&proof = wide ? proofWide_ : proof_;
  if (proof)
    return proof;
  ColourContext &c = *context_;
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(c.context);
  c.lastError.clear();
  // An absolute job is shown with the paper's own tint; the other intents are shown relative to
  // the paper, which becomes screen white. No black point compensation is asked for, so a weak
  // printer black looks weak on screen too.
  const RenderingIntent shown =
      intent_ == RenderingIntent::Absolute ? RenderingIntent::Absolute : RenderingIntent::Relative;
  // 16-bit amounts go through the profile's own tables, not a grid sampled
  // from them: a grid cannot follow a table back to colour as steep as
  // ps_cmyk.icc's near full ink (the last 1% of ink there darkens L* by 3.5;
  // a sampled grid is up to 13 dE2000 off, the 8-bit amounts alone 1.7 L*).
  const cmsUInt32Number format = FormatOf(DeviceModel());
  // Replaces just the bytes-per-sample field, 1 by 2; colour space and channel count stay those of
  // the 8-bit format.
  const cmsUInt32Number wideFormat = (format & ~BYTES_SH(7)) | BYTES_SH(2);
  proof = srgb
              ? cmsCreateTransformTHR(c.context, c.output, wide ? wideFormat : format, srgb,
                                      TYPE_RGB_8, LcmsIntent(shown), wide ? cmsFLAGS_NOOPTIMIZE : 0)
              : nullptr;
  if (srgb)
    cmsCloseProfile(srgb);
  if (!proof)
    *error = c.outputName + ": cannot show the printer's colours on screen (" +
             (c.lastError.empty() ? "the profile holds no device-to-colour table" : c.lastError) +
             ")";
  return proof;
}

// Turns 8-bit device rows into 3-byte sRGB pixels, a row per call to the transform because either
// stride may include padding.
bool ColourJob::ProofRows(const uint8_t *device, size_t deviceStride, uint8_t *rgb,
                          size_t rgbStride, int width, int count, std::string *error) {
  void *proof = ProofTransform(false, error);
  if (!proof)
    return false;
  for (int y = 0; y < count; ++y)
    cmsDoTransform(static_cast<cmsHTRANSFORM>(proof),
                   device + static_cast<size_t>(y) * deviceStride,
                   rgb + static_cast<size_t>(y) * rgbStride, static_cast<cmsUInt32Number>(width));
  return true;
}

// The same proof for one row of 16-bit amounts, interleaved in the device model's channel order,
// with full ink at 65535 for ink channels.
bool ColourJob::ProofWideRow(const uint16_t *device, uint8_t *rgb, int width, std::string *error) {
  void *proof = ProofTransform(true, error);
  if (!proof)
    return false;
  cmsDoTransform(static_cast<cmsHTRANSFORM>(proof), device, rgb,
                 static_cast<cmsUInt32Number>(width));
  return true;
}

bool ColourJob::ProofPlanes(std::span<const PlaneRaster> planes, PageImage *page,
                            std::string *error) {
  // No planes give an empty page and count as success.
  if (planes.empty()) {
    *page = {};
    return true;
  }
  // The first plane sets the size of the page and the bits per pixel used for all of them.
  const int width = planes[0].width, height = planes[0].height;
  *page = MakeBlankPage(width, height, ColorModel::Rgb);
  std::vector<PlaneSpec> specs;
  for (const PlaneRaster &plane : planes)
    specs.push_back({plane.ink, plane.levelCount, plane.bitsPerPixel, 0});
  SoftProof proof(*this, specs, width, height, planes[0].bitsPerPixel);
  std::vector<const uint8_t *> rows(planes.size());
  int done = 0;
  // Rows are placed by the count of rows received, not by y, so the page comes out right as long
  // as they arrive from top to bottom.
  const auto write = [&](const uint8_t *rgb, std::string *) {
    std::copy(rgb, rgb + 3 * static_cast<size_t>(width), page->Row(done++));
    return true;
  };
  for (int y = 0; y < height; ++y) {
    // A plane that ends above row y, or is narrower than the page, gives a null pointer, so no row
    // is read past its end.
    for (size_t p = 0; p < planes.size(); ++p)
      rows[p] = y < planes[p].height && planes[p].width >= width ? planes[p].Row(y) : nullptr;
    if (!proof.AddRow(rows, write, error))
      return false;
  }
  return true;
}

// How much of each device channel, 0 to 255, a full level of one ink stands for. The channels run
// cyan, magenta, yellow, black, light cyan, light magenta; in a black job only the first is used
// and coloured inks count nothing.
std::array<int, 6> DeviceSharesOf(char ink, DeviceInks inks) {
  std::array<int, 6> share{};
  if (inks == DeviceInks::Black) {
    share[0] = ink == 'K' ? 255 : 0;
    return share;
  }
  const bool lightGiven = inks == DeviceInks::CmykLight;
  switch (ink) {
  case 'C':
    share[0] = 255;
    break;
  case 'M':
    share[1] = 255;
    break;
  case 'Y':
    share[2] = 255;
    break;
  case 'K':
    share[3] = 255;
    break;
  case 'c':
    // With six channels light cyan has its own and fills it. With four it adds to cyan, at the
    // lower weight kLightInkDensity; light magenta below works alike.
    share[lightGiven ? 4 : 0] = lightGiven ? 255 : kLightInkDensity;
    break;
  case 'm':
    share[lightGiven ? 5 : 1] = lightGiven ? 255 : kLightInkDensity;
    break;
  case 'R':
    // Red counts as full magenta and yellow, and green below as full cyan and yellow, since the
    // device has no channel for them.
    share[1] = share[2] = 255;
    break;
  case 'G':
    share[0] = share[2] = 255;
    break;
  default:
    break;
  }
  return share;
}

// Adds up what the planes lay on each pixel and writes width pixels of device samples to out,
// which must have room for width times the channel count. Rows that are null count as no ink.
void DeviceRowOfPlaneRows(std::span<const uint8_t *const> rows, std::span<const PlaneSpec> planes,
                          int width, int bitsPerPixel, DeviceInks inks, uint8_t *out) {
  const int channels = inks == DeviceInks::Black ? 1 : inks == DeviceInks::CmykLight ? 6 : 4;
  // Plain ints, because several inks can push a channel past 255 before the limit is applied at
  // the end.
  std::vector<int> sum(static_cast<size_t>(width) * static_cast<size_t>(channels), 0);
  for (size_t p = 0; p < planes.size() && p < rows.size(); ++p) {
    const PlaneSpec &plane = planes[p];
    const uint8_t *row = rows[p];
    if (!row)
      continue;
    // The highest level means full ink. A plane with a level count of 0 or 1 gets 1, which avoids
    // dividing by zero.
    const int top = plane.levelCount > 1 ? plane.levelCount - 1 : 1;
    const std::array<int, 6> share = DeviceSharesOf(plane.ink, inks);
    for (int x = 0; x < width; ++x) {
      // The packed bits can hold a value above the plane's highest level; it counts as full ink.
      const int level = std::min(LevelAt(row, x, bitsPerPixel), top);
      if (level == 0)
        continue;
      int *s = &sum[static_cast<size_t>(x) * static_cast<size_t>(channels)];
      // Multiplied before dividing, so little is lost: level 2 of a 4-level plane with share 255
      // gives 255 * 2 / 3 = 170, where dividing first would give 0.
      for (int ch = 0; ch < channels; ++ch)
        s[ch] += share[static_cast<size_t>(ch)] * level / top;
    }
  }
  for (size_t i = 0; i < sum.size(); ++i) {
    // Full magenta under full red makes 510 in the magenta channel and is held at 255.
    const int v = std::min(sum[i], 255);
    // The black job's device model is gray, where 255 is paper, so the ink sum is turned round: no
    // ink gives 255 and full ink 0.
    out[i] = static_cast<uint8_t>(inks == DeviceInks::Black ? 255 - v : v);
  }
}

// Row y of whole planes, passed on to DeviceRowOfPlaneRows with the first plane's width and depth.
// Without planes out is left untouched.
void DeviceRowOf(std::span<const PlaneRaster> planes, int y, DeviceInks inks, uint8_t *out) {
  if (planes.empty())
    return;
  const int width = planes[0].width;
  std::vector<const uint8_t *> rows;
  std::vector<PlaneSpec> specs;
  for (const PlaneRaster &plane : planes) {
    rows.push_back(y < plane.height && plane.width >= width ? plane.Row(y) : nullptr);
    specs.push_back({plane.ink, plane.levelCount, plane.bitsPerPixel, 0});
  }
  DeviceRowOfPlaneRows(rows, specs, width, planes[0].bitsPerPixel, inks, out);
}

// Converts a page to device samples in place. On failure the page is unchanged and *error is set;
// on success its model may have changed, so the caller must read it again.
bool ConvertPage(ColourJob &job, PageImage *page, InputSpace space,
                 std::span<const uint8_t> embedded, const std::string &source, std::string *error) {
  const RowConverter *converter = job.ConverterFor(page->model, space, embedded, source, error);
  if (!converter)
    return false;
  // The samples are device inks already, so the page stays as it is and no copy is made.
  if (converter->PassesThrough())
    return true;
  PageImage out;
  out.width = page->width;
  out.height = page->height;
  out.model = converter->OutputModel();
  // RowBytes depends on the width and model, so they are set before the samples are sized.
  out.samples.resize(out.RowBytes() * static_cast<size_t>(out.height));
  // Bands of rows on the machine's threads: one transform serves them all.
  const int threads =
      std::clamp(static_cast<int>(std::min(std::thread::hardware_concurrency(), 8u)), 1,
                 std::max(1, page->height / 64));
  // Rounded up so that the bands cover all rows: 1001 rows on 8 threads make bands of 126, the
  // last one 119. A page under 128 rows gets one thread.
  const int band = (page->height + threads - 1) / threads;
  auto convert = [&](int first) {
    // The last band may be shorter, and a page without rows gives 0 and no call.
    const int count = std::min(band, page->height - first);
    if (count > 0)
      converter->ConvertRows(page->Row(first), page->RowBytes(), out.Row(first), out.RowBytes(),
                             page->width, count);
  };
  std::vector<std::thread> workers;
  // Starts at 1, since the calling thread converts the first band itself.
  for (int t = 1; t < threads; ++t)
    workers.emplace_back(convert, t * band);
  convert(0);
  // The threads read *page and write into out, so they must all finish before out is moved into
  // *page.
  for (std::thread &w : workers)
    w.join();
  *page = std::move(out);
  return true;
}

} // namespace inkband::engine

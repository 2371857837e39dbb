// Little CMS for embedded profiles, plain formulas without them.
#include "image_colour.h"

#include <lcms2.h>

#include "engine/colour_management.h"

namespace inkband::papp {
namespace {

namespace engine = inkband::engine;

// Turns rows of 8-bit pixels into gray or RGB, through a Little CMS transform or, without one,
// integer formulas. The choice is made once, when the object is built: a missing or unusable
// profile leaves transform_ null, and Convert then takes the formulas for every row. The object
// owns the transform and its context until it is destroyed.
uint8_t Luma(unsigned r, unsigned g, unsigned b) {
  // The weights add up to 256, so the shift divides by their sum, and 128 rounds to nearest: white
  // gives (65280 + 128) >> 8 = 255.
  return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

// Light left by an ink and black on white paper.
uint8_t Light(unsigned ink, unsigned black) {
  // Adding 127 rounds to nearest: ink 128 with no black gives (127 * 255 + 127) / 255 = 127, and
  // full black gives 0 whatever the ink.
  return static_cast<uint8_t>(((255 - ink) * (255 - black) + 127) / 255);
}

cmsColorSpaceSignature SpaceOf(engine::ColorModel model) {
  return model == engine::ColorModel::Gray  ? cmsSigGrayData
         : model == engine::ColorModel::Rgb ? cmsSigRgbData
                                            : cmsSigCmykData;
}

// Must agree with SpaceOf: the profile is checked against that one, while the transform reads
// pixels by this one.
cmsUInt32Number FormatOf(engine::ColorModel model) {
  return model == engine::ColorModel::Gray  ? TYPE_GRAY_8
         : model == engine::ColorModel::Rgb ? TYPE_RGB_8
                                            : TYPE_CMYK_8;
}

// sGray: the D50 white and sRGB's tone curve.
cmsHPROFILE CreateSgray(cmsContext context) {
  // In the order type 4 takes them: exponent, scale, offset, slope of the linear part, and the
  // input where the curve takes over from it.
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve *curve = cmsBuildParametricToneCurve(context, 4, srgb);
  if (!curve)
    return nullptr;
  cmsHPROFILE gray = cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve);
  // The profile keeps its own copy of the curve, so this one is freed whether or not the profile
  // was made.
  cmsFreeToneCurve(curve);
  return gray;
}

} // namespace

std::unique_ptr<ImageColour> ImageColour::For(engine::ColorModel image,
                                              std::span<const uint8_t> profile,
                                              engine::ColorModel page, std::string *note) {
  std::unique_ptr<ImageColour> colour(new ImageColour(image, page));
  if (profile.empty())
    return colour;
  std::string why;
  if (!engine::CheckProfileBytes(profile, "its embedded ICC profile", &why)) {
    *note = why;
    return colour;
  }
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (!context) {
    *note = "no memory for its embedded ICC profile";
    return colour;
  }
  cmsSetLogErrorHandlerTHR(context, nullptr);
  cmsHPROFILE in = cmsOpenProfileFromMemTHR(context, profile.data(),
                                            static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out =
      page == engine::ColorModel::Gray ? CreateSgray(context) : cmsCreate_sRGBProfileTHR(context);
  cmsHTRANSFORM transform = nullptr;
  if (!in)
    *note = "its embedded ICC profile cannot be read";
  else if (cmsGetColorSpace(in) != SpaceOf(image))
    *note = "its embedded ICC profile is not of the image's colour space";
  else if (out)
    transform = cmsCreateTransformTHR(context, in, FormatOf(image), out, FormatOf(page),
                                      INTENT_PERCEPTUAL, 0);
  // Keeps a more exact reason set above; *note must therefore come in empty.
  if (in && out && !transform && note->empty())
    *note = "its embedded ICC profile cannot convert the image's colours";
  // A finished transform no longer needs its profiles, so they are closed on success and failure
  // alike.
  if (in)
    cmsCloseProfile(in);
  if (out)
    cmsCloseProfile(out);
  if (!transform) {
    cmsDeleteContext(context);
    return colour;
  }
  // From here the destructor frees both; until now each early return had to leave the members
  // null.
  colour->context_ = context;
  colour->transform_ = transform;
  return colour;
}

ImageColour::~ImageColour() {
  // The transform was allocated in the context, so it goes first.
  if (transform_)
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  if (context_)
    cmsDeleteContext(static_cast<cmsContext>(context_));
}

void ImageColour::Convert(const uint8_t *in, uint8_t *out, int width) const {
  if (transform_) {
    // Little CMS counts pixels here, not bytes.
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out,
                   static_cast<cmsUInt32Number>(width));
    return;
  }
  const bool gray = page_ == engine::ColorModel::Gray;
  for (int x = 0; x < width; ++x) {
    unsigned r = 0, g = 0, b = 0;
    switch (image_) {
    case engine::ColorModel::Gray:
      r = g = b = in[x];
      break;
    case engine::ColorModel::Rgb:
      r = in[3 * x];
      g = in[3 * x + 1];
      b = in[3 * x + 2];
      break;
    default: // CMYK ink amounts (no image reads as more inks)
      r = Light(in[4 * x], in[4 * x + 3]);
      g = Light(in[4 * x + 1], in[4 * x + 3]);
      b = Light(in[4 * x + 2], in[4 * x + 3]);
      break;
    }
    if (gray) {
      // Luma of three equal values v is (256 * v + 128) >> 8 = v, so passing gray through gives
      // the same result.
      out[x] = image_ == engine::ColorModel::Gray ? static_cast<uint8_t>(r) : Luma(r, g, b);
    } else {
      out[3 * x] = static_cast<uint8_t>(r);
      out[3 * x + 1] = static_cast<uint8_t>(g);
      out[3 * x + 2] = static_cast<uint8_t>(b);
    }
  }
}

} // namespace inkband::papp

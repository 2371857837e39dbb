// The six-colour test profile: the CMYK profile's tables sampled into 16-bit
// colour lookup tables, with the light inks split off and folded back.
#include "support/six_colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace inkband::testing {
namespace {

// Grid points a channel: Lab to the inks, and the six inks to Lab.
constexpr cmsUInt32Number kToDeviceGrid = 33;
constexpr cmsUInt32Number kToLabGrid = 5;

// The light ink's strength, in its dark ink's amounts.
constexpr double kLightStrength = 0.5;

cmsUInt16Number Word(double v) {
  return static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

// Lab (16-bit, as the connection space holds it) to C M Y K c m.
int ToDevice(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
  cmsUInt16Number cmyk[4];
  cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, cmyk, 1);
  for (int ch = 0; ch < 2; ++ch) {
    const double v = cmyk[ch] / 65535.0;
    const double dark = v <= kLightStrength ? 0 : (v - kLightStrength) / (1 - kLightStrength);
    out[ch] = Word(dark);
    out[4 + ch] = Word(v <= kLightStrength ? v / kLightStrength : 1 - dark);
  }
  out[2] = cmyk[2];
  out[3] = cmyk[3];
  return TRUE;
}

// C M Y K c m to Lab.
int ToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
  const cmsUInt16Number cmyk[4] = {Word((in[0] + kLightStrength * in[4]) / 65535.0),
                                   Word((in[1] + kLightStrength * in[5]) / 65535.0), in[2], in[3]};
  cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), cmyk, out, 1);
  return TRUE;
}

// Curves, a sampled table, curves: the form a version 4 lookup table tag holds.
cmsPipeline *Sampled(cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number grid,
                     cmsSAMPLER16 sampler, cmsHTRANSFORM transform) {
  cmsPipeline *lut = cmsPipelineAlloc(nullptr, in, out);
  cmsStage *table = cmsStageAllocCLut16bit(nullptr, grid, in, out, nullptr);
  if (!lut || !table || !cmsStageSampleCLut16bit(table, sampler, transform, 0) ||
      !cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, in, nullptr)) ||
      !cmsPipelineInsertStage(lut, cmsAT_END, table) ||
      !cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, out, nullptr))) {
    if (lut)
      cmsPipelineFree(lut);
    return nullptr;
  }
  return lut;
}

} // namespace

bool WriteSixColourProfile(const std::string &cmykProfile, const std::string &path) {
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(cmykProfile.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toCmyk =
      cmyk && lab ? cmsCreateTransform(lab, TYPE_Lab_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0)
                  : nullptr;
  cmsHTRANSFORM toLab =
      cmyk && lab ? cmsCreateTransform(cmyk, TYPE_CMYK_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0)
                  : nullptr;
  if (cmyk)
    cmsCloseProfile(cmyk);
  if (lab)
    cmsCloseProfile(lab);
  bool ok = false;
  if (toCmyk && toLab) {
    cmsPipeline *toDevice = Sampled(3, 6, kToDeviceGrid, ToDevice, toCmyk);
    cmsPipeline *toColour = Sampled(6, 3, kToLabGrid, ToLab, toLab);
    cmsHPROFILE six = cmsCreateProfilePlaceholder(nullptr);
    cmsMLU *name = cmsMLUalloc(nullptr, 1);
    if (toDevice && toColour && six && name) {
      cmsSetProfileVersion(six, 4.3);
      cmsSetDeviceClass(six, cmsSigOutputClass);
      cmsSetColorSpace(six, cmsSig6colorData);
      cmsSetPCS(six, cmsSigLabData);
      cmsMLUsetASCII(name, "en", "US", "inkband test six-colour printer");
      ok = cmsWriteTag(six, cmsSigProfileDescriptionTag, name) &&
           cmsWriteTag(six, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
           cmsWriteTag(six, cmsSigBToA0Tag, toDevice) &&
           cmsWriteTag(six, cmsSigAToB0Tag, toColour) && cmsSaveProfileToFile(six, path.c_str());
    }
    if (name)
      cmsMLUfree(name);
    if (six)
      cmsCloseProfile(six);
    if (toDevice)
      cmsPipelineFree(toDevice);
    if (toColour)
      cmsPipelineFree(toColour);
  }
  if (toCmyk)
    cmsDeleteTransform(toCmyk);
  if (toLab)
    cmsDeleteTransform(toLab);
  return ok;
}

} // namespace inkband::testing

// ICC profiles are outside input (a user's file, an image's embedded
// profile): any bytes are either refused with one line naming them, or make
// a job whose transforms convert rows and proof them back without fault.
//
// Input: one byte choosing the use (bit 0: the printer's profile, else an
// image's embedded one; bits 1-2: the image's colour model; bit 3: black
// ink alone; bits 4-5: the intent; bit 6: planes with light inks, which take
// a six-colour profile too), then the profile's bytes.
#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/colour_management.h"
#include "fuzz_input.h"

namespace {

using namespace inkband;

// A gray printer profile made by Little CMS, for jobs that take the fuzzed
// bytes as an image's profile.
const std::vector<uint8_t> &GrayPrinterProfile() {
  static const std::vector<uint8_t> bytes = [] {
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> out(size);
    cmsSaveProfileToMem(p, out.data(), &size);
    cmsCloseProfile(p);
    return out;
  }();
  return bytes;
}

void ExpectOneLine(const std::string &error) {
  INKBAND_FUZZ_CHECK(!error.empty());
  INKBAND_FUZZ_CHECK(error.find('\n') == std::string::npos);
  INKBAND_FUZZ_CHECK(error.rfind("fuzz.icc", 0) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const uint8_t use = in.U8();
  const auto profile = in.Rest();
  const engine::ColorModel model = static_cast<engine::ColorModel>((use >> 1 & 3) % 3);
  engine::ColourOptions options;
  options.outputProfile = "fuzz.icc";
  options.intent = static_cast<engine::RenderingIntent>(use >> 4 & 3);
  std::string error;

  std::unique_ptr<engine::ColourJob> job;
  const engine::RowConverter *converter = nullptr;
  if (use & 1) {
    const engine::DeviceInks inks = use & 8    ? engine::DeviceInks::Black
                                    : use & 64 ? engine::DeviceInks::CmykLight
                                               : engine::DeviceInks::Cmyk;
    job = engine::ColourJob::OpenWithProfile(profile, options, inks, &error);
    if (!job) {
      ExpectOneLine(error);
      return 0;
    }
    converter = job->ConverterFor(model, engine::InputSpace::Default, {}, "fuzz.icc", &error);
  } else {
    job = engine::ColourJob::OpenWithProfile(GrayPrinterProfile(), options,
                                             engine::DeviceInks::Black, &error);
    INKBAND_FUZZ_CHECK(job != nullptr);
    converter = job->ConverterFor(model, engine::InputSpace::Default, profile, "fuzz.icc", &error);
  }
  if (!converter) {
    ExpectOneLine(error);
    return 0;
  }

  // A row of every kind of pixel through the transform and back.
  constexpr int kWidth = 67;
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 4);
  for (size_t i = 0; i < row.size(); ++i)
    row[i] = static_cast<uint8_t>(i * 37 + (i % 5 == 0 ? 255 : 0));
  std::vector<uint8_t> device(static_cast<size_t>(kWidth) * 6);
  converter->ConvertRows(row.data(), 0, device.data(), 0, kWidth, 1);
  if (converter->OutputModel() == job->DeviceModel()) {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 3);
    if (!job->ProofRows(device.data(), 0, rgb.data(), 0, kWidth, 1, &error))
      ExpectOneLine(error);
  }
  return 0;
}

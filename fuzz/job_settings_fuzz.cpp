// Fuzzes the printer application's reading of a job's vendor attributes
// (job_settings.h, job_colour.h): the values a client sends as text, the
// printer's -default attributes, print-quality, print-rendering-intent and
// the job's media-col media-type, for every printer model.
//
// Input: a byte choosing the model, one for print-quality (any integer, read
// as PAPPL hands it over), one whose bit 0
// gives the job a print-rendering-intent (its text follows as an entry);
// then entries: a byte choosing the attribute (bits 0-3: one of the
// application's names, "media-type" the job's media type, or, past them, a
// name read from the input; bit 6: the
// printer's -default instead of the job's value; bit 7 with bit 6: a
// -default of integer type), a length byte and that many bytes of value.
//
// Oracle:
// - nothing crashes, reads out of bounds or leaks;
// - a job that resolves has planes, a band height of 8 or 16 rows and a
//   thread count of the -supported list, and every value it took is one of
//   its option's -supported values;
// - a refusal is one short line of printable text (it becomes the job's
//   state message), whatever bytes the client sent.
#include <cups/cups.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver_models.h"
#include "fuzz_input.h"
#include "host/job_option_table.h"
#include "job_colour.h"
#include "job_settings.h"

namespace {

using namespace inkband;

constexpr const char *kNames[] = {
    "inkband-media",          "inkband-quality",     "inkband-plane-set",
    "inkband-band-height",    "inkband-page-end",    "inkband-render-threads",
    "inkband-halftone",       "inkband-icc-profile", "inkband-rendering-intent",
    "print-rendering-intent", "media-type", // the job's media-col media-type
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr size_t kLongestMessage = 1000;

std::string Text(fuzz::FuzzInput &in) {
  const auto bytes = in.Take(in.U8());
  return std::string(bytes.begin(), bytes.end());
}

void ExpectMessage(const std::string &error) {
  INKBAND_FUZZ_CHECK(!error.empty());
  INKBAND_FUZZ_CHECK(error.size() <= kLongestMessage);
  for (const char c : error)
    INKBAND_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 &&
                       static_cast<unsigned char>(c) < 0x7f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const auto models = papp::DriverModels();
  const papp::DriverModel &model = models[in.U8() % models.size()];
  papp::JobRequest request;
  // Any integer, as PAPPL passes a client's print-quality on.
  const int quality = static_cast<int8_t>(in.U8());
  ipp_quality_t raw;
  std::memcpy(&raw, &quality, sizeof raw);
  request.printQuality = papp::PrintQualityOf(&raw);
  INKBAND_FUZZ_CHECK(request.printQuality == (quality == 3 || quality == 5 ? quality : 4));
  std::string intent;
  if (in.U8() & 1) {
    intent = Text(in);
    request.renderingIntent = intent.c_str();
  }

  cups_option_t *vendor = nullptr;
  int numVendor = 0;
  std::string mediaType;
  ipp_t *defaults = ippNew();
  while (!in.empty()) {
    const uint8_t which = in.U8();
    const std::string name = (which & 15) < kNameCount ? kNames[which & 15] : Text(in);
    const std::string value = Text(in);
    if (name == "media-type" && !(which & 0x40))
      mediaType = value;
    else if (!(which & 0x40))
      numVendor = cupsAddOption(name.c_str(), value.c_str(), numVendor, &vendor);
    else if (which & 0x80)
      ippAddInteger(defaults, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (name + "-default").c_str(),
                    static_cast<int>(value.size()));
    else
      ippAddString(defaults, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (name + "-default").c_str(), nullptr,
                   value.c_str());
  }
  request.numVendor = numVendor;
  request.vendor = vendor;
  request.printerDefaults = defaults;
  request.mediaType = mediaType.c_str();

  // Each option on its own: a value taken is a supported one.
  std::vector<papp::VendorOption> options = papp::VendorOptionsOf(model);
  for (papp::VendorOption &o : papp::ColourVendorOptions(model))
    options.push_back(std::move(o));
  for (const papp::VendorOption &option : options) {
    std::string value, error;
    if (papp::ChosenValue(option, request, &value, &error))
      INKBAND_FUZZ_CHECK(std::find(option.values.begin(), option.values.end(), value) !=
                         option.values.end());
    else
      ExpectMessage(error);
  }

  host::JobOptions job;
  engine::PlaneLayout layout;
  std::string error;
  if (papp::ResolveJob(model, request, &job, &layout, &error)) {
    INKBAND_FUZZ_CHECK(layout.PlaneCount() > 0);
    INKBAND_FUZZ_CHECK(job.bandHeight == 8 || job.bandHeight == 16);
    // A media type the job gave (and no inkband-media) is the media printed.
    // The job sees a C string, as IPP gives it: up to a NUL the input may hold.
    const std::string given = request.mediaType;
    if (!given.empty() && !cupsGetOption("inkband-media", numVendor, vendor))
      INKBAND_FUZZ_CHECK(host::MediaTypeOf(job.mediaCode) == given);
    std::unique_ptr<engine::ColourJob> colour;
    error.clear();
    if (!papp::OpenJobColour(model, request, layout, &colour, &error))
      ExpectMessage(error);
  } else {
    ExpectMessage(error);
  }
  engine::RenderSettings render;
  error.clear();
  if (papp::ResolveRenderSettings(model, request, &render, &error)) {
    const int threads = render.threads;
    INKBAND_FUZZ_CHECK(threads == 0 || threads == 1 || threads == 2 || threads == 4 ||
                       threads == 8 || threads == 16);
  } else {
    ExpectMessage(error);
  }

  ippDelete(defaults);
  cupsFreeOptions(numVendor, vendor);
  return 0;
}

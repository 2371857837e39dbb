// --icc, --intent and --input-icc, and the colour job they make.
#include "cli/colour_options.h"

#include "host/job_option_table.h"
#include "image/image_read.h"

namespace inkband::cli {

// Turns the colour flags into engine::ColourOptions, and those into the engine::ColourJob that
// converts pages. A command adds these specs to its own, parses, calls ColourOptionsFrom, and then
// calls OpenColourJob once the plane layout is known, because the device inks are taken from it. A
// true result with a null job means no colour management, so callers test the pointer as well as
// the result.
std::vector<OptionSpec> ColourOptionSpecs(bool withInputProfile) {
  std::vector<OptionSpec> specs = {{"--icc", true, ""}, {"--intent", true, ""}};
  if (withInputProfile)
    specs.push_back({"--input-icc", true, ""});
  return specs;
}

bool ColourOptionsFrom(const ParsedArgs &args, engine::ColourOptions *options, std::string *error) {
  // Filled locally and copied out at the end, so a failure leaves *options as it was.
  engine::ColourOptions o;
  o.outputProfile = args.Get("--icc").value_or("");
  o.inputProfile = args.Get("--input-icc").value_or("");
  if (o.outputProfile.empty() && (args.Has("--intent") || args.Has("--input-icc"))) {
    *error = std::string(args.Has("--intent") ? "--intent" : "--input-icc") +
             " needs --icc PROFILE (the printer's ICC profile)";
    return false;
  }
  // Catches an empty --icc value given alone; with --intent or --input-icc beside it, the check
  // above has already answered.
  if (args.Has("--icc") && o.outputProfile.empty()) {
    *error = "--icc needs a profile file";
    return false;
  }
  if (auto v = args.Get("--intent")) {
    host::OptionValue intent;
    if (!host::ParseJobOption(host::JobOption(host::JobOptionId::Intent), host::FrontEnd::Cli, *v,
                              &intent, error))
      return false;
    o.intent = static_cast<engine::RenderingIntent>(intent.value);
  }
  *options = o;
  return true;
}

bool OpenColourJob(const engine::ColourOptions &options, const engine::PlaneLayout &layout,
                   std::unique_ptr<engine::ColourJob> *job, std::string *error) {
  // Clears a job left from an earlier call, so null reliably means that no profile was given.
  job->reset();
  if (options.outputProfile.empty())
    return true;
  *job = engine::ColourJob::Open(options, engine::DeviceInksOf(layout), error);
  return *job != nullptr;
}

bool CheckEmbeddedProfile(const image::ImageInfo &info, const std::string &path,
                          std::string *error) {
  if (info.iccProfileFault.empty())
    return true;
  *error = path + ": its embedded profile is " + info.iccProfileFault;
  return false;
}

bool ColourManagePage(engine::ColourJob &job, const std::string &path, engine::PageImage *page,
                      std::string *error) {
  // The pixels are already in *page; the file is opened here for its Info, whose embedded profile
  // goes to ConvertPage.
  const std::unique_ptr<image::ImageReader> reader =
      image::OpenImage(path, image::kMaxImageSide, image::kMaxImageSide, error);
  return reader && CheckEmbeddedProfile(reader->Info(), path, error) &&
         engine::ConvertPage(job, page, engine::InputSpace::Default, reader->Info().iccProfile,
                             path, error);
}

} // namespace inkband::cli

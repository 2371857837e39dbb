// --icc, --intent and --input-icc, and the colour job they make.
#include "cli/colour_options.h"

#include "render/image_read.h"

namespace inkband::cli {

// Turns the colour options into a colour job and applies it to a page. ColourOptionsFrom checks
// which options were given together, OpenColourJob opens a job for the inks of the layout, and
// ColourManagePage converts a page with it. An empty output profile means no colour management.
std::vector<OptionSpec> ColourOptionSpecs(bool withInputProfile) {
  std::vector<OptionSpec> specs = {{"--icc", true, ""}, {"--intent", true, ""}};
  if (withInputProfile)
    specs.push_back({"--input-icc", true, ""});
  return specs;
}

bool ColourOptionsFrom(const ParsedArgs &args, render::ColourOptions *options, std::string *error) {
  // Filled locally and copied at the end, so a refusal leaves *options unchanged.
  render::ColourOptions o;
  o.outputProfile = args.Get("--icc").value_or("");
  o.inputProfile = args.Get("--input-icc").value_or("");
  if (o.outputProfile.empty() && (args.Has("--intent") || args.Has("--input-icc"))) {
    *error = std::string(args.Has("--intent") ? "--intent" : "--input-icc") +
             " needs --icc PROFILE (the printer's ICC profile)";
    return false;
  }
  // "--icc=" gets through ParseArgs with an empty value, which would otherwise pass for no profile
  // at all.
  if (args.Has("--icc") && o.outputProfile.empty()) {
    *error = "--icc needs a profile file";
    return false;
  }
  if (auto v = args.Get("--intent"); v && !render::ParseIntent(*v, &o.intent, error))
    return false;
  *options = o;
  return true;
}

bool OpenColourJob(const render::ColourOptions &options, const render::PlaneLayout &layout,
                   std::unique_ptr<render::ColourJob> *job, std::string *error) {
  // Clears any earlier job first. True with a null *job is a normal result, so callers test the
  // pointer before using it.
  job->reset();
  if (options.outputProfile.empty())
    return true;
  *job = render::ColourJob::Open(options, render::DeviceInksOf(layout), error);
  return *job != nullptr;
}

bool CheckEmbeddedProfile(const render::ImageInfo &info, const std::string &path,
                          std::string *error) {
  if (info.iccProfileFault.empty())
    return true;
  *error = path + ": its embedded profile is " + info.iccProfileFault;
  return false;
}

bool ColourManagePage(render::ColourJob &job, const std::string &path, render::PageImage *page,
                      std::string *error) {
  // Opened here for its Info alone, since the pixels are already in *page. The && chain below
  // stops at a null reader before it is dereferenced.
  const std::unique_ptr<render::ImageReader> reader =
      render::OpenImage(path, render::kMaxImageSide, render::kMaxImageSide, error);
  return reader && CheckEmbeddedProfile(reader->Info(), path, error) &&
         render::ConvertPage(job, page, render::InputSpace::Default, reader->Info().iccProfile,
                             path, error);
}

} // namespace inkband::cli

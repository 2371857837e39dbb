// Profiles found on the machine as vendor attribute values, and the job's
// colour job made from the chosen one.
#include "job_colour.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace inkband::papp {
namespace {

// Where the system's printer profiles are installed (ghostscript's among
// them), and CUPS's profile folder, found as the CUPS filter finds it.
std::vector<std::string> ProfileFolders() {
  const char *data = std::getenv("CUPS_DATADIR");
  return {"/usr/share/color/icc", "/usr/share/color/icc/ghostscript",
          std::string(data && *data ? data : "/usr/share/cups") + "/profiles"};
}

bool BlackOnly(const DriverModel &model) {
  return std::string_view(model.inks).find_first_of("CMYcmRG") == std::string_view::npos;
}

// An IPP keyword from a file name: lower case, '-' for what a keyword cannot hold.
std::string KeywordOf(const std::string &stem) {
  std::string k;
  for (const char c : stem) {
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    k +=
        (std::isalnum(static_cast<unsigned char>(l)) || l == '-' || l == '_' || l == '.') ? l : '-';
  }
  return k;
}

// Whether the model prints through printer profiles of this colour space
// (the header's word): gray for black-only models, CMYK for colour models,
// and six-colour too for models with light cyan and light magenta.
bool TakesSpace(const DriverModel &model, std::string_view space) {
  if (BlackOnly(model))
    return space == "GRAY";
  const std::string_view inks = model.inks;
  const bool light =
      inks.find('c') != std::string_view::npos && inks.find('m') != std::string_view::npos;
  return space == "CMYK" || (light && space == "6CLR");
}

// True when the file's header says a printer profile the model takes.
bool IsPrinterProfile(const std::filesystem::path &path, const DriverModel &model) {
  char header[20] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(header, sizeof header) && std::string_view(header + 12, 4) == "prtr" &&
         TakesSpace(model, std::string_view(header + 16, 4));
}

} // namespace

std::vector<std::pair<std::string, std::string>> PrinterProfiles(const DriverModel &model) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const std::string &folder : ProfileFolders()) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.is_regular_file(ec))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
      const std::string ext = KeywordOf(file.extension().string());
      if ((ext != ".icc" && ext != ".icm") || !IsPrinterProfile(file, model))
        continue;
      const std::string keyword = KeywordOf(file.stem().string());
      if (keyword != "none" && std::none_of(found.begin(), found.end(),
                                            [&](const auto &f) { return f.first == keyword; }))
        found.emplace_back(keyword, file.string());
    }
  }
  return found;
}

std::vector<VendorOption> ColourVendorOptions(const DriverModel &model) {
  VendorOption profile = FromTable(host::JobOptionId::IccProfile);
  for (const auto &[keyword, path] : PrinterProfiles(model)) {
    profile.values.push_back(keyword);
    profile.labels.push_back(std::filesystem::path(path).filename().string());
  }
  return {profile, FromTable(host::JobOptionId::Intent)};
}

bool OpenJobColour(const DriverModel &model, const JobRequest &request,
                   const engine::PlaneLayout &layout, std::unique_ptr<engine::ColourJob> *colour,
                   std::string *error) {
  colour->reset();
  const std::vector<VendorOption> options = ColourVendorOptions(model);
  host::OptionValue profile, intent;
  if (!ChosenOption(options, host::JobOptionId::IccProfile, request, &profile, error) ||
      !ChosenOption(options, host::JobOptionId::Intent, request, &intent, error))
    return false;
  // The standard attribute wins, as in the CUPS filter; auto leaves the
  // choice to inkband-rendering-intent.
  std::optional<engine::RenderingIntent> ippIntent;
  if (const char *ipp = request.renderingIntent; ipp && std::string_view(ipp) != "auto") {
    engine::RenderingIntent intent{};
    if (!engine::ParseIppIntent(ipp, &intent)) {
      *error = "print-rendering-intent " + Quoted(ipp) +
               " is not supported by this printer (supported: ";
      for (const char *keyword : kIppRenderingIntents)
        *error += std::string(keyword == kIppRenderingIntents[0] ? "" : ", ") + keyword;
      *error += ").";
      return false;
    }
    ippIntent = intent;
  }
  if (profile.value != host::kProfileNamed)
    return true;
  engine::ColourOptions o;
  for (const auto &[keyword, path] : PrinterProfiles(model))
    if (keyword == profile.name)
      o.outputProfile = path;
  o.intent = static_cast<engine::RenderingIntent>(intent.value);
  if (ippIntent)
    o.intent = *ippIntent;
  *colour = engine::ColourJob::Open(o, engine::DeviceInksOf(layout), error);
  return *colour != nullptr;
}

} // namespace inkband::papp

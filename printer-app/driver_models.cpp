// The printer models and what a printer of each reports over IPP.
#include "driver_models.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "device_uri.h"
#include "image_filter.h"
#include "job_colour.h"
#include "job_presets.h"
#include "job_settings.h"
#include "printer_settings.h"
#include "printer_strings.h"
#include "raster_job.h"
#include "test_page.h"

namespace inkband::papp {
namespace {

// Quality classes of the contract, as the models name them.
constexpr int kPhoto = 0, kNormal = 2, kFast = 3, kDraft = 4;

// Six inks on plain paper carry at most about 8100 pixels a line, so that
// model stays at 600 dpi; four-ink high quality at 1200 dpi fits A4 and
// Letter, not A3.
constexpr std::array<DriverModel, 3> kModels{{
    {"inkband-six-ink",
     "inkband six-ink (CMYKcm)",
     "Inkband-Six-Ink-CMYKcm",
     "CMYKcm",
     false,
     false,
     true,
     1,
     {600, 0},
     {kNormal, kPhoto, kPhoto}},
    {"inkband-four-ink",
     "inkband four-ink (CMYK)",
     "Inkband-Four-Ink-CMYK",
     "CMYK",
     false,
     true,
     true,
     2,
     {600, 1200},
     {kFast, kNormal, kPhoto}},
    {"inkband-black",
     "inkband black (K)",
     "Inkband-Black-K",
     "K",
     true,
     false,
     false,
     2,
     {600, 1200},
     {kDraft, kFast, kFast}},
}};

// Copies the pointers of kModels into PAPPL's own driver type. The strings are literals, so they
// stay valid for the whole process.
std::array<pappl_pr_driver_t, kModels.size()> MakeDriverList() {
  std::array<pappl_pr_driver_t, kModels.size()> list{};
  for (size_t i = 0; i < kModels.size(); ++i) {
    list[i].name = kModels[i].name;
    list[i].description = kModels[i].description;
    list[i].device_id = nullptr;
    list[i].extension = nullptr;
  }
  return list;
}

// Not const, because DriverList hands it out as a span of mutable entries. It has static storage,
// so that span stays valid after the call.
std::array<pappl_pr_driver_t, kModels.size()> g_driverList = MakeDriverList();

// The media the printer takes, with the same margins on each.
constexpr const char *kMedia[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "iso_a3_297x420mm",
                                  "na_index-4x6_4x6in"};
// The unit is the one PWG sizes use, where A4 is 21000 by 29700, so 300 is 3 mm at the sides and
// 500 below is 5 mm at top and bottom.
constexpr int kSideMargin = 300; // hundredths of a millimetre
constexpr int kTopBottomMargin = 500;

// Clears the whole record first, so fields not set here are zero. Source and type must be among
// those SetMediaCapabilities lists: "main" is its only source.
void FillMediaCol(pappl_media_col_t *col, const char *name) {
  std::memset(col, 0, sizeof *col);
  const pwg_media_t *pwg = pwgMediaForPWG(name);
  std::snprintf(col->size_name, sizeof col->size_name, "%s", name);
  // A name the PWG table does not know falls back to the A4 size, though size_name keeps the name
  // given.
  col->size_width = pwg ? pwg->width : 21000;
  col->size_length = pwg ? pwg->length : 29700;
  col->left_margin = col->right_margin = kSideMargin;
  col->top_margin = col->bottom_margin = kTopBottomMargin;
  std::snprintf(col->source, sizeof col->source, "main");
  std::snprintf(col->type, sizeof col->type, "stationery");
}

void Identify(pappl_printer_t *printer, pappl_identify_actions_t, const char *message) {
  // The printer has no panel or sound: the request goes to the log.
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                  message ? message : "(no message)");
}

// Reports success without changing anything: there is no state to poll from the device.
bool UpdateStatus(pappl_printer_t *) { return true; }

} // namespace

// Every value other than draft and high, normal included, gives 1. The result indexes
// DriverModel::qualityClasses: high on the six-ink model gives 2, which selects kPhoto.
int QualityIndexOf(ipp_quality_t quality) {
  return quality == IPP_QUALITY_DRAFT ? 0 : quality == IPP_QUALITY_HIGH ? 2 : 1;
}

std::span<const DriverModel> DriverModels() { return kModels; }

// Matches the whole name, case included. The pointer leads into kModels and so stays valid for the
// life of the process.
const DriverModel *FindDriverModel(const char *name) {
  if (!name)
    return nullptr;
  for (const DriverModel &model : kModels)
    if (std::strcmp(model.name, name) == 0)
      return &model;
  return nullptr;
}

std::span<pappl_pr_driver_t> DriverList() { return g_driverList; }

namespace {

// Declared ahead because DescribeDriver calls it before its definition further down.
bool Describe(pappl_system_t *system, const DriverModel &model, pappl_pr_driver_data_t *data,
              ipp_t **attrs);

} // namespace

// Finds the model, checks the device URI against the process's policy, then lets Describe fill the
// data and attributes. A false result means the printer cannot be described; the reason goes to
// the log.
bool DescribeDriver(pappl_system_t *system, const char *driverName, const char *deviceUri,
                    const char *, pappl_pr_driver_data_t *data, ipp_t **attrs, void *) {
  // PAPPL is a C library, so a standard exception, such as one for lack of memory, is turned into
  // a logged failure here instead of passing through its frames.
  try {
    const DriverModel *model = FindDriverModel(driverName);
    if (!model) {
      papplLog(system, PAPPL_LOGLEVEL_ERROR, "No such driver '%s'.", driverName ? driverName : "");
      return false;
    }
    // A new printer's device must be one the server can use; one restored
    // from the state keeps its URI (its jobs fail, saying why).
    DeviceTarget target;
    // The target is not used afterwards: the call only asks whether the URI resolves, and the
    // error text explains a refusal.
    std::string error;
    if (!ResolveDeviceUri(deviceUri, CurrentDevicePolicy(), &target, &error)) {
      // Depends on SetRestoringPrinters(true) being in force while the saved state loads;
      // otherwise a saved printer whose folder is no longer allowed would be refused here.
      if (!RestoringPrinters()) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refusing the printer: %s", error.c_str());
        return false;
      }
      papplLog(system, PAPPL_LOGLEVEL_WARN, "A printer's jobs will fail: %s", error.c_str());
    }
    return Describe(system, *model, data, attrs);
  } catch (const std::exception &e) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to describe the printer: %s", e.what());
    return false;
  }
}

namespace {

void SetDriverCallbacks(pappl_pr_driver_data_t *data) {
  // PAPPL runs these in order for a raster job: start job, then for each page start page, its
  // lines and end page, and finally end job.
  data->rstartjob_cb = StartRasterJob;
  data->rstartpage_cb = StartRasterPage;
  data->rwriteline_cb = WriteRasterLine;
  data->rendpage_cb = EndRasterPage;
  data->rendjob_cb = EndRasterJob;
  data->testpage_cb = MakeTestPage;
  data->identify_cb = Identify;
  data->status_cb = UpdateStatus;
  // PAPPL 1.3.1 compares every format it has no filter for with the
  // driver's raw format, and crashes when there is none. Documents whose
  // type it could not tell arrive here as application/octet-stream, and
  // the image filters are found by this format (image_filter.cpp).
  data->printfile_cb = PrintByContent;
  data->format = "application/octet-stream";
}

void SetPrintCapabilities(const DriverModel &model, pappl_pr_driver_data_t *data) {
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", model.makeAndModel);
  data->ppm = 10;
  // Zero colour pages a minute goes with a monochrome model; color_supported, color_default and
  // raster_types below follow the same flag and must agree with it.
  data->ppm_color = model.color ? 8 : 0;
  data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO;
  data->has_supplies = true;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->color_supported =
      model.color ? PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME
                  : PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = model.color ? PAPPL_COLOR_MODE_COLOR : PAPPL_COLOR_MODE_MONOCHROME;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  // A monochrome model lists 8-bit grey only, so clients are not offered sRGB raster for it.
  data->raster_types = model.color ? PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8
                                   : PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->finishings = PAPPL_FINISHINGS_NONE;

  // x and y get the same value because the models' resolutions are square. The four-ink model
  // lists 600 and 1200, while the six-ink model's second entry, 0, lies beyond its count and is
  // never copied.
  data->num_resolution = model.resolutionCount;
  for (int i = 0; i < model.resolutionCount; ++i)
    data->x_resolution[i] = data->y_resolution[i] = model.resolutions[i];
  // The first resolution is the lowest, so every model defaults to 600 dpi.
  data->x_default = data->y_default = model.resolutions[0];
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
}

void SetMediaCapabilities(const DriverModel &model, pappl_pr_driver_data_t *data) {
  data->borderless = false;
  data->left_right = kSideMargin;
  data->bottom_top = kTopBottomMargin;
  data->num_media = static_cast<int>(std::size(kMedia));
  // Only pointers are stored, which works because kMedia holds string literals.
  for (size_t i = 0; i < std::size(kMedia); ++i)
    data->media[i] = kMedia[i];
  // The default and the loaded medium are both the first entry of kMedia, A4, so reordering that
  // list changes both.
  FillMediaCol(&data->media_default, kMedia[0]);
  FillMediaCol(&data->media_ready[0], kMedia[0]);
  data->num_source = 1;
  data->source[0] = "main";
  // Every medium of the model is a media type (stationery: plain paper).
  const std::vector<const char *> types = MediaTypesOf(model);
  // Counts up as types are added and stops at PAPPL_MAX_TYPE; further types are dropped without a
  // message. The vector dies on return, but the strings it points to must outlive the driver data.
  data->num_type = 0;
  for (const char *type : types)
    if (data->num_type < PAPPL_MAX_TYPE)
      data->type[data->num_type++] = type;
}

// The module's options as vendor attributes: the names in the driver data,
// their supported values and defaults in the driver attributes.
void AddVendorOptions(const std::vector<VendorOption> &vendor, pappl_pr_driver_data_t *data,
                      ipp_t *extra) {
  // The count restarts at zero, then grows only for options that can have a printer default. The
  // others get a "-supported" attribute but no vendor name and no "-default".
  data->num_vendor = 0;
  for (const VendorOption &option : vendor) {
    if (IsPrinterDefaultOption(option))
      data->vendor[data->num_vendor++] = option.name; // a constant: PAPPL keeps the pointer
    // The pointers lead into option.values and need to last only for the ippAddStrings call, since
    // with a plain keyword tag CUPS copies the strings.
    std::vector<const char *> values;
    for (const std::string &v : option.values)
      values.push_back(v.c_str());
    ippAddStrings(extra, IPP_TAG_PRINTER, IPP_TAG_KEYWORD,
                  (std::string(option.name) + "-supported").c_str(),
                  static_cast<int>(values.size()), nullptr, values.data());
    if (IsPrinterDefaultOption(option))
      ippAddString(extra, IPP_TAG_PRINTER, IPP_TAG_KEYWORD,
                   (std::string(option.name) + "-default").c_str(), nullptr,
                   option.defaultValue.c_str());
  }
}

// What IPP Everywhere clients look for and PAPPL leaves to the driver.
void AddEverywhereAttributes(ipp_t *extra) {
  ippAddBoolean(extra, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(extra, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddStrings(extra, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
                static_cast<int>(std::size(kIppRenderingIntents)), nullptr, kIppRenderingIntents);
  ippAddString(extra, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr,
               "normal");
}

bool Describe(pappl_system_t *, const DriverModel &model, pappl_pr_driver_data_t *data,
              ipp_t **attrs) {
  // These three calls fill the driver data; the rest of the function builds the attributes that go
  // with it.
  SetDriverCallbacks(data);
  SetPrintCapabilities(model, data);
  SetMediaCapabilities(model, data);

  // Joins the module's options and the colour options in one list, so both go through
  // AddVendorOptions and are counted among the settable names below.
  std::vector<VendorOption> vendor = VendorOptionsOf(model);
  for (VendorOption &option : ColourVendorOptions(model))
    vendor.push_back(std::move(option));
  // Handed to the caller through attrs at the end; nothing here frees it.
  ipp_t *extra = ippNew();
  AddVendorOptions(vendor, data, extra);
  AddJobPresets(model, extra);
  // The attribute is left out altogether when there is no strings URI.
  if (const std::string uri = PrinterStringsUri(); !uri.empty())
    ippAddString(extra, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-strings-uri", nullptr, uri.c_str());
  AddEverywhereAttributes(extra);
  // Uses the same test as AddVendorOptions, so the settable attributes cover exactly the options
  // that have a "-default" there.
  std::vector<std::string> vendorNames;
  for (const VendorOption &option : vendor)
    if (IsPrinterDefaultOption(option))
      vendorNames.emplace_back(option.name);
  AddSettableAttributes(vendorNames, extra);
  *attrs = extra;
  return true;
}

} // namespace

void PrepareNewPrinter(pappl_printer_t *printer, void *context) {
  // Only a context pointing to false removes the DNS-SD name. A null context leaves the printer's
  // name as it is.
  if (context && !*static_cast<const bool *>(context))
    papplPrinterSetDNSSDName(printer, nullptr);
  // An unknown driver name ends the setup here without supplies, but after the DNS-SD choice has
  // been applied.
  const DriverModel *model = FindDriverModel(papplPrinterGetDriverName(printer));
  if (!model)
    return;
  struct Ink {
    char letter;
    pappl_supply_color_t color;
    const char *name;
  };
  // Case matters: 'C' is cyan and 'c' light cyan, matched against the model's ink letters.
  static constexpr Ink kInks[] = {
      {'C', PAPPL_SUPPLY_COLOR_CYAN, "Cyan ink"},
      {'M', PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta ink"},
      {'Y', PAPPL_SUPPLY_COLOR_YELLOW, "Yellow ink"},
      {'K', PAPPL_SUPPLY_COLOR_BLACK, "Black ink"},
      {'c', PAPPL_SUPPLY_COLOR_LIGHT_CYAN, "Light cyan ink"},
      {'m', PAPPL_SUPPLY_COLOR_LIGHT_MAGENTA, "Light magenta ink"},
  };
  const std::string_view inks = model->inks;
  // Has room for every ink in the table, so count cannot pass its end.
  pappl_supply_t supplies[std::size(kInks)] = {};
  int count = 0;
  // The supplies come out in the table's order, packed from index 0. "CMYKcm" gives six; "K" skips
  // C, M and Y and puts black first, with a count of 1.
  for (const Ink &ink : kInks) {
    if (inks.find(ink.letter) == std::string_view::npos)
      continue;
    pappl_supply_t &supply = supplies[count++];
    supply.color = ink.color;
    std::snprintf(supply.description, sizeof supply.description, "%s", ink.name);
    supply.is_consumed = true;
    supply.level = -1; // the printer reports no levels back
    supply.type = PAPPL_SUPPLY_TYPE_INK;
  }
  // Passes only the filled entries; the zeroed rest of the array stays out.
  papplPrinterSetSupplies(printer, count, supplies);
}

// Null names no driver for whatever device is offered, so no printer is added for it.
const char *AutoAddDriver(const char *, const char *, const char *, void *) { return nullptr; }

} // namespace inkband::papp

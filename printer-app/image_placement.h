// Where an image lands on the page: PAPPL's rules for the images it prints
// itself (papplJobFilterImage in 1.3.1), upright. print-scaling:
//
//   auto      as the image's stated size when that fits the printable area,
//             else fit (or fill on a page without margins)
//   auto-fit  as auto, but fit even without margins
//   fit       as large as the printable area allows, keeping the aspect
//   fill      the whole page covered, keeping the aspect, the rest cropped
//   none      the image's stated size (200 pixels per inch when it states
//             none), cropped by the page
//
// and centred in the printable area (the page for fill). A stated density
// that differs across and down gives the image its shape on paper, where
// PAPPL refuses such images. Pure arithmetic; no PAPPL.
#pragma once

namespace inkband::papp {

enum class ImageScaling { Auto, AutoFit, Fit, Fill, None };

struct PageFrame {
  int width = 0, height = 0; // the page raster, pixels
  int xDpi = 0, yDpi = 0;
  // Margins, hundredths of a millimetre.
  int left = 0, right = 0, top = 0, bottom = 0;
};

struct ImagePlacement {
  // The image's rectangle in page pixels; it may reach past the page, which
  // crops it.
  int x = 0, y = 0, width = 1, height = 1;
  ImageScaling scaling = ImageScaling::Fit; // what auto became: fit, fill or none
};

// The placement of an image of width x height pixels at xPpi x yPpi (0: not
// stated). False when the margins leave no printable area.
[[nodiscard]] bool PlaceImage(const PageFrame &page, int width, int height, int xPpi, int yPpi,
                              ImageScaling scaling, ImagePlacement *placement);

} // namespace inkband::papp

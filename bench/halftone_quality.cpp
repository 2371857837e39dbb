// inkband_halftone_quality - halftone quality of the engine's methods beside
// reference diffusions and Ghostscript's own halftoning, measured on test
// targets.
//
//   inkband_halftone_quality [--no-ghostscript] [--no-seams | --seams-only]
//
// Targets: flat patches at 2, 5, 10, 25, 50 and 75% (256 x 256), a tone
// ramp 0..100% (1024 x 256) and a photo-like image (512 x 512: gradients,
// soft shapes, edges and fine texture); a cyan ramp through the separation's
// light/dark split for the six-ink sets; for seams, flats at 1, 2, 5, 25, 50
// and 95% and ramps across and down the page, 4096 x 1024 each, wider than
// any tile the engine ever cut pages into. Methods: the engine's (raster
// diffusion, the default; banded diffusion; the blue-noise mask; serpentine
// Floyd-Steinberg, the rendering before the engine), Ostromoukhov's
// variable-coefficient diffusion with his published table (serpentine,
// exact arithmetic: a reference no tile or band cuts), and Ghostscript's
// one-bit CMYK device (pamcmyk4), at 600 and 1200 dpi, for 2, 5, 6, 9 and
// 16 levels.
//
// Measures:
//  tone   mean ink of each flat patch minus the coverage asked, worst patch,
//         in % of full ink;
//  visual RMS difference of halftone and target after an eye filter
//         (Nasanen: exp(-f / 5.17 cycles per degree), a reading distance of
//         300 mm), in % of full ink: flat patches (mean), ramp, photo;
//  LF     low-frequency energy of flat patches: share of the pattern's
//         variance below 1/8 cycle per pixel (graininess, worms), mean;
//  peak   strongest spectral line of flat patches above 1/32 cycle per
//         pixel over the mean of its ring (regular structure shows as
//         lines far above the rest), worst patch.
// Seams (600 dpi), each the worst over the wide targets:
//  rows, columns  eye-filtered RMS error of the worst 1% of rows (columns)
//         over that of the median row (column), 32 pixels at each edge left
//         out: a band or strip edge that prints differently stands out;
//  row line, column line  strongest line of the row (column) ink profile's
//         spectrum at periods of 16 to 1024 pixels, over the mean of the
//         bins around it: a texture that repeats down (across) the page.
// The seams table also gives each figure over the largest of the three
// seam-free references (plain Floyd-Steinberg, Ostromoukhov, the mask).
// Lower is better everywhere.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/halftone.h"
#include "maskgen/ostromoukhov_table.h"
#include "maskgen/pattern_power.h"

namespace {

using Complex = inkband::maskgen::Complex;
namespace engine = inkband::engine;
namespace maskgen = inkband::maskgen;

struct Image {
  int w = 0, h = 0;
  std::vector<double> v; // 0 no ink .. 1 full ink
  double &At(int x, int y) {
    return v[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  }
  double At(int x, int y) const {
    return v[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  }
};

Image Blank(int w, int h) {
  return {w, h, std::vector<double>(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0)};
}

// Coverage targets in 0..255, stored as bytes for the halftoners.
struct Target {
  std::string name;
  int w, h;
  std::vector<uint8_t> coverage;
  bool flat;
  uint8_t &At(int x, int y) {
    return coverage[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  }
};

Target Flat(double share, int w = 256, int h = 256) {
  Target t{"flat" + std::to_string(static_cast<int>(share * 100 + 0.5)), w, h, {}, true};
  t.coverage.assign(static_cast<size_t>(w) * static_cast<size_t>(h),
                    static_cast<uint8_t>(std::lround(share * 255)));
  return t;
}

// 0..100% across (or down) the target.
Target Ramp(int w, int h, bool down = false) {
  Target t{down ? "ramp down" : "ramp", w, h,
           std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h)), false};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t.At(x, y) = static_cast<uint8_t>(down ? y * 255 / (h - 1) : x * 255 / (w - 1));
  return t;
}

Target Photo() {
  Target t{"photo", 512, 512, std::vector<uint8_t>(512 * 512), false};
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      double v = 0.15 + 0.5 * x / 511.0 * (0.6 + 0.4 * std::sin(y / 60.0)); // sky-like gradient
      const double dx = x - 300, dy = y - 220;
      v += 0.35 * std::exp(-(dx * dx + dy * dy) / (2 * 70.0 * 70.0)); // a soft face
      if (y > 380)
        v = 0.7 + 0.12 * std::sin(x * 0.9) * std::sin(y * 0.7); // fine texture
      if (x > 60 && x < 120 && y > 60 && y < 300)
        v = 0.92; // a hard edge
      v = std::clamp(v, 0.0, 1.0);
      t.At(x, y) = static_cast<uint8_t>(std::lround(v * 255));
    }
  return t;
}

Image AsImage(const Target &t) {
  Image im = Blank(t.w, t.h);
  for (size_t i = 0; i < im.v.size(); ++i)
    im.v[i] = t.coverage[i] / 255.0;
  return im;
}

// ---- halftoners: levels 0..L-1 as ink shares 0..1 ----

// A halftoner fills the image of a target at a level count; false: not run.
using Halftoner = std::function<bool(const Target &, int levels, Image *)>;

// The engine itself: a black plane of gray input, bands of 64 rows.
Image Engine(const Target &t, int levels, engine::HalftoneMethod method) {
  engine::PlaneLayout layout;
  layout.bitsPerPixel = levels == 2 ? 1 : 4;
  layout.planes.push_back({'K', levels, layout.bitsPerPixel, 0});
  engine::RenderSettings settings;
  settings.method = method;
  engine::BandRenderer engine(layout, t.w, engine::ColorModel::Gray, settings);
  std::vector<uint8_t> gray(t.coverage.size());
  for (size_t i = 0; i < gray.size(); ++i)
    gray[i] = static_cast<uint8_t>(255 - t.coverage[i]);
  std::vector<uint8_t> packed(engine.Stride() * static_cast<size_t>(t.h));
  for (int y = 0; y < t.h; y += 64) {
    uint8_t *out[1] = {packed.data() + engine.Stride() * static_cast<size_t>(y)};
    engine.RenderBand(gray.data() + static_cast<size_t>(y) * static_cast<size_t>(t.w),
                      static_cast<size_t>(t.w), std::min(64, t.h - y), out);
  }
  Image im = Blank(t.w, t.h);
  for (int y = 0; y < t.h; ++y)
    for (int x = 0; x < t.w; ++x)
      im.At(x, y) = engine::LevelAt(packed.data() + engine.Stride() * static_cast<size_t>(y), x,
                                    layout.bitsPerPixel) /
                    double(levels - 1);
  return im;
}

// Ostromoukhov's diffusion (maskgen/ostromoukhov_table.h).
Image Ostromoukhov(const Target &t, int levels) {
  const std::vector<uint8_t> q = maskgen::OstromoukhovDiffusion(t.coverage, t.w, t.h, levels);
  Image im = Blank(t.w, t.h);
  for (size_t i = 0; i < q.size(); ++i)
    im.v[i] = q[i] / double(levels - 1);
  return im;
}

// Ghostscript's pamcmyk4 device on the target as a gray image (K only).
bool Ghostscript(const Target &t, int dpi, Image *out) {
  char dir[] = "/tmp/inkband-quality-XXXXXX";
  if (!mkdtemp(dir))
    return false;
  const std::string ps = std::string(dir) + "/t.ps", pam = std::string(dir) + "/t.pam";
  {
    std::ofstream f(ps);
    const double wpt = t.w * 72.0 / dpi, hpt = t.h * 72.0 / dpi;
    f << "%!PS\n<< /PageSize [" << wpt << " " << hpt << "] >> setpagedevice\n"
      << wpt << " " << hpt << " scale\n"
      << t.w << " " << t.h << " 8 [" << t.w << " 0 0 -" << t.h << " 0 " << t.h
      << "] currentfile /ASCIIHexDecode filter image\n";
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < t.coverage.size(); ++i) {
      const int light = 255 - t.coverage[i];
      f << hex[light >> 4] << hex[light & 15];
      if (i % 64 == 63)
        f << '\n';
    }
    f << ">\nshowpage\n";
  }
  const std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pamcmyk4 -r" +
                          std::to_string(dpi) + " -sOutputFile=" + pam + " " + ps + " 2>/dev/null";
  bool ok = std::system(cmd.c_str()) == 0;
  std::ifstream in(pam, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t body = data.find("ENDHDR\n");
  int w = 0, h = 0;
  if (ok && body != std::string::npos &&
      std::sscanf(data.c_str() + data.find("WIDTH"), "WIDTH %d", &w) == 1 &&
      std::sscanf(data.c_str() + data.find("HEIGHT"), "HEIGHT %d", &h) == 1 && w >= t.w &&
      h >= t.h && data.size() >= body + 7 + static_cast<size_t>(w * h * 4)) {
    *out = Blank(t.w, t.h);
    const unsigned char *px = reinterpret_cast<const unsigned char *>(data.data() + body + 7);
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x)
        out->At(x, y) =
            px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 + 3] /
            255.0;
  } else {
    ok = false;
  }
  std::remove(ps.c_str());
  std::remove(pam.c_str());
  rmdir(dir);
  return ok;
}

struct Method {
  std::string label;
  Halftoner halftone;
  bool seamFree; // a reference for the seams: one scan down the page, or a mask
};

std::vector<Method> Methods(int dpi, bool ghostscript) {
  const engine::HalftoneMethod ours[] = {
      engine::HalftoneMethod::RasterDiffusion, engine::HalftoneMethod::BandedDiffusion,
      engine::HalftoneMethod::BlueNoise, engine::HalftoneMethod::ErrorDiffusion};
  std::vector<Method> methods;
  for (const engine::HalftoneMethod m : ours) {
    std::string label = m == engine::HalftoneMethod::ErrorDiffusion
                            ? "fs-serpentine (before)"
                            : std::string(engine::HalftoneMethodName(m));
    if (m == engine::RenderSettings{}.method)
      label += " (default)";
    methods.push_back(
        {label,
         [m](const Target &t, int levels, Image *h) {
           *h = Engine(t, levels, m);
           return true;
         },
         m == engine::HalftoneMethod::BlueNoise || m == engine::HalftoneMethod::ErrorDiffusion});
  }
  methods.push_back({"ostromoukhov (reference)",
                     [](const Target &t, int levels, Image *h) {
                       *h = Ostromoukhov(t, levels);
                       return true;
                     },
                     true});
  if (ghostscript)
    methods.push_back({"ghostscript pamcmyk4",
                       [dpi](const Target &t, int levels, Image *h) {
                         return levels == 2 && Ghostscript(t, dpi, h);
                       },
                       false});
  return methods;
}

// ---- spectra ----

void EyeFilter(Image &im, int dpi) {
  std::vector<Complex> f(im.v.begin(), im.v.end());
  maskgen::Fft2(f, im.w, im.h);
  const double cpdPerCpp = dpi / 25.4 * 300.0 * std::tan(M_PI / 180.0); // cycles/pixel -> /degree
  for (int v = 0; v < im.h; ++v)
    for (int u = 0; u < im.w; ++u)
      f[static_cast<size_t>(v) * static_cast<size_t>(im.w) + static_cast<size_t>(u)] *=
          std::exp(-maskgen::Radius(u, v, im.w, im.h) * cpdPerCpp / 5.17);
  maskgen::Fft2(f, im.w, im.h, true);
  for (size_t i = 0; i < f.size(); ++i)
    im.v[i] = f[i].real();
}

// Halftone minus target, seen through the eye filter.
Image EyeFilteredError(const Image &halftone, const Image &target, int dpi) {
  Image d = halftone;
  for (size_t i = 0; i < d.v.size(); ++i)
    d.v[i] -= target.v[i];
  EyeFilter(d, dpi);
  return d;
}

double Rms(const Image &im) {
  double sum = 0;
  for (const double v : im.v)
    sum += v * v;
  return std::sqrt(sum / static_cast<double>(im.v.size()));
}

double Mean(const Image &im) {
  double m = 0;
  for (double v : im.v)
    m += v;
  return m / static_cast<double>(im.v.size());
}

struct Scores {
  double tone = 0, flatVisual = 0, rampVisual = 0, photoVisual = 0, low = 0, peak = 0;
};

Scores Score(const std::vector<Target> &targets, int dpi, int levels, const Halftoner &halftone) {
  Scores s;
  int flats = 0;
  for (const Target &t : targets) {
    Image h;
    if (!halftone(t, levels, &h))
      return {-1, -1, -1, -1, -1, -1};
    const Image target = AsImage(t);
    const double visual = Rms(EyeFilteredError(h, target, dpi));
    if (t.flat) {
      ++flats;
      s.tone = std::max(s.tone, std::abs(Mean(h) - Mean(target)));
      s.flatVisual += visual;
      const maskgen::Structure st = maskgen::StructureOf(h.v, h.w, h.h);
      s.low += st.lowShare;
      s.peak = std::max(s.peak, st.peak);
    } else if (t.name == "ramp") {
      s.rampVisual = visual;
    } else {
      s.photoVisual = visual;
    }
  }
  s.flatVisual /= flats;
  s.low /= flats;
  return s;
}

void Print(const char *method, int dpi, int levels, const Scores &s) {
  if (s.tone < 0)
    return;
  std::printf("| %s | %d | %d | %.2f | %.3f | %.3f | %.3f | %.4f | %.1f |\n", method, dpi, levels,
              100 * s.tone, 100 * s.flatVisual, 100 * s.rampVisual, 100 * s.photoVisual, s.low,
              s.peak);
}

// ---- seams ----

// Pixels left out at each edge of a target: the rows of every diffusion's
// start from zero error, and the columns where serpentine scans turn.
constexpr int kSeamEdge = 128;

// Mean of the worst 1% over the median.
double WorstOverMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t worst = std::max<size_t>(1, values.size() / 100);
  double sum = 0;
  for (size_t i = 0; i < worst; ++i)
    sum += values[values.size() - 1 - i];
  return sum / static_cast<double>(worst) / values[values.size() / 2];
}

// The strongest line of a profile's spectrum at periods of 16 to 1024
// pixels, over the mean of the bins within a quarter of its frequency (at
// least 4 bins) on either side, the bin's neighbours left out; the profile
// (its mean taken out) padded with zeros to a power of two.
struct Line {
  double strength = 0;
  int period = 0;
};
Line StrongestLine(std::vector<double> profile) {
  double mean = 0;
  for (const double v : profile)
    mean += v;
  mean /= static_cast<double>(profile.size());
  size_t n = 1;
  while (n < profile.size())
    n *= 2;
  std::vector<Complex> f(n);
  for (size_t i = 0; i < profile.size(); ++i)
    f[i] = profile[i] - mean;
  maskgen::Fft(f);
  const int bins = static_cast<int>(n);
  Line strongest;
  for (int k = std::max(1, bins / 1024); k <= bins / 16; ++k) {
    const int reach = std::max(4, k / 4);
    double sum = 0;
    int count = 0;
    for (int j = std::max(1, k - reach); j <= std::min(bins / 2, k + reach); ++j)
      if (std::abs(j - k) > 1) {
        sum += std::norm(f[static_cast<size_t>(j)]);
        ++count;
      }
    const double strength = sum > 0 ? std::norm(f[static_cast<size_t>(k)]) / (sum / count) : 0;
    if (strength > strongest.strength)
      strongest = {strength, bins / k};
  }
  return strongest;
}

struct Seams {
  double rows = 0, columns = 0;
  Line rowLine, columnLine;
  void Worst(const Seams &o) {
    rows = std::max(rows, o.rows);
    columns = std::max(columns, o.columns);
    if (o.rowLine.strength > rowLine.strength)
      rowLine = o.rowLine;
    if (o.columnLine.strength > columnLine.strength)
      columnLine = o.columnLine;
  }
};

// Rows are measured on targets that are flat across, columns on targets
// that are flat down: a ramp across the page measures its rows only.
Seams SeamsOf(const Image &halftone, const Image &target, int dpi, bool rows, bool columns) {
  const Image e = EyeFilteredError(halftone, target, dpi);
  const int w = e.w, h = e.h;
  Seams s;
  if (rows) {
    std::vector<double> error, ink;
    for (int y = kSeamEdge; y < h - kSeamEdge / 4; ++y) {
      double sum = 0, laid = 0;
      for (int x = kSeamEdge; x < w - kSeamEdge; ++x)
        sum += e.At(x, y) * e.At(x, y);
      for (int x = kSeamEdge; x < w - kSeamEdge; ++x)
        laid += halftone.At(x, y) - target.At(x, y);
      error.push_back(std::sqrt(sum / (w - 2 * kSeamEdge)));
      ink.push_back(laid / w);
    }
    s.rows = WorstOverMedian(error);
    s.rowLine = StrongestLine(ink);
  }
  if (columns) {
    std::vector<double> sum(static_cast<size_t>(w)), laid(static_cast<size_t>(w));
    for (int y = kSeamEdge; y < h - kSeamEdge / 4; ++y)
      for (int x = 0; x < w; ++x) {
        sum[static_cast<size_t>(x)] += e.At(x, y) * e.At(x, y);
        laid[static_cast<size_t>(x)] += halftone.At(x, y) - target.At(x, y);
      }
    std::vector<double> error;
    for (int x = kSeamEdge; x < w - kSeamEdge; ++x)
      error.push_back(std::sqrt(sum[static_cast<size_t>(x)] / (h - kSeamEdge - kSeamEdge / 4)));
    s.columns = WorstOverMedian(error);
    s.columnLine = StrongestLine(laid);
  }
  return s;
}

Seams SeamsOn(const Halftoner &halftone, int levels, int dpi) {
  constexpr int kWide = 4096, kHigh = 1024;
  Seams worst;
  Image h;
  for (const double share : {0.01, 0.02, 0.05, 0.25, 0.50, 0.95}) {
    const Target t = Flat(share, kWide, kHigh);
    halftone(t, levels, &h);
    worst.Worst(SeamsOf(h, AsImage(t), dpi, true, true));
  }
  for (const bool down : {false, true}) {
    const Target t = Ramp(kWide, kHigh, down);
    halftone(t, levels, &h);
    worst.Worst(SeamsOf(h, AsImage(t), dpi, !down, down));
  }
  return worst;
}

// ---- light inks ----

// The cyan ramp through the engine's six-ink separation: dark and light
// cyan planes, their sum in dark-ink density against the ramp. Light cyan is
// taken at the density its split assumes (96/255 of the dark ink).
Image CyanPair(const Target &ramp, int levels, engine::HalftoneMethod method) {
  engine::PlaneLayout layout;
  layout.bitsPerPixel = levels == 2 ? 1 : 4;
  for (const char ink : std::string("CMYKcm"))
    layout.planes.push_back({ink, levels, layout.bitsPerPixel, 0});
  engine::RenderSettings settings;
  settings.method = method;
  engine::BandRenderer engine(layout, ramp.w, engine::ColorModel::Rgb, settings);
  std::vector<uint8_t> rgb(ramp.coverage.size() * 3, 255);
  for (size_t i = 0; i < ramp.coverage.size(); ++i)
    rgb[3 * i] = static_cast<uint8_t>(255 - ramp.coverage[i]);
  std::vector<std::vector<uint8_t>> planes(
      6, std::vector<uint8_t>(engine.Stride() * static_cast<size_t>(ramp.h)));
  std::vector<uint8_t *> out;
  for (auto &p : planes)
    out.push_back(p.data());
  engine.RenderBand(rgb.data(), static_cast<size_t>(ramp.w) * 3, ramp.h, out);
  Image im = Blank(ramp.w, ramp.h);
  for (int y = 0; y < ramp.h; ++y)
    for (int x = 0; x < ramp.w; ++x) {
      const size_t at = engine.Stride() * static_cast<size_t>(y);
      im.At(x, y) =
          (engine::LevelAt(planes[0].data() + at, x, layout.bitsPerPixel) +
           96.0 / 255.0 * engine::LevelAt(planes[4].data() + at, x, layout.bitsPerPixel)) /
          (levels - 1);
    }
  return im;
}

// Worst step between the means of successive 16-pixel columns, beyond the
// ramp's own rise: a smooth hand-over from light to dark ink has none.
double WorstStep(const Image &im) {
  double worst = 0, previous = -1;
  for (int x = 0; x + 16 <= im.w; x += 16) {
    double m = 0;
    for (int y = 0; y < im.h; ++y)
      for (int i = 0; i < 16; ++i)
        m += im.At(x + i, y);
    m /= 16.0 * im.h;
    if (previous >= 0)
      worst = std::max(worst, std::abs(m - previous - 16.0 / 1023));
    previous = m;
  }
  return worst;
}

} // namespace

int main(int argc, char **argv) {
  bool ghostscript = true, seams = true, others = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-ghostscript") == 0)
      ghostscript = false;
    else if (std::strcmp(argv[i], "--no-seams") == 0)
      seams = false;
    else if (std::strcmp(argv[i], "--seams-only") == 0)
      others = false;
  }
  ghostscript = ghostscript && std::system("command -v gs >/dev/null 2>&1") == 0;
  std::vector<Target> targets;
  for (const double share : {0.02, 0.05, 0.10, 0.25, 0.50, 0.75})
    targets.push_back(Flat(share));
  targets.push_back(Ramp(1024, 256));
  targets.push_back(Photo());

  if (others) {
    std::printf("Halftone quality (lower is better): tone = worst flat-patch mean error, %% ink; "
                "visual = eye-filtered RMS error, %% ink; LF = low-frequency share of flat-patch "
                "variance; peak = strongest spectral line over its ring.\n\n");
    std::printf("| method | dpi | levels | tone | visual flat | visual ramp | visual photo | LF | "
                "peak |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const int dpi : {600, 1200})
      for (const int levels : {2, 5, 6, 9, 16})
        for (const Method &m : Methods(dpi, ghostscript))
          Print(m.label.c_str(), dpi, levels, Score(targets, dpi, levels, m.halftone));
  }

  if (seams) {
    // Seams: the method's own figures, and each over the largest of the
    // seam-free references' (on its own targets).
    std::printf("\nSeams, 600 dpi, worst over flats of 1 to 95%% and ramps of 4096 x 1024: worst "
                "1%% of rows (columns) over the median, eye-filtered error; strongest line of the "
                "row (column) ink profile at periods of 16 to 1024 pixels over its "
                "neighbourhood. In brackets: over the largest figure of the seam-free "
                "references.\n\n");
    std::printf("| method | levels | rows | columns | row line | column line |\n"
                "|---|---|---|---|---|---|\n");
    for (const int levels : {2, 6, 9}) {
      const std::vector<Method> methods = Methods(600, false);
      std::vector<Seams> found;
      Seams reference;
      for (const Method &m : methods) {
        found.push_back(SeamsOn(m.halftone, levels, 600));
        if (m.seamFree)
          reference.Worst(found.back());
      }
      for (size_t i = 0; i < methods.size(); ++i) {
        const Seams &s = found[i];
        std::printf("| %s | %d | %.2f (%.2f) | %.2f (%.2f) | %.1f at %d (%.2f) | %.1f at %d "
                    "(%.2f) |\n",
                    methods[i].label.c_str(), levels, s.rows, s.rows / reference.rows, s.columns,
                    s.columns / reference.columns, s.rowLine.strength, s.rowLine.period,
                    s.rowLine.strength / reference.rowLine.strength, s.columnLine.strength,
                    s.columnLine.period, s.columnLine.strength / reference.columnLine.strength);
      }
    }
  }

  if (!others)
    return 0;
  std::printf("\nLight inks: the cyan ramp through the six-ink separation, dark plus light cyan "
              "in dark-ink density: visual error and worst step between 16-pixel columns, %% "
              "ink.\n\n");
  std::printf("| method | dpi | levels | visual | worst step |\n|---|---|---|---|---|\n");
  const Target ramp = Ramp(1024, 256);
  const Image target = AsImage(ramp);
  for (const int dpi : {600, 1200})
    for (const int levels : {2, 6})
      for (const engine::HalftoneMethod m :
           {engine::HalftoneMethod::RasterDiffusion, engine::HalftoneMethod::BandedDiffusion,
            engine::HalftoneMethod::BlueNoise, engine::HalftoneMethod::ErrorDiffusion}) {
        const Image pair = CyanPair(ramp, levels, m);
        std::printf("| %s | %d | %d | %.3f | %.2f |\n",
                    m == engine::HalftoneMethod::ErrorDiffusion ? "fs-serpentine (before)"
                                                                : engine::HalftoneMethodName(m),
                    dpi, levels, 100 * Rms(EyeFilteredError(pair, target, dpi)),
                    100 * WorstStep(pair));
      }
  return 0;
}

// inkband_halftone_quality - halftone quality of the engine's methods beside
// Ghostscript's own halftoning, measured on test targets.
//
//   inkband_halftone_quality [--no-ghostscript]
//
// Targets: flat patches at 2, 5, 10, 25, 50 and 75% (256 x 256), a tone
// ramp 0..100% (1024 x 256) and a photo-like image (512 x 512: gradients,
// soft shapes, edges and fine texture); a cyan ramp through the separation's
// light/dark split for the six-ink sets. Methods: serpentine Floyd-Steinberg
// (the rendering before the engine), banded diffusion (the engine's
// default), the blue-noise mask and Ghostscript's one-bit CMYK device
// (pamcmyk4) on the same targets, at 600 and 1200 dpi, for 2, 5, 6, 9 and 16
// levels.
//
// Measures:
//  tone   mean ink of each flat patch minus the coverage asked, worst patch,
//         in % of full ink;
//  visual RMS difference of halftone and target after an eye filter
//         (exp(-f / 5.17 cycles per degree), a reading distance of 300 mm),
//         in % of full ink: flat patches (mean), ramp, photo;
//  LF     low-frequency energy of flat patches: share of the pattern's
//         variance below 1/8 cycle per pixel (graininess, worms), mean;
//  peak   strongest spectral line of flat patches above 1/32 cycle per
//         pixel over the mean of its ring (regular structure shows as
//         lines far above the rest), worst patch.
// Lower is better everywhere.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "maskgen/pattern_power.h"
#include "render/band_renderer.h"

namespace {

using Complex = inkband::maskgen::Complex;
namespace render = inkband::render;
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

Image Blank(int w, int h) { return {w, h, std::vector<double>(static_cast<size_t>(w * h), 0.0)}; }

// Coverage targets in 0..255, stored as bytes for the halftoners.
struct Target {
  std::string name;
  int w, h;
  std::vector<uint8_t> coverage;
  bool flat;
};

Target Flat(double share) {
  Target t{"flat" + std::to_string(static_cast<int>(share * 100 + 0.5)), 256, 256, {}, true};
  t.coverage.assign(256 * 256, static_cast<uint8_t>(std::lround(share * 255)));
  return t;
}

Target Ramp() {
  Target t{"ramp", 1024, 256, std::vector<uint8_t>(1024 * 256), false};
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 1024; ++x)
      t.coverage[static_cast<size_t>(y * 1024 + x)] = static_cast<uint8_t>(x * 255 / 1023);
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
      t.coverage[static_cast<size_t>(y * 512 + x)] = static_cast<uint8_t>(std::lround(v * 255));
    }
  return t;
}

Image AsImage(const Target &t) {
  Image im = Blank(t.w, t.h);
  for (size_t i = 0; i < im.v.size(); ++i)
    im.v[i] = t.coverage[i] / 255.0;
  return im;
}

// The method's name in the tables, the engine's default marked.
std::string MethodLabel(render::HalftoneMethod m) {
  if (m == render::HalftoneMethod::ErrorDiffusion)
    return "fs-serpentine (before)";
  return std::string(render::HalftoneMethodName(m)) +
         (m == render::RenderSettings{}.method ? " (default)" : "");
}

// ---- halftoners: levels 0..L-1 as ink shares 0..1 ----

// The engine itself: a black plane of gray input, bands of 64 rows.
Image Engine(const Target &t, int levels, render::HalftoneMethod method) {
  render::PlaneLayout layout;
  layout.bitsPerPixel = levels == 2 ? 1 : 4;
  layout.planes.push_back({'K', levels, layout.bitsPerPixel, 0});
  render::RenderSettings settings;
  settings.method = method;
  render::BandRenderer engine(layout, t.w, render::ColorModel::Gray, settings);
  std::vector<uint8_t> gray(t.coverage.size());
  for (size_t i = 0; i < gray.size(); ++i)
    gray[i] = static_cast<uint8_t>(255 - t.coverage[i]);
  std::vector<uint8_t> packed(engine.Stride() * static_cast<size_t>(t.h));
  for (int y = 0; y < t.h; y += 64) {
    uint8_t *out[1] = {packed.data() + engine.Stride() * static_cast<size_t>(y)};
    engine.RenderBand(gray.data() + static_cast<size_t>(y * t.w), static_cast<size_t>(t.w),
                      std::min(64, t.h - y), out);
  }
  Image im = Blank(t.w, t.h);
  for (int y = 0; y < t.h; ++y)
    for (int x = 0; x < t.w; ++x)
      im.At(x, y) = render::LevelAt(packed.data() + engine.Stride() * static_cast<size_t>(y), x,
                                    layout.bitsPerPixel) /
                    double(levels - 1);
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

// ---- spectra ----

Image EyeFiltered(const Image &im, int dpi) {
  std::vector<Complex> f(im.v.begin(), im.v.end());
  maskgen::Fft2(f, im.w, im.h);
  const double cpdPerCpp = dpi / 25.4 * 300.0 * std::tan(M_PI / 180.0); // cycles/pixel -> /degree
  for (int v = 0; v < im.h; ++v)
    for (int u = 0; u < im.w; ++u)
      f[static_cast<size_t>(v * im.w + u)] *=
          std::exp(-maskgen::Radius(u, v, im.w, im.h) * cpdPerCpp / 5.17);
  maskgen::Fft2(f, im.w, im.h, true);
  Image out = Blank(im.w, im.h);
  for (size_t i = 0; i < f.size(); ++i)
    out.v[i] = f[i].real();
  return out;
}

double VisualError(const Image &halftone, const Image &target, int dpi) {
  const Image a = EyeFiltered(halftone, dpi), b = EyeFiltered(target, dpi);
  double sum = 0;
  for (size_t i = 0; i < a.v.size(); ++i)
    sum += (a.v[i] - b.v[i]) * (a.v[i] - b.v[i]);
  return std::sqrt(sum / static_cast<double>(a.v.size()));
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

template <typename Halftone>
Scores Score(const std::vector<Target> &targets, int dpi, Halftone halftone) {
  Scores s;
  int flats = 0;
  for (const Target &t : targets) {
    Image h;
    if (!halftone(t, &h))
      return {-1, -1, -1, -1, -1, -1};
    const Image target = AsImage(t);
    const double visual = VisualError(h, target, dpi);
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
  if (s.tone < 0) {
    std::printf("| %s | %d | %d | (not run) | | | | | |\n", method, dpi, levels);
    return;
  }
  std::printf("| %s | %d | %d | %.2f | %.3f | %.3f | %.3f | %.4f | %.1f |\n", method, dpi, levels,
              100 * s.tone, 100 * s.flatVisual, 100 * s.rampVisual, 100 * s.photoVisual, s.low,
              s.peak);
}

// The cyan ramp through the engine's six-ink separation: dark and light
// cyan planes, their sum in dark-ink density against the ramp. Light cyan is
// taken at the density its split assumes (96/255 of the dark ink).
Image CyanPair(const Target &ramp, int levels, render::HalftoneMethod method) {
  render::PlaneLayout layout;
  layout.bitsPerPixel = levels == 2 ? 1 : 4;
  for (const char ink : std::string("CMYKcm"))
    layout.planes.push_back({ink, levels, layout.bitsPerPixel, 0});
  render::RenderSettings settings;
  settings.method = method;
  render::BandRenderer engine(layout, ramp.w, render::ColorModel::Rgb, settings);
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
          (render::LevelAt(planes[0].data() + at, x, layout.bitsPerPixel) +
           96.0 / 255.0 * render::LevelAt(planes[4].data() + at, x, layout.bitsPerPixel)) /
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
  const bool ghostscript = !(argc > 1 && std::strcmp(argv[1], "--no-ghostscript") == 0) &&
                           std::system("command -v gs >/dev/null 2>&1") == 0;
  std::vector<Target> targets;
  for (const double share : {0.02, 0.05, 0.10, 0.25, 0.50, 0.75})
    targets.push_back(Flat(share));
  targets.push_back(Ramp());
  targets.push_back(Photo());

  std::printf("Halftone quality (lower is better): tone = worst flat-patch mean error, %% ink; "
              "visual = eye-filtered RMS error, %% ink; LF = low-frequency share of flat-patch "
              "variance; peak = strongest spectral line over its ring.\n\n");
  std::printf(
      "| method | dpi | levels | tone | visual flat | visual ramp | visual photo | LF | peak |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const int dpi : {600, 1200}) {
    for (const int levels : {2, 5, 6, 9, 16}) {
      for (const render::HalftoneMethod m :
           {render::HalftoneMethod::ErrorDiffusion, render::HalftoneMethod::BandedDiffusion,
            render::HalftoneMethod::BlueNoise})
        Print(MethodLabel(m).c_str(), dpi, levels,
              Score(targets, dpi, [&](const Target &t, Image *h) {
                *h = Engine(t, levels, m);
                return true;
              }));
      if (levels == 2 && ghostscript)
        Print(
            "ghostscript pamcmyk4", dpi, levels,
            Score(targets, dpi, [&](const Target &t, Image *h) { return Ghostscript(t, dpi, h); }));
    }
  }
  std::printf(
      "\nLight inks: the cyan ramp through the six-ink separation, dark plus light cyan "
      "in dark-ink density: visual error and worst step between 16-pixel columns, %% ink.\n\n");
  std::printf("| method | dpi | levels | visual | worst step |\n|---|---|---|---|---|\n");
  const Target ramp = Ramp();
  const Image target = AsImage(ramp);
  for (const int dpi : {600, 1200})
    for (const int levels : {2, 6})
      for (const render::HalftoneMethod m :
           {render::HalftoneMethod::ErrorDiffusion, render::HalftoneMethod::BandedDiffusion,
            render::HalftoneMethod::BlueNoise}) {
        const Image pair = CyanPair(ramp, levels, m);
        std::printf("| %s | %d | %d | %.3f | %.2f |\n", MethodLabel(m).c_str(), dpi, levels,
                    100 * VisualError(pair, target, dpi), 100 * WorstStep(pair));
      }
  return 0;
}

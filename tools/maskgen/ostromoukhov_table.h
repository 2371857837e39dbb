// Ostromoukhov's variable error-diffusion coefficients ("A simple and
// efficient error-diffusion algorithm", SIGGRAPH 2001, as published with the
// paper): for input levels 0 to 127 the shares of a pixel's error to the
// right, down-left and down (in serpentine scan order), over their sum.
// Levels 128 to 255 mirror them (level 255 - i takes level i's). The
// quality benchmark's reference diffusion, and the start from which the
// engine's own weights were searched.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace inkband::maskgen {

struct OstromoukhovCoefficients {
  int right, downLeft, down, sum;
};

inline constexpr std::array<OstromoukhovCoefficients, 128> kOstromoukhovTable = {{
    {13, 0, 5, 18},       {13, 0, 5, 18},       {21, 0, 10, 31},      {7, 0, 4, 11},
    {8, 0, 5, 13},        {47, 3, 28, 78},      {23, 3, 13, 39},      {15, 3, 8, 26},
    {22, 6, 11, 39},      {43, 15, 20, 78},     {7, 3, 3, 13},        {501, 224, 211, 936},
    {249, 116, 103, 468}, {165, 80, 67, 312},   {123, 62, 49, 234},   {489, 256, 191, 936},
    {81, 44, 31, 156},    {483, 272, 181, 936}, {60, 35, 22, 117},    {53, 32, 19, 104},
    {237, 148, 83, 468},  {471, 304, 161, 936}, {3, 2, 1, 6},         {459, 304, 161, 924},
    {38, 25, 14, 77},     {453, 296, 175, 924}, {225, 146, 91, 462},  {149, 96, 63, 308},
    {111, 71, 49, 231},   {63, 40, 29, 132},    {73, 46, 35, 154},    {435, 272, 217, 924},
    {108, 67, 56, 231},   {13, 8, 7, 28},       {213, 130, 119, 462}, {423, 256, 245, 924},
    {5, 3, 3, 11},        {281, 173, 162, 616}, {141, 89, 78, 308},   {283, 183, 150, 616},
    {71, 47, 36, 154},    {285, 193, 138, 616}, {13, 9, 6, 28},       {41, 29, 18, 88},
    {36, 26, 15, 77},     {289, 213, 114, 616}, {145, 109, 54, 308},  {291, 223, 102, 616},
    {73, 57, 24, 154},    {293, 233, 90, 616},  {21, 17, 6, 44},      {295, 243, 78, 616},
    {37, 31, 9, 77},      {27, 23, 6, 56},      {149, 129, 30, 308},  {299, 263, 54, 616},
    {75, 67, 12, 154},    {43, 39, 6, 88},      {151, 139, 18, 308},  {303, 283, 30, 616},
    {38, 36, 3, 77},      {305, 293, 18, 616},  {153, 149, 6, 308},   {307, 303, 6, 616},
    {1, 1, 0, 2},         {101, 105, 2, 208},   {49, 53, 2, 104},     {95, 107, 6, 208},
    {23, 27, 2, 52},      {89, 109, 10, 208},   {43, 55, 6, 104},     {83, 111, 14, 208},
    {5, 7, 1, 13},        {172, 181, 37, 390},  {97, 76, 22, 195},    {72, 41, 17, 130},
    {119, 47, 29, 195},   {4, 1, 1, 6},         {4, 1, 1, 6},         {4, 1, 1, 6},
    {4, 1, 1, 6},         {4, 1, 1, 6},         {4, 1, 1, 6},         {4, 1, 1, 6},
    {4, 1, 1, 6},         {4, 1, 1, 6},         {65, 18, 17, 100},    {95, 29, 26, 150},
    {185, 62, 53, 300},   {30, 11, 9, 50},      {35, 14, 11, 60},     {85, 37, 28, 150},
    {55, 26, 19, 100},    {80, 41, 29, 150},    {155, 86, 59, 300},   {5, 3, 2, 10},
    {5, 3, 2, 10},        {5, 3, 2, 10},        {5, 3, 2, 10},        {5, 3, 2, 10},
    {5, 3, 2, 10},        {5, 3, 2, 10},        {5, 3, 2, 10},        {5, 3, 2, 10},
    {5, 3, 2, 10},        {5, 3, 2, 10},        {5, 3, 2, 10},        {5, 3, 2, 10},
    {305, 176, 119, 600}, {155, 86, 59, 300},   {105, 56, 39, 200},   {80, 41, 29, 150},
    {65, 32, 23, 120},    {55, 26, 19, 100},    {335, 152, 113, 600}, {85, 37, 28, 150},
    {115, 48, 37, 200},   {35, 14, 11, 60},     {355, 136, 109, 600}, {30, 11, 9, 50},
    {365, 128, 107, 600}, {185, 62, 53, 300},   {25, 8, 7, 40},       {95, 29, 26, 150},
    {385, 112, 103, 600}, {65, 18, 17, 100},    {395, 104, 101, 600}, {4, 1, 1, 6},
}};

// The coefficients for level 0..255.
[[nodiscard]] constexpr const OstromoukhovCoefficients &OstromoukhovAt(int level) {
  return kOstromoukhovTable[static_cast<size_t>(level < 128 ? level : 255 - level)];
}

// His diffusion as he published it: serpentine, errors carried exactly
// (double), the nearest level taken, the coefficients chosen by the input.
// Several levels: by the fraction of a level step the input asks for beyond
// its lower level, the two-level table applied within each step. Paper white
// (coverage 0) stays white, as in the engine. coverage: w x h values
// 0..255; returns the levels 0..levelCount-1.
[[nodiscard]] inline std::vector<uint8_t>
OstromoukhovDiffusion(const std::vector<uint8_t> &coverage, int w, int h, int levelCount) {
  const int top = levelCount - 1;
  std::vector<uint8_t> levels(coverage.size());
  std::vector<double> carried(static_cast<size_t>(w) + 2), below(carried.size());
  for (int y = 0; y < h; ++y) {
    const bool reverse = y % 2 == 1;
    const int step = reverse ? -1 : 1;
    std::fill(below.begin(), below.end(), 0.0);
    for (int i = 0; i < w; ++i) {
      const int x = reverse ? w - 1 - i : i;
      const size_t px = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      const int v = coverage[px];
      const size_t at = static_cast<size_t>(x + 1);
      const double want = v * top / 255.0 + carried[at];
      const int q = v == 0 ? 0 : std::clamp(static_cast<int>(std::floor(want + 0.5)), 0, top);
      levels[px] = static_cast<uint8_t>(q);
      const double error = want - q;
      const OstromoukhovCoefficients &c = OstromoukhovAt(v * top % 255);
      const double right = error * c.right / c.sum, downLeft = error * c.downLeft / c.sum;
      carried[static_cast<size_t>(static_cast<int>(at) + step)] += right;
      below[static_cast<size_t>(static_cast<int>(at) - step)] += downLeft;
      below[at] += error - right - downLeft;
    }
    carried.swap(below);
  }
  return levels;
}

} // namespace inkband::maskgen

// Whole pages through the ten exports, against memcpy of the page's raster,
// and instances in parallel, one per thread.
//
// The host loop hands the page over line by line with every plane in one
// call, consumes each chunk list with a checksum (standing in for the send to
// the printer), completes, and ends the page with OutputFlush.
#include <inkband/inkband.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "line_generators.h"

namespace inkband::bench {
namespace {

enum class Layout { Blank, Text, Photo };

struct PageRaster {
  Layout layout;
  int dpi;
  int planes;
  int bitsPerPixel;
  int widthPixels;
  int lines;
  size_t planeBytes;  // bytes of one plane line
  AlignedBytes bytes; // [line][plane][planeBytes]

  [[nodiscard]] const uint8_t *Plane(int line, int plane) const {
    return bytes.data +
           (static_cast<size_t>(line) * static_cast<size_t>(planes) + static_cast<size_t>(plane)) *
               planeBytes;
  }
  [[nodiscard]] size_t TotalBytes() const { return bytes.size; }
};

const char *LayoutName(Layout l) {
  return l == Layout::Blank ? "blank" : l == Layout::Text ? "text" : "photo";
}

// A4 is 8.27 x 11.69 inches.
std::unique_ptr<PageRaster> MakePage(Layout layout, int dpi) {
  auto page = std::make_unique<PageRaster>();
  page->layout = layout;
  page->dpi = dpi;
  page->planes = layout == Layout::Text ? 4 : 6;
  page->bitsPerPixel = layout == Layout::Text ? 1 : 4;
  page->widthPixels = dpi * 4960 / 600;
  page->lines = dpi * 7016 / 600;
  page->planeBytes = static_cast<size_t>(page->widthPixels * page->bitsPerPixel / 8);
  const size_t total =
      page->planeBytes * static_cast<size_t>(page->planes) * static_cast<size_t>(page->lines);
  page->bytes = AlignedBytes(total, 0);
  std::memset(page->bytes.data, 0, total); // touch every page of memory
  Rng rng(1234 + static_cast<uint64_t>(dpi) + static_cast<uint64_t>(layout));
  const int scale = dpi / 600;
  for (int y = 0; y < page->lines; ++y) {
    switch (layout) {
    case Layout::Blank:
      break;
    case Layout::Photo:
      for (int p = 0; p < page->planes; ++p)
        FillLevelNoise(const_cast<uint8_t *>(page->Plane(y, p)), page->planeBytes, 6, rng);
      break;
    case Layout::Text: {
      // Black text only: lines of 12 points (100 rows at 600 dpi) with a
      // 70-row glyph body, between margins of a third of an inch.
      const int margin = 200 * scale, pitch = 100 * scale, body = 70 * scale;
      if (y >= margin && y < page->lines - margin && (y - margin) % pitch < body)
        FillTextRow(const_cast<uint8_t *>(page->Plane(y, 3)), page->planeBytes, 0.45, 5.0 * scale,
                    rng);
      break;
    }
    }
  }
  return page;
}

// Pages are large; each is made once, on first use, and kept.
const PageRaster &Page(Layout layout, int dpi) {
  static std::mutex mutex;
  static std::unique_ptr<PageRaster> pages[3][2];
  std::lock_guard<std::mutex> lock(mutex);
  auto &slot = pages[static_cast<int>(layout)][dpi == 1200 ? 1 : 0];
  if (!slot)
    slot = MakePage(layout, dpi);
  return *slot;
}

JobParams ParamsFor(Layout layout) {
  JobParams params;
  std::memset(&params, 0, sizeof params);
  if (layout == Layout::Text) {
    params.mediaCode = 0;    // plain paper
    params.qualityCode = 15; // four 1-bit planes
  } else {
    params.mediaCode = 28; // six six-level planes of 4 bits
    params.qualityCode = 0;
  }
  return params;
}

uint64_t Consume(MemHandle result) {
  const auto *list = static_cast<const ChunkList *>(result);
  const auto *entries = static_cast<const ChunkEntry *>(list->entries);
  uint64_t sum = 0;
  for (int i = 0; i < list->count; ++i) {
    const auto *p = static_cast<const uint8_t *>(entries[i].data);
    const size_t n = static_cast<size_t>(entries[i].length);
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      uint64_t w;
      std::memcpy(&w, p + k, 8);
      sum += w;
    }
    for (; k < n; ++k)
      sum += p[k];
  }
  return sum;
}

// One instance, configured for the page's layout.
struct Host {
  MemHandle instance = nullptr;
  JobParams params{};
  bool ok = false;

  explicit Host(Layout layout) : params(ParamsFor(layout)) {
    ok = OutputOpen(&instance) == INKBAND_STATUS_OPEN_OK &&
         OutputInitTwo(&instance, &params, 239) == INKBAND_STATUS_OK;
  }
  ~Host() { OutputClose(&instance); }

  // Returns false when any call failed.
  bool RunPage(const PageRaster &page, uint64_t &checksum) {
    if (OutputInitPart(&instance, &params) != INKBAND_STATUS_OK)
      return false;
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    for (int p = 0; p < page.planes; ++p) {
      line.planes[p].pixelEnd = static_cast<int16_t>(page.widthPixels);
      line.planes[p].pixelStart = 0;
      line.planes[p].rightTrim = 0;
    }
    MemHandle result = nullptr;
    for (int y = 0; y < page.lines; ++y) {
      line.lineNumber = y;
      for (int p = 0; p < page.planes; ++p)
        line.planes[p].pixelData = page.Plane(y, p);
      if (OutputProduceTwo(&instance, &line, &result) != INKBAND_STATUS_OK)
        return false;
      checksum += Consume(result);
      if (OutputComplete(&instance) != INKBAND_STATUS_OK)
        return false;
    }
    if (OutputFlush(&instance, &result) != INKBAND_STATUS_OK)
      return false;
    checksum += Consume(result);
    return OutputComplete(&instance) == INKBAND_STATUS_OK;
  }
};

void PageBody(benchmark::State &state, Layout layout, int dpi) {
  const PageRaster &page = Page(layout, dpi);
  Host host(layout);
  if (!host.ok) {
    state.SkipWithError("job setup failed");
    return;
  }
  uint64_t checksum = 0;
  for (auto _ : state) {
    if (!host.RunPage(page, checksum)) {
      state.SkipWithError("a call failed");
      break;
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.TotalBytes()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void RegisterPage(Layout layout, int dpi) {
  const std::string kase = std::string(LayoutName(layout)) + std::to_string(dpi);
  Register("Page", kase, "inkband",
           [layout, dpi](benchmark::State &s) { PageBody(s, layout, dpi); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  Register("Page", kase, "memcpy",
           [layout, dpi](benchmark::State &state) {
             const PageRaster &page = Page(layout, dpi);
             static AlignedBytes dst; // shared by all pages, as large as the largest
             if (dst.size < page.TotalBytes()) {
               dst = AlignedBytes(page.TotalBytes(), 0);
               std::memset(dst.data, 0, dst.size);
             }
             for (auto _ : state) {
               std::memcpy(dst.data, page.bytes.data, page.TotalBytes());
               benchmark::ClobberMemory();
             }
             state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.TotalBytes()));
             state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
           })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// N threads, one instance each, all coding the same (read-only) page; and,
// for how far the memory bus lets N copies scale, N threads each copying
// that page into a block of its own.
void RegisterParallel(Layout layout, int dpi, int threads) {
  const std::string kase =
      std::string(LayoutName(layout)) + std::to_string(dpi) + "/t" + std::to_string(threads);
  Register("Parallel", kase, "inkband",
           [layout, dpi](benchmark::State &s) { PageBody(s, layout, dpi); })
      ->Threads(threads)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  Register("Parallel", kase, "memcpy",
           [layout, dpi](benchmark::State &state) {
             const PageRaster &page = Page(layout, dpi);
             AlignedBytes dst(page.TotalBytes(), 0);
             std::memset(dst.data, 0, dst.size);
             for (auto _ : state) {
               std::memcpy(dst.data, page.bytes.data, page.TotalBytes());
               benchmark::ClobberMemory();
             }
             state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.TotalBytes()));
             state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
           })
      ->Threads(threads)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// What the host gives N threads that touch no memory at all: a chain of
// multiplications, as a yardstick for the scaling of the others.
void RegisterComputeProbe(int threads) {
  Register("Parallel", "compute/t" + std::to_string(threads), "probe",
           [](benchmark::State &state) {
             uint64_t x = 1;
             for (auto _ : state) {
               for (int i = 0; i < 1'000'000; ++i)
                 x = x * 6364136223846793005ull + 1442695040888963407ull;
               benchmark::DoNotOptimize(x);
             }
             state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
           })
      ->Threads(threads)
      ->UseRealTime();
}

int RegisterAll() {
  for (int dpi : {600, 1200})
    for (Layout layout : {Layout::Blank, Layout::Text, Layout::Photo})
      RegisterPage(layout, dpi);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  std::vector<int> counts{1, 2, 4};
  if (cores > 4)
    counts.push_back(cores);
  for (Layout layout : {Layout::Text, Layout::Photo})
    for (int n : counts)
      RegisterParallel(layout, 600, n);
  for (int n : counts)
    RegisterComputeProbe(n);
  return 0;
}

const int registered = RegisterAll();

} // namespace
} // namespace inkband::bench

BENCHMARK_MAIN();

// A page's segments rendered and coded on every thread, joined in order.
#include "page_coder.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "raster_file_rows.h"

namespace inkband::filter {

PageCoder::PageCoder(const PageRows &rows, engine::BandRenderer &renderer,
                     host::SegmentFeeder &segments, engine::WorkerPool &pool,
                     const std::atomic<bool> &cancelled, host::ChunkSink sink, Progress progress)
    : rows_(rows), convert_(rows.converter && !rows.converter->PassesThrough()),
      inkRowBytes_(rows.converter
                       ? static_cast<size_t>(rows.format->width) *
                             static_cast<size_t>(engine::ChannelsOf(rows.converter->OutputModel()))
                       : rows.rowBytes),
      renderedRowBytes_(convert_ ? inkRowBytes_ : rows.rowBytes), renderer_(renderer),
      segments_(segments), pool_(pool), cancelled_(cancelled), sink_(std::move(sink)),
      progress_(std::move(progress)), join_{segments.PlaneCount()} {}

bool PageCoder::WriteSegment(const host::SegmentStream &part, int first, int end) {
  // A cancelled job ends its page at the segment it reached.
  if (cancelled_)
    return false;
  std::string error;
  // A segment that failed in coding is not joined, so none of its bytes reach the sink. A failed
  // join knows no line of its own and is reported at the segment's first row.
  if (part.failedLine >= 0 || !host::JoinSegment(join_, part.bytes, sink_, &error)) {
    // Cancelling makes Code mark segments as failed too; that must not be recorded as an error of
    // the page.
    if (!cancelled_) {
      error_ = part.failedLine >= 0 ? part.error : error;
      failedLine_ = part.failedLine >= 0 ? part.failedLine : first;
    }
    return false;
  }
  // written_ is the row after the last one handed on; FromFile returns it when the page stops
  // early.
  written_ = end;
  if (progress_)
    progress_(end);
  return true;
}

// A blank line goes to the module without rows: nothing to scan.
void PageCoder::Code(int worker, int first, int count, std::span<uint8_t *const> planes,
                     const uint8_t *blank, host::SegmentStream *out) {
  const size_t stride = renderer_.Stride();
  auto rowsOf = [&](int y, std::span<const uint8_t *> planeRows) {
    // y counts from the top of the page, while planes and blank begin at this segment's first row.
    const auto i = static_cast<size_t>(y - first);
    for (size_t p = 0; p < planeRows.size(); ++p)
      planeRows[p] = blank[i] ? nullptr : planes[p] + stride * i;
  };
  // A cancelled or refused segment must carry a line of at least first, since WriteSegment
  // recognises failure by failedLine >= 0.
  if (cancelled_ || !segments_.Feed(worker, first, count, rows_.format->width, rowsOf, out))
    out->failedLine = std::max(out->failedLine, first);
}

// Rows as read to what the renderer takes; returns the rows to render.
const uint8_t *PageCoder::Prepare(uint8_t *rows, int count, uint8_t *inks) const {
  if (rows_.format->layout == RasterLayout::Black8)
    for (int i = 0; i < count; ++i) {
      // The conversion is done in place, so a row may go through Prepare only once after it is
      // read.
      uint8_t *row = rows + rows_.rowBytes * static_cast<size_t>(i);
      ConvertRow(*rows_.format, row, row);
    }
  if (!convert_)
    return rows;
  rows_.converter->ConvertRows(rows, rows_.rowBytes, inks, inkRowBytes_, rows_.format->width,
                               count);
  return inks;
}

int PageCoder::FromBands(int bandRows, const ReadRows &read) {
  const int h = segments_.BandHeight();
  const int height = rows_.format->height;
  const size_t stride = renderer_.Stride();
  const size_t planeCount = static_cast<size_t>(segments_.PlaneCount());
  std::vector<uint8_t> samples[2];
  for (auto &band : samples)
    band.resize(rows_.rowBytes * static_cast<size_t>(bandRows));
  std::vector<uint8_t> inks(convert_ ? inkRowBytes_ * static_cast<size_t>(bandRows) : 0);
  auto inksAt = [&](int row) {
    return convert_ ? inks.data() + inkRowBytes_ * static_cast<size_t>(row) : nullptr;
  };
  // Two sets of rendered planes: one being written, one being rendered.
  struct Rendered {
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint8_t *> out;
    std::vector<uint8_t> blank;
    std::vector<host::SegmentStream> segments;
  };
  Rendered rendered[2];
  for (Rendered &r : rendered) {
    r.planes.assign(planeCount, std::vector<uint8_t>(stride * static_cast<size_t>(bandRows)));
    for (auto &plane : r.planes)
      r.out.push_back(plane.data());
    r.blank.resize(static_cast<size_t>(bandRows));
    r.segments.resize(static_cast<size_t>((bandRows + h - 1) / h));
  }
  std::thread stage, writer;
  auto write = [&](Rendered &r, int first, int count) {
    for (int i = 0; i * h < count; ++i)
      if (!WriteSegment(r.segments[static_cast<size_t>(i)], first + i * h,
                        first + std::min(count, (i + 1) * h)))
        return;
  };
  auto renderThenCode = [&](uint8_t *band, int first, int count, Rendered &r) {
    const int parts = (count + h - 1) / h;
    auto planesOf = [&](int part) {
      std::vector<uint8_t *> out;
      for (auto &plane : r.planes)
        out.push_back(plane.data() + stride * static_cast<size_t>(part * h));
      return out;
    };
    if (renderer_.Parallelism().kind == engine::RowParallelism::Kind::AnyRows) {
      // Each part is rendered and coded on one thread.
      pool_.Run(parts, [&](int part, int worker) {
        const int from = part * h, n = std::min(h, count - from);
        const auto out = planesOf(part);
        const uint8_t *rows =
            Prepare(band + rows_.rowBytes * static_cast<size_t>(from), n, inksAt(from));
        renderer_.RenderRows(first + from, rows, renderedRowBytes_, n, out, r.blank.data() + from,
                             worker);
        Code(worker, first + from, n, out, r.blank.data() + from,
             &r.segments[static_cast<size_t>(part)]);
      });
    } else {
      pool_.Run(parts, [&](int part, int) {
        const int from = part * h;
        (void)Prepare(band + rows_.rowBytes * static_cast<size_t>(from), std::min(h, count - from),
                      inksAt(from));
      });
      renderer_.RenderBand(convert_ ? inks.data() : band, renderedRowBytes_, count, r.out,
                           r.blank.data());
      pool_.Run(parts, [&](int part, int worker) {
        const int from = part * h;
        Code(worker, first + from, std::min(h, count - from), planesOf(part), r.blank.data() + from,
             &r.segments[static_cast<size_t>(part)]);
      });
    }
    // The band before this one, in the other set, must be written first.
    if (writer.joinable())
      writer.join();
    if (failedLine_ < 0 && !cancelled_)
      writer = std::thread(write, std::ref(r), first, count);
  };

  // Band i is read into samples[i % 2] and rendered into rendered[i % 2].
  int y = 0;
  for (int cur = 0; y < height; cur ^= 1) {
    const int wanted = std::min(bandRows, height - y);
    const int count = read(samples[cur].data(), y, wanted);
    if (stage.joinable())
      stage.join();
    if (failedLine_ >= 0)
      break;
    if (count > 0)
      stage = std::thread(renderThenCode, samples[cur].data(), y, count, std::ref(rendered[cur]));
    y += count;
    if (count < wanted)
      break;
  }
  if (stage.joinable())
    stage.join();
  if (writer.joinable())
    writer.join();
  return y;
}

int PageCoder::FromFile(int fd, long long offset, int *readError) {
  // Each thread reads, renders and codes one segment after another. A
  // segment waits while the one `ring` before it is unwritten, so the page
  // holds at most `ring` coded segments. Banded diffusion's page bands
  // render alone but their rows in order: a thread takes a whole page band,
  // primed on the rows above it, segment after segment. Raster diffusion's
  // segments render in page order, each waiting for the one above: one
  // given up on is passed over, so that those below it do not wait forever.
  const int h = segments_.BandHeight();
  const int height = rows_.format->height;
  const size_t stride = renderer_.Stride();
  const int threads = pool_.Size();
  const int segmentCount = (height + h - 1) / h;
  const engine::RowParallelism parallelism = renderer_.Parallelism();
  const bool banded = parallelism.kind == engine::RowParallelism::Kind::PageBands;
  const int perTask = banded ? parallelism.bandRows / h : 1;
  const int taskCount = (segmentCount + perTask - 1) / perTask;
  const int ring = perTask * (banded ? threads + threads / 2 + 2 : 2 * threads + 2);
  const int bufferRows = banded ? std::max(h, parallelism.primeRows) : h;
  struct Slot {
    host::SegmentStream stream;
    int rows = 0;  // rows read
    int error = 0; // errno of a failed read
    bool done = false;
  };
  struct Buffers {
    std::vector<uint8_t> samples, inks, blank;
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint8_t *> out;
  };
  std::vector<Slot> slots(static_cast<size_t>(ring));
  std::vector<Buffers> buffers(static_cast<size_t>(threads));
  for (Buffers &b : buffers) {
    b.samples.resize(rows_.rowBytes * static_cast<size_t>(bufferRows));
    b.inks.resize(convert_ ? inkRowBytes_ * static_cast<size_t>(bufferRows) : 0);
    b.blank.resize(static_cast<size_t>(h));
    b.planes.assign(static_cast<size_t>(segments_.PlaneCount()),
                    std::vector<uint8_t>(stride * static_cast<size_t>(h)));
    for (auto &plane : b.planes)
      b.out.push_back(plane.data());
  }
  std::mutex mutex;
  std::condition_variable coded, freed; // a slot for the writer; for the threads
  int written = 0;                      // segments the write thread is done with
  bool stop = false;                    // the page ends before its last segment
  int endedAt = -1;                     // where the file ended, or -1
  std::thread writer([&] {
    for (int s = 0; s < segmentCount; ++s) {
      Slot &slot = slots[static_cast<size_t>(s % ring)];
      {
        std::unique_lock lock(mutex);
        coded.wait(lock, [&] { return slot.done; });
      }
      const int first = s * h, want = std::min(h, height - first);
      const bool ok = WriteSegment(slot.stream, first, first + slot.rows);
      std::lock_guard lock(mutex);
      if (!ok || slot.rows < want) {
        if (ok) {
          endedAt = first + slot.rows;
          *readError = slot.error;
        }
        stop = true;
      }
      slot.done = false;
      written = s + 1;
      freed.notify_all();
      if (stop)
        return;
    }
  });
  auto readRows = [&](uint8_t *into, int first, int count, int *error) {
    if (cancelled_)
      return 0;
    const long long got = ReadFileBytes(fd, offset + static_cast<long long>(rows_.rowBytes) * first,
                                        into, rows_.rowBytes * static_cast<size_t>(count), error);
    return got < 0 ? 0 : static_cast<int>(got / static_cast<long long>(rows_.rowBytes));
  };
  pool_.Run(taskCount, [&](int task, int worker) {
    Buffers &b = buffers[static_cast<size_t>(worker)];
    const int last = std::min(segmentCount, (task + 1) * perTask);
    for (int s = task * perTask; s < last; ++s) {
      Slot &slot = slots[static_cast<size_t>(s % ring)];
      const int first = s * h, want = std::min(h, height - first);
      {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] { return stop || written > s - ring; });
        if (stop) {
          lock.unlock();
          renderer_.PassOverRows(first, want, worker);
          return;
        }
      }
      int error = 0;
      bool primed = true;
      if (banded && s == task * perTask) {
        const int prime = std::min(first, parallelism.primeRows);
        primed = readRows(b.samples.data(), first - prime, prime, &error) == prime;
        if (primed)
          renderer_.PrimePageBand(first, Prepare(b.samples.data(), prime, b.inks.data()),
                                  renderedRowBytes_, prime, worker);
      }
      const int rows = primed ? readRows(b.samples.data(), first, want, &error) : 0;
      slot.stream.bytes.clear();
      slot.stream.failedLine = -1;
      if (rows > 0) {
        const uint8_t *prepared = Prepare(b.samples.data(), rows, b.inks.data());
        renderer_.RenderRows(first, prepared, renderedRowBytes_, rows, b.out, b.blank.data(),
                             worker);
        Code(worker, first, rows, b.out, b.blank.data(), &slot.stream);
      }
      if (rows < want)
        renderer_.PassOverRows(first + rows, want - rows, worker);
      std::lock_guard lock(mutex);
      slot.rows = rows;
      slot.error = error;
      slot.done = true;
      coded.notify_one();
      if (rows < want)
        return; // the page ends in this segment
    }
  });
  writer.join();
  if (endedAt >= 0)
    return endedAt;
  return stop ? written_.load() : height;
}

} // namespace inkband::filter

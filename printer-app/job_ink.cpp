// Counting a job's ink as it is sent.
#include "job_ink.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "host/ink_layout.h"

namespace inkband::papp {
namespace {

// ISO A4 in square inches.
constexpr double kA4SquareInches = (210.0 / 25.4) * (297.0 / 25.4);
// Bounds of a record read back from the state.
constexpr size_t kMaxRecordPages = 100000;
// ParseJobInk refuses a page that claims more planes than this before it reads the first of them.
constexpr size_t kMaxRecordPlanes = 8;

} // namespace

// FullDots() over the dots an A4 sheet has at dpi. At 600 dpi A4 is about 96.67 square inches
// times 360000, or 34.8 million dots, so 17.4 million full dots come to half a page.
double A4PagesOf(const stream::PlaneInk &plane, int dpi) {
  // A page counted without a sheet keeps dpi 0, which would otherwise divide by zero.
  if (dpi <= 0)
    return 0;
  // The first factor is made a double so that dpi times dpi is not computed, and cannot overflow,
  // as int.
  return plane.FullDots() / (static_cast<double>(dpi) * dpi * kA4SquareInches);
}

std::vector<stream::PlaneInk> TotalOf(const JobInkRecord &record) {
  stream::PageInk total;
  for (const PageInkRecord &page : record.pages) {
    stream::PageInk ink;
    ink.planes = page.planes;
    stream::AddInk(ink, &total);
  }
  return total.planes;
}

std::string FormatJobInk(const JobInkRecord &record) {
  std::ostringstream out;
  // Each list is preceded by its length, which is how ParseJobInk knows where it ends. "job 1 7 3
  // 1 5000 1 4960 7016 600 4" is job 7 of printer 1, sequence 3, one picture of 5000 bytes and one
  // page of 4960 by 7016 at 600 dpi, with four planes to follow.
  out << "job " << record.printerId << ' ' << record.jobId << ' ' << record.sequence << ' '
      << record.pictures << ' ' << record.pictureBytes << ' ' << record.pages.size();
  for (const PageInkRecord &page : record.pages) {
    out << ' ' << page.sheet.width << ' ' << page.sheet.height << ' ' << page.sheet.dpi << ' '
        << page.planes.size();
    for (const stream::PlaneInk &plane : page.planes) {
      out << ' ' << plane.ink << ' ' << plane.levelCount;
      // Level 0 is left out, here and in ParseJobInk: a plane of 4 levels has three numbers.
      for (int level = 1; level < plane.levelCount; ++level)
        out << ' ' << plane.dots[static_cast<size_t>(level)];
    }
  }
  return out.str();
}

// Fills a local record and moves it out only at the end, so *record is untouched when the line is
// refused.
bool ParseJobInk(const std::string &line, JobInkRecord *record) {
  std::istringstream in(line);
  std::string word;
  JobInkRecord r;
  size_t pages = 0;
  if (!(in >> word) || word != "job" ||
      !(in >> r.printerId >> r.jobId >> r.sequence >> r.pictures >> r.pictureBytes >> pages) ||
      r.printerId <= 0 || r.jobId <= 0 || r.pictures < 0 || pages > kMaxRecordPages ||
      static_cast<size_t>(r.pictures) > pages)
    return false;
  for (size_t p = 0; p < pages; ++p) {
    PageInkRecord page;
    size_t planes = 0;
    if (!(in >> page.sheet.width >> page.sheet.height >> page.sheet.dpi >> planes) ||
        page.sheet.width < 0 || page.sheet.height < 0 || page.sheet.dpi < 0 ||
        planes > kMaxRecordPlanes)
      return false;
    for (size_t n = 0; n < planes; ++n) {
      stream::PlaneInk plane;
      // The bounds keep the index into dots below kMaxInkLevels.
      if (!(in >> plane.ink >> plane.levelCount) || plane.levelCount < 2 ||
          plane.levelCount > stream::kMaxInkLevels)
        return false;
      for (int level = 1; level < plane.levelCount; ++level)
        if (!(in >> plane.dots[static_cast<size_t>(level)]))
          return false;
      page.planes.push_back(plane);
    }
    r.pages.push_back(std::move(page));
  }
  // Text left after the last plane means the counts and the data disagree, so the line is refused.
  if (in >> word)
    return false;
  *record = std::move(r);
  return true;
}

JobInkRecorder::JobInkRecorder(const engine::PlaneLayout &layout, std::string streamCopy)
    : layout_(layout), counter_(host::InkLayoutOf(layout)), copyPath_(std::move(streamCopy)) {
  if (copyPath_.empty())
    return;
  // A new file of the server's own, named by ids only.
  const int fd = open(copyPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || !(copy_ = fdopen(fd, "wb"))) {
    // Once fdopen succeeds the FILE owns the descriptor; only when it fails must fd be closed
    // here. Counting goes on without a copy.
    if (fd >= 0)
      close(fd);
    copyFailed_ = true;
  }
}

// The worker uses the other members, so it is joined before they are destroyed.
JobInkRecorder::~JobInkRecorder() {
  Finish();
  // A copy not taken serves nothing.
  if (copy_)
    std::fclose(copy_);
  if (!copyPath_.empty())
    unlink(copyPath_.c_str());
}

// sheets_ needs no lock because the worker never touches it. Pages() pairs entry i with the
// counter's page i.
void JobInkRecorder::StartPage(const PageSheet &sheet) { sheets_.push_back(sheet); }

void JobInkRecorder::Sent(std::span<const uint8_t> bytes) noexcept {
  if (bytes.empty())
    return;
  std::unique_lock lock(mutex_);
  if (lost_ || finishing_)
    return;
  try {
    // The thread starts with the first bytes, so a job that sends nothing has none.
    if (!worker_.joinable())
      worker_ = std::thread([this] { Work(); });
    // A piece larger than the queue goes alone.
    changed_.wait(lock,
                  [&] { return queue_.empty() || queued_ + bytes.size() <= kMaxQueuedBytes; });
    // If the copy throws, queued_ has not been raised yet and still matches the queue.
    queue_.emplace_back(bytes.begin(), bytes.end());
    queued_ += bytes.size();
    changed_.notify_all();
  } catch (...) {
    // Out of memory or no thread: the pages so far stay counted, the copy
    // is incomplete.
    lost_ = true;
    changed_.notify_all();
  }
}

void JobInkRecorder::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
    // Tests the queue and not finishing_, so that pieces queued before Finish() are still
    // recorded.
    if (queue_.empty())
      return;
    std::vector<uint8_t> piece = std::move(queue_.front());
    queue_.pop_front();
    queued_ -= piece.size();
    changed_.notify_all();
    // Record() runs unlocked so that a slow disk does not hold up Sent(). Until the join, counter_
    // and copy_ belong to this thread.
    lock.unlock();
    Record(piece);
    lock.lock();
  }
}

void JobInkRecorder::Finish() noexcept {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable())
    worker_.join();
  // A lost piece leaves a gap in the copy, so the copy is dropped; the pages counted stay.
  if (lost_ && copy_ && !copyFailed_) {
    copyFailed_ = true;
    std::fclose(copy_);
    copy_ = nullptr;
    unlink(copyPath_.c_str());
  }
}

void JobInkRecorder::Record(std::span<const uint8_t> bytes) noexcept {
  try {
    counter_.Feed(bytes);
  } catch (...) {
    // Out of memory: the pages so far stay counted.
  }
  if (!copy_ || copyFailed_)
    return;
  // One piece over the limit or not written whole discards the entire copy, not just its tail.
  if (copied_ + bytes.size() > kMaxStreamCopyBytes ||
      std::fwrite(bytes.data(), 1, bytes.size(), copy_) != bytes.size()) {
    copyFailed_ = true;
    std::fclose(copy_);
    copy_ = nullptr;
    unlink(copyPath_.c_str());
    return;
  }
  copied_ += bytes.size();
}

std::vector<PageInkRecord> JobInkRecorder::Pages() const {
  std::vector<PageInkRecord> pages;
  const std::vector<stream::PageInk> &counted = counter_.Pages();
  for (size_t i = 0; i < counted.size(); ++i) {
    PageInkRecord page;
    // A page the counter found without a matching StartPage() keeps a sheet of zeros.
    if (i < sheets_.size())
      page.sheet = sheets_[i];
    page.planes = counted[i].planes;
    pages.push_back(std::move(page));
  }
  return pages;
}

std::optional<std::string> JobInkRecorder::TakeStreamCopy(const std::string &path) {
  if (!copy_ || copyFailed_)
    return std::nullopt;
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  const bool ok = std::fclose(copy_) == 0;
  copy_ = nullptr;
  if (!ok || path.empty() || rename(copyPath_.c_str(), path.c_str()) != 0) {
    copyFailed_ = true;
    unlink(copyPath_.c_str());
    return std::nullopt;
  }
  // With the path cleared, the destructor leaves the renamed file to the caller.
  copyPath_.clear();
  return path;
}

} // namespace inkband::papp

// A rendering host for tests, through the public header only.
#include "support/test_host.h"

#include <cstring>

namespace inkband::test {

JobParams MakeJobParams(const JobSettings &s) {
  JobParams p;
  // Clears the whole block, so that fields JobSettings does not cover reach the module as zero.
  std::memset(&p, 0, sizeof p);
  p.mediaCode = s.mediaCode;
  p.qualityCode = s.qualityCode;
  p.altPlaneSet = s.altPlaneSet;
  p.bandCode = s.bandCode;
  p.protocol = s.protocol;
  p.fourPlaneOverride = s.fourPlaneOverride;
  p.feedMode = s.feedMode;
  return p;
}

// Copies no pixels: the record points into this line's vectors. Planes past INKBAND_MAX_PLANES are
// left out, and planes the line lacks stay zeroed.
RasterLine HostLine::Record() const {
  RasterLine r;
  std::memset(&r, 0, sizeof r);
  r.lineNumber = lineNumber;
  for (size_t p = 0; p < planes.size() && p < INKBAND_MAX_PLANES; ++p) {
    const Plane &src = planes[p];
    PlaneLine &dst = r.planes[p];
    // An empty vector's data() need not be null, so the null is set explicitly.
    dst.pixelData = src.pixels.empty() ? nullptr : src.pixels.data();
    dst.pixelEnd = src.pixelEnd;
    dst.pixelStart = src.pixelStart;
    dst.rightTrim = src.rightTrim;
  }
  return r;
}

// A fault in the list itself ends the reading with no lengths. A fault in one entry is recorded
// and its bytes are skipped, but its length is still returned, so the lengths match the list's
// count even when out holds fewer chunks.
std::vector<int> ReadChunkList(const ChunkList *list, std::vector<uint8_t> &out,
                               std::vector<std::string> &faults) {
  std::vector<int> lengths;
  if (list == nullptr) {
    faults.push_back("no chunk list");
    return lengths;
  }
  if (list->count < 0) {
    faults.push_back("negative chunk count " + std::to_string(list->count));
    return lengths;
  }
  if (list->count > 0 && list->entries == nullptr) {
    faults.push_back("chunk list without an entry array");
    return lengths;
  }
  const auto *entries = static_cast<const ChunkEntry *>(list->entries);
  for (int i = 0; i < list->count; ++i) {
    const ChunkEntry &e = entries[i];
    lengths.push_back(e.length);
    if (e.length < 1 || e.data == nullptr) { // int16_t: never above 32767
      faults.push_back("chunk " + std::to_string(i) + " has length " + std::to_string(e.length));
      continue;
    }
    const auto *bytes = static_cast<const uint8_t *>(e.data);
    out.insert(out.end(), bytes, bytes + e.length);
  }
  return lengths;
}

// If opening fails, setupStatus_ keeps its initial INKBAND_STATUS_FAILED and ready() stays false.
// The protocol is fixed here: StartPage with new params replaces params_ but does not change which
// call EndPage makes.
TestHost::TestHost(const JobParams &params, uint16_t mode) : params_(params) {
  openStatus_ = OutputOpen(&instance_);
  if (openStatus_ != INKBAND_STATUS_OPEN_OK)
    return;
  setupStatus_ = OutputInitTwo(&instance_, &params_, mode);
  secondProtocol_ = params.protocol == 1;
}

TestHost::~TestHost() { Close(); }

void TestHost::Close() { OutputClose(&instance_); }

StatusCode TestHost::StartPage() { return OutputInitPart(&instance_, &params_); }

StatusCode TestHost::StartPage(const JobParams &params) {
  params_ = params;
  return StartPage();
}

// Only an OK status has its result read; with any other the caller gets the status and empty
// output. The producing methods call this before OutputComplete, so the chunks are copied while
// the call is still open.
CallOutput TestHost::Collect(StatusCode status, MemHandle result, bool viaResultBlock) {
  CallOutput out;
  out.status = status;
  if (status == INKBAND_STATUS_OK) {
    const ChunkList *list = viaResultBlock ? static_cast<const ResultBlock *>(result)->list
                                           : static_cast<const ChunkList *>(result);
    out.count = list != nullptr ? list->count : 0;
    out.lengths = ReadChunkList(list, out.bytes, faults_);
    stream_.insert(stream_.end(), out.bytes.begin(), out.bytes.end());
  }
  return out;
}

CallOutput TestHost::Produce(const HostLine &line) {
  const RasterLine record = line.Record();
  return Produce(record);
}

CallOutput TestHost::Produce(const RasterLine &line) {
  MemHandle result = nullptr;
  const StatusCode status = OutputProduceTwo(&instance_, &line, &result);
  CallOutput out = Collect(status, result, false);
  // Unlike the page and job ends below, a line that ran out of memory is not completed.
  if (status == INKBAND_STATUS_OK && OutputComplete(&instance_) != INKBAND_STATUS_OK)
    faults_.push_back("OutputComplete refused after a line");
  return out;
}

CallOutput TestHost::EndPage() {
  MemHandle result = nullptr;
  // The two exports return different things: OutputFormFeed a ResultBlock holding the list,
  // OutputFlush the ChunkList itself. The same flag therefore picks the call and tells Collect how
  // to read its result.
  const StatusCode status =
      secondProtocol_ ? OutputFormFeed(&instance_, &result) : OutputFlush(&instance_, &result);
  CallOutput out = Collect(status, result, secondProtocol_);
  // The call order was advanced whenever the call was accepted, -108 included.
  if (status == INKBAND_STATUS_OK || status == INKBAND_STATUS_NO_MEMORY) {
    if (OutputComplete(&instance_) != INKBAND_STATUS_OK)
      faults_.push_back("OutputComplete refused after a page end");
  }
  return out;
}

CallOutput TestHost::EndJob() {
  MemHandle result = nullptr;
  const StatusCode status = OutputFlush(&instance_, &result);
  // OutputFlush returns a bare ChunkList in either protocol, hence false here whatever
  // secondProtocol_ says.
  CallOutput out = Collect(status, result, false);
  if (status == INKBAND_STATUS_OK || status == INKBAND_STATUS_NO_MEMORY) {
    if (OutputComplete(&instance_) != INKBAND_STATUS_OK)
      faults_.push_back("OutputComplete refused after the job end");
  }
  return out;
}

} // namespace inkband::test

// A rendering host for tests: drives whole jobs through the public header
// only and keeps the stream the printer would receive.
//
// Every producing call's ChunkList is read as a host reads it (for
// OutputFormFeed through the ResultBlock), each listed chunk is checked to
// hold 1 to 32767 bytes and appended to the stream, and OutputComplete is
// called before the next export, as the call order demands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inkband/inkband.h"

namespace inkband::test {

// A JobParams block with the interpreted words set.
struct JobSettings {
  int16_t mediaCode = 0;
  int16_t qualityCode = 15;
  int16_t altPlaneSet = 0;
  uint16_t bandCode = 0;
  uint16_t protocol = 0;
  uint16_t fourPlaneOverride = 0;
  uint16_t feedMode = 0;
};
[[nodiscard]] JobParams MakeJobParams(const JobSettings &settings);

// One raster line that owns its pixel bytes.
struct HostLine {
  struct Plane {
    std::vector<uint8_t> pixels; // empty: pixelData null
    int16_t pixelEnd = 0;
    int16_t pixelStart = 0;
    int16_t rightTrim = 0;
  };
  int32_t lineNumber = 0;
  std::vector<Plane> planes;

  // The record handed to the module; valid while this line lives unchanged.
  [[nodiscard]] RasterLine Record() const;
};

// What one producing call handed back.
struct CallOutput {
  StatusCode status = 0;
  int16_t count = 0;
  std::vector<int> lengths;   // of the listed chunks, in order
  std::vector<uint8_t> bytes; // the chunks concatenated
};

class TestHost {
public:
  // Opens an instance and sets the job up; see openStatus() and setupStatus().
  TestHost(const JobParams &params, uint16_t mode);
  ~TestHost();
  TestHost(const TestHost &) = delete;
  TestHost &operator=(const TestHost &) = delete;

  [[nodiscard]] StatusCode openStatus() const { return openStatus_; }
  [[nodiscard]] StatusCode setupStatus() const { return setupStatus_; }
  [[nodiscard]] bool ready() const { return setupStatus_ == INKBAND_STATUS_OK; }
  [[nodiscard]] bool secondProtocol() const { return secondProtocol_; }
  [[nodiscard]] MemHandle *slot() { return &instance_; }

  StatusCode StartPage();
  StatusCode StartPage(const JobParams &params);
  // OutputProduceTwo; on success the chunks are taken and OutputComplete is
  // called. A -108 leaves the page open without OutputComplete.
  CallOutput Produce(const HostLine &line);
  CallOutput Produce(const RasterLine &line);
  // OutputFlush (first protocol) or OutputFormFeed (second), then OutputComplete.
  CallOutput EndPage();
  // Second protocol only: OutputFlush while no page is open, then OutputComplete.
  CallOutput EndJob();
  // Closes the instance now (the destructor then does nothing).
  void Close();

  // Everything the printer has received so far.
  [[nodiscard]] const std::vector<uint8_t> &stream() const { return stream_; }
  // Protocol faults seen: chunk lengths out of range, a refused OutputComplete.
  [[nodiscard]] const std::vector<std::string> &faults() const { return faults_; }

private:
  CallOutput Collect(StatusCode status, MemHandle result, bool viaResultBlock);

  MemHandle instance_ = nullptr;
  StatusCode openStatus_ = 0;
  StatusCode setupStatus_ = INKBAND_STATUS_FAILED;
  bool secondProtocol_ = false;
  JobParams params_{};
  std::vector<uint8_t> stream_;
  std::vector<std::string> faults_;
};

// Reads a ChunkList as a host does; appends each chunk's bytes to out and
// reports range faults. Returns the listed lengths.
std::vector<int> ReadChunkList(const ChunkList *list, std::vector<uint8_t> &out,
                               std::vector<std::string> &faults);

} // namespace inkband::test

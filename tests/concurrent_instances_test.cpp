// Separate instances share nothing: many instances, one per thread, each
// printing its own job at the same time, must each hand over exactly the
// stream that the same job gives when it is printed alone. Under the tsan
// preset this also shows that no data is shared between instances.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "support/test_host.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;
using test::HostLine;
using test::JobSettings;

struct JobKind {
  JobSettings settings;
  uint16_t mode;
  int planes;
  int bits;
};

JobSettings Settings(int16_t media, int16_t quality, uint16_t protocol, uint16_t feedMode,
                     int16_t altPlaneSet = 0, uint16_t override = 0) {
  JobSettings s;
  s.mediaCode = media;
  s.qualityCode = quality;
  s.protocol = protocol;
  s.feedMode = feedMode;
  s.altPlaneSet = altPlaneSet;
  s.fourPlaneOverride = override;
  return s;
}

// Both protocols, both band heights, one to seven planes, all three codings.
const std::vector<JobKind> &Kinds() {
  static const std::vector<JobKind> kinds = {
      {Settings(0, 15, 0, 1), 239, 4, 1},      // four one-bit planes
      {Settings(28, 0, 1, 2), 239, 6, 4},      // six six-level planes
      {Settings(29, 15, 0, 10), 239, 6, 4},    // six five-level planes
      {Settings(26, 0, 1, 0), 239, 7, 4},      // seven planes, two of them plain
      {Settings(0, 0, 0, 0, 0, 1), 240, 4, 4}, // the four-plane override
      {Settings(0, 15, 1, 1, 1), 240, 1, 1},   // a single one-bit plane
  };
  return kinds;
}

// A job of two pages with sparse and dense lines, gaps and repeated line
// numbers; the seed makes every job its own.
Bytes PrintJob(const JobKind &kind, uint32_t seed) {
  std::mt19937 rng(seed);
  test::TestHost host(test::MakeJobParams(kind.settings), kind.mode);
  EXPECT_TRUE(host.ready());
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(host.StartPage(), INKBAND_STATUS_OK);
    int32_t number = static_cast<int32_t>(rng() % 40);
    for (int i = 0; i < 48; ++i) {
      number += static_cast<int32_t>(rng() % 6);
      HostLine line;
      line.lineNumber = number;
      const bool dense = rng() % 4 == 0;
      for (int p = 0; p < kind.planes; ++p) {
        HostLine::Plane plane;
        const size_t bytes = 64 + rng() % 1500;
        plane.pixels.assign(bytes, 0);
        for (size_t b = 0; b < bytes; ++b)
          if (dense || rng() % 16 == 0)
            plane.pixels[b] =
                static_cast<uint8_t>(kind.bits == 4 ? (rng() % 5) << 4 | rng() % 5 : rng());
        plane.pixelEnd = static_cast<int16_t>(bytes * 8 / static_cast<size_t>(kind.bits));
        plane.pixelStart = static_cast<int16_t>(rng() % 64);
        line.planes.push_back(std::move(plane));
      }
      EXPECT_EQ(host.Produce(line).status, INKBAND_STATUS_OK);
    }
    EXPECT_EQ(host.EndPage().status, INKBAND_STATUS_OK);
  }
  if (host.secondProtocol()) {
    EXPECT_EQ(host.EndJob().status, INKBAND_STATUS_OK);
  }
  EXPECT_TRUE(host.faults().empty());
  return host.stream();
}

TEST(ConcurrentInstances, EachStreamEqualsTheSameJobPrintedAlone) {
  constexpr int kThreads = 12;
  std::vector<Bytes> alone(kThreads);
  for (int t = 0; t < kThreads; ++t)
    alone[t] = PrintJob(Kinds()[t % Kinds().size()], 1234 + t);

  for (int round = 0; round < 2; ++round) {
    std::vector<Bytes> together(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Start together, so that the jobs overlap.
        --waiting;
        while (waiting.load() > 0)
          std::this_thread::yield();
        together[t] = PrintJob(Kinds()[t % Kinds().size()], 1234 + t);
      });
    for (auto &thread : threads)
      thread.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_FALSE(alone[t].empty());
      EXPECT_EQ(together[t], alone[t]) << "round " << round << ", thread " << t;
    }
  }
}

} // namespace
} // namespace inkband

// The host's table of configurations: the contract's answer for every code
// a host may send, also when the first lookups race.
#include "host/job_configs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace inkband::host {
namespace {

// The value-initialisation zeroes whatever is not assigned below, so equal options give equal
// selections.
InkbandJobSelection SelectionOf(const JobOptions &o) {
  InkbandJobSelection s{};
  s.mode = o.mode;
  s.mediaCode = o.mediaCode;
  s.qualityCode = o.qualityCode;
  s.planeSet = o.altPlanes ? 1 : 0;
  s.fourPlaneOverride = o.fourPlane ? 1 : 0;
  return s;
}

// The full product: 4 modes, 9 qualities and 4 flag pairs make 144 options for each media code.
// The media codes are one per class plus four others, among them the extremes of int16_t.
std::vector<JobOptions> EveryOption() {
  std::vector<int16_t> media{2, -1, INT16_MIN, INT16_MAX};
  for (int m = 0; m < INKBAND_MEDIA_CLASS_COUNT; ++m)
    media.push_back(InkbandMediaCodeOf(m));
  const int16_t qualities[] = {0, 5, 10, 15, 3, 20, -1, INT16_MIN, INT16_MAX};
  std::vector<JobOptions> all;
  for (uint16_t mode : {uint16_t{0}, uint16_t{239}, uint16_t{240}, uint16_t{241}})
    for (int16_t m : media)
      for (int16_t q : qualities)
        for (bool alt : {false, true})
          for (bool four : {false, true}) {
            JobOptions o;
            o.mode = mode;
            o.mediaCode = m;
            o.qualityCode = q;
            o.altPlanes = alt;
            o.fourPlane = four;
            all.push_back(o);
          }
  return all;
}

void ExpectContractsAnswer(const JobOptions &o) {
  SCOPED_TRACE(Describe(o));
  const InkbandJobSelection s = SelectionOf(o);
  InkbandJobConfig asked;
  const bool known = InkbandConfigOf(&s, &asked) == 0;
  const InkbandJobConfig *cached = ConfigOf(o);
  // Both sides must agree on which options are unknown. Being an ASSERT, it also keeps a null
  // record away from the memcmp.
  ASSERT_EQ(cached != nullptr, known);
  if (known) {
    // Compares each byte of the record, including any padding.
    EXPECT_EQ(std::memcmp(cached, &asked, sizeof asked), 0);
  }
}

TEST(HostConfigs, AnswerAsTheContractForEveryCode) {
  for (const JobOptions &o : EveryOption())
    ExpectContractsAnswer(o);
}

TEST(HostConfigs, ConcurrentFirstLookupsAgree) {
  const std::vector<JobOptions> all = EveryOption();
  std::vector<std::thread> threads;
  // One counter per thread, sized before the first thread starts, so the threads share no element
  // and need no lock.
  std::vector<int> mismatches(4, 0);
  // t is captured by value because the loop goes on changing it while the threads run.
  for (size_t t = 0; t < mismatches.size(); ++t)
    threads.emplace_back([&, t] {
      for (const JobOptions &o : all) {
        const InkbandJobSelection s = SelectionOf(o);
        InkbandJobConfig asked;
        const bool known = InkbandConfigOf(&s, &asked) == 0;
        const InkbandJobConfig *cached = ConfigOf(o);
        if ((cached != nullptr) != known ||
            (known && std::memcmp(cached, &asked, sizeof asked) != 0))
          ++mismatches[t];
      }
    });
  // The counters may be read only after the joins, and destroying a joinable thread would
  // terminate the program.
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

TEST(HostConfigs, OneRecordPerConfiguration) {
  JobOptions plain;
  plain.mediaCode = 0;
  plain.qualityCode = 0;
  JobOptions unlisted = plain;
  unlisted.mediaCode = 2; // media class 0 as well
  // Compares addresses, not contents: two codes of one class must lead to the same record.
  EXPECT_EQ(ConfigOf(plain), ConfigOf(unlisted));
  // Without this, two null answers would satisfy the equality above.
  EXPECT_NE(ConfigOf(plain), nullptr);
}

} // namespace
} // namespace inkband::host

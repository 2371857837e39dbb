// Job setup: mode and call-order checks, the parameter copy, band height, the
// plane configuration chosen from the table, and the job's buffers.
#include "job/job_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "api/export_steps.h"
#include "core/instance.h"
#include "core/mem_handle.h"
#include "support/instance_access.h"
#include "support/live_blocks_test.h"
#include "support/test_host.h"

namespace inkband {
namespace {

using test::InstanceOf;
using test::StateOf;

using Job = test::JobSettings;

JobParams ParamsOf(const Job &job) { return test::MakeJobParams(job); }

// Gives each test an instance that is open but not set up. It is opened after the base SetUp and
// closed before the base TearDown, so its blocks live wholly within the base fixture's span.
class JobSetupTest : public test::LiveBlocksTest {
protected:
  void SetUp() override {
    LiveBlocksTest::SetUp();
    ASSERT_EQ(OutputOpen(&slot_), INKBAND_STATUS_OPEN_OK);
    // Taken after OutputOpen, so SetupBlocks leaves out the blocks that opening the instance
    // allocated.
    opened_ = alloc_hooks::LiveBlocks();
  }
  void TearDown() override {
    OutputClose(&slot_);
    LiveBlocksTest::TearDown();
  }
  OutputInstance &instance() { return *InstanceOf(slot_); }
  // Blocks the setup allocated and still holds.
  int64_t SetupBlocks() const { return alloc_hooks::LiveBlocks() - opened_; }

  MemHandle slot_ = nullptr;
  int64_t opened_ = 0;
};

TEST_F(JobSetupTest, RejectsModesOtherThan239And240WithoutCopying) {
  // A non-zero media code, so that a copy made by mistake would show in the instance.
  JobParams params = ParamsOf({.mediaCode = 28});
  // 238 and 241 border the accepted pair. 0xEF00 has 239 in its high byte, so it is refused only
  // if the mode is compared as a whole word.
  for (uint16_t mode : {0, 1, 238, 241, 0xEF00, 0xFFFF}) {
    EXPECT_EQ(OutputInitTwo(&slot_, &params, mode), INKBAND_STATUS_FAILED) << mode;
    EXPECT_EQ(instance().jobParams.mediaCode, 0);
    EXPECT_EQ(instance().bandHeight, 0);
    EXPECT_EQ(SetupBlocks(), 0);
    // State 1 is the state after OutputOpen. The loop reuses one instance, so each refusal also
    // has to leave it as the previous one did.
    EXPECT_EQ(StateOf(slot_).state, 1);
  }
}

TEST_F(JobSetupTest, CopiesTheParametersWithTheModeInTheFirstWord) {
  JobParams params = ParamsOf({.mediaCode = 28, .qualityCode = 0});
  auto *bytes = reinterpret_cast<uint8_t *>(&params);
  // Gives the bytes at offsets 110 to 189 distinct values, the low byte of seven times the offset:
  // offset 110 gives 770, stored as 2.
  for (size_t i = 0; i < sizeof params; ++i)
    if (i >= 110 && i < 190) // uninterpreted bytes travel as they are
      bytes[i] = static_cast<uint8_t>(i * 7);
  // The caller's own mode word must lose against the mode argument, so it holds a value that is
  // neither 239 nor 240.
  params.mode = 0x1234;
  ASSERT_EQ(OutputInitTwo(&slot_, &params, 240), INKBAND_STATUS_OK);
  EXPECT_EQ(instance().jobParams.mode, 240);
  // The comparison starts at offset 2 because the first 16-bit word holds the mode and differs on
  // purpose.
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(&instance().jobParams) + 2, bytes + 2,
                        sizeof params - 2),
            0);
  EXPECT_EQ(StateOf(slot_).state, 2);
}

TEST_F(JobSetupTest, PreparesTheResultBlockToNameTheOneEntryBlock) {
  JobParams params = ParamsOf({});
  ASSERT_EQ(OutputInitTwo(&slot_, &params, 239), INKBAND_STATUS_OK);
  auto *result = static_cast<ResultBlock *>(instance().resultBlock);
  auto *header = static_cast<ChunkList *>(result->listHandle);
  // The block names the list header twice, by pointer and by handle, and both must lead to the
  // same header.
  EXPECT_EQ(result->list, header);
  EXPECT_EQ(header->count, 1);
  EXPECT_EQ(header->entries, result->singleEntryHandle);
  EXPECT_NE(result->singleEntryHandle, nullptr);
}

// One setup and what it must leave in the instance. The planeTypes list covers all nine coding
// slots, including those beyond planeCount, so stale values in unused slots would be found.
struct ConfigurationCase {
  const char *name;
  uint16_t mode;
  Job job;
  int16_t planeCount; // 0: the setup fails
  uint16_t bitsPerPixel;
  std::vector<int16_t> planeTypes;
};

class JobConfigurationTest : public JobSetupTest,
                             public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(JobConfigurationTest, ChoosesPlanesBitDepthAndCoding) {
  const ConfigurationCase &c = GetParam();
  JobParams params = ParamsOf(c.job);
  const StatusCode status = OutputInitTwo(&slot_, &params, c.mode);
  // A failed setup leaves the state at 1 in the first protocol, where a retry is possible, but at
  // 9 in the second.
  if (c.planeCount == 0) {
    EXPECT_EQ(status, INKBAND_STATUS_FAILED);
    EXPECT_EQ(StateOf(slot_).state, c.job.protocol == 1 ? 9 : 1);
    return;
  }
  ASSERT_EQ(status, INKBAND_STATUS_OK);
  EXPECT_EQ(instance().planeCount, c.planeCount);
  EXPECT_EQ(instance().bitsPerPixel, c.bitsPerPixel);
  std::vector<int16_t> codings;
  // Numbers in the expected lists follow PlaneCoding: 0 is plain, 1 five-level and 2 six-level.
  for (PlaneCoding coding : instance().planeType)
    codings.push_back(static_cast<int16_t>(coding));
  EXPECT_EQ(codings, c.planeTypes);
  // Scratch, one band buffer per plane, the chain's first buffer.
  EXPECT_EQ(SetupBlocks(), 1 + c.planeCount + 1);
  // Band slots past the plane count must stay null; a buffer there would belong to no plane.
  for (int p = 0; p < kMaxPlanes; ++p)
    EXPECT_EQ(instance().planeBand[p].bandBuffer != nullptr, p < c.planeCount) << p;
  EXPECT_NE(instance().packScratch, nullptr);
  EXPECT_NE(instance().chainHead.buffer, nullptr);
}

// The four-plane override marks all nine slots as six-level even though it uses four planes.
// Configurations from the table leave the slots of absent planes plain.
const std::vector<int16_t> kSixLevel9 = {2, 2, 2, 2, 2, 2, 2, 2, 2};

// Most cases come in pairs that differ in one setting, which shows what that setting decides:
// media 26 loses a plane in mode 240, and media 29 at quality 15 exists in mode 239 alone. Codes
// that are not listed fall back to a class: media 555 and -7 act like media 0, and quality 99 acts
// like quality 3. The override cases show that it applies to media class 0 with quality class 0
// and leaves other jobs as they were.
INSTANTIATE_TEST_SUITE_P(
    Configurations, JobConfigurationTest,
    ::testing::Values(
        ConfigurationCase{"SixSixLevelPlanes",
                          239,
                          {.mediaCode = 28, .qualityCode = 0},
                          6,
                          4,
                          {2, 2, 2, 2, 2, 2, 0, 0, 0}},
        ConfigurationCase{"SevenPlanesInTheFirstMode",
                          239,
                          {.mediaCode = 26, .qualityCode = 0},
                          7,
                          4,
                          {2, 2, 2, 2, 0, 0, 2, 0, 0}},
        ConfigurationCase{"SixPlanesInTheSecondMode",
                          240,
                          {.mediaCode = 26, .qualityCode = 0},
                          6,
                          4,
                          {2, 2, 2, 2, 0, 0, 0, 0, 0}},
        ConfigurationCase{"FiveLevelPlanes",
                          239,
                          {.mediaCode = 29, .qualityCode = 15},
                          6,
                          4,
                          {1, 1, 1, 1, 1, 1, 0, 0, 0}},
        ConfigurationCase{
            "FiveLevelOnlyInTheFirstMode", 240, {.mediaCode = 29, .qualityCode = 15}, 0, 0, {}},
        ConfigurationCase{"UnlistedMediaOneBitPlanes",
                          239,
                          {.mediaCode = 0, .qualityCode = 15},
                          4,
                          1,
                          {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ConfigurationCase{"UnlistedMediaAltSetOnePlane",
                          239,
                          {.mediaCode = 555, .qualityCode = 15, .altPlaneSet = 1},
                          1,
                          1,
                          {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ConfigurationCase{"AltPlaneSetTwoCountsAsSetZero",
                          239,
                          {.mediaCode = 0, .qualityCode = 15, .altPlaneSet = 2},
                          4,
                          1,
                          {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ConfigurationCase{"QualityClassFourOnMediaClassZero",
                          240,
                          {.mediaCode = -7, .qualityCode = 3},
                          4,
                          1,
                          {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ConfigurationCase{"QualityClassFourAltSet",
                          240,
                          {.mediaCode = 0, .qualityCode = 99, .altPlaneSet = 1},
                          1,
                          1,
                          {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ConfigurationCase{
            "QualityClassFourElsewhereIsEmpty", 239, {.mediaCode = 28, .qualityCode = 3}, 0, 0, {}},
        ConfigurationCase{"NineLevelPlaneIsPlain",
                          240,
                          {.mediaCode = 7, .qualityCode = 0},
                          6,
                          4,
                          {2, 2, 2, 0, 2, 2, 0, 0, 0}},
        ConfigurationCase{"FourPlaneOverride",
                          239,
                          {.mediaCode = 0, .qualityCode = 0, .fourPlaneOverride = 1},
                          4,
                          4,
                          kSixLevel9},
        ConfigurationCase{"FourPlaneOverrideAnyNonZero",
                          240,
                          {.mediaCode = 0, .qualityCode = 0, .fourPlaneOverride = 0x8000},
                          4,
                          4,
                          kSixLevel9},
        // Plain media at the draft quality has one or four one-bit planes,
        // which the override would turn into four six-level planes.
        ConfigurationCase{"OverrideNeedsQualityClassZero",
                          239,
                          {.mediaCode = 0, .qualityCode = 15, .fourPlaneOverride = 1},
                          4,
                          1,
                          {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ConfigurationCase{
            "OverrideNeedsQualityClassZeroAltSet",
            240,
            {.mediaCode = 0, .qualityCode = 15, .altPlaneSet = 1, .fourPlaneOverride = 1},
            1,
            1,
            {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ConfigurationCase{"OverrideNeedsQualityClassZeroFourBit",
                          239,
                          {.mediaCode = 0, .qualityCode = 10, .fourPlaneOverride = 1},
                          4,
                          4,
                          {2, 2, 2, 2, 0, 0, 0, 0, 0}},
        ConfigurationCase{"OverrideNeedsMediaClassZero",
                          239,
                          {.mediaCode = 28, .qualityCode = 0, .fourPlaneOverride = 1},
                          6,
                          4,
                          {2, 2, 2, 2, 2, 2, 0, 0, 0}},
        ConfigurationCase{"SecondProtocolEmptyConfiguration",
                          239,
                          {.mediaCode = 33, .qualityCode = 0, .protocol = 1},
                          0,
                          0,
                          {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(JobSetupTest, MediaClassesWithoutConfigurationsFailWhateverElseIsSet) {
  // All 60 attempts use the fixture's one instance, which works because a failure in the first
  // protocol leaves it in state 1.
  for (int16_t media : {33, 103, 36})
    for (int16_t quality : {0, 5, 10, 15, 3})
      for (int16_t set : {0, 1})
        for (uint16_t mode : {239, 240}) {
          // The override is requested each time, to show that it cannot rescue a media class
          // without configurations.
          JobParams params = ParamsOf({.mediaCode = media,
                                       .qualityCode = quality,
                                       .altPlaneSet = set,
                                       .fourPlaneOverride = 1});
          EXPECT_EQ(OutputInitTwo(&slot_, &params, mode), INKBAND_STATUS_FAILED) << media;
          EXPECT_EQ(StateOf(slot_).state, 1);
        }
}

// The media and quality codes the host documentation lists, one per class.
constexpr int16_t kListedMediaCodes[] = {0, 28, 16, 26, 29, 22,  7,  27, 18,
                                         1, 8,  31, 32, 33, 103, 36, 37, 40};
// The position in the list is the quality class, so 15 is class 3 and 3 is class 4.
constexpr int16_t kListedQualityCodes[] = {0, 5, 10, 15, 3};

// A failed setup keeps the defaults. Two failures therefore compare equal between the modes, and a
// failure is tallied under zero planes.
struct SetupOutcome {
  bool ok = false;
  int16_t planeCount = 0;
  uint16_t bitsPerPixel = 0;
  std::vector<PlaneCoding> codings;
  bool operator==(const SetupOutcome &) const = default;
};

// Opens an instance of its own for each combination, because an instance that has been set up
// refuses a second setup.
SetupOutcome SetUpWithCodes(uint16_t mode, int16_t media, int16_t set, int16_t quality) {
  JobParams params = ParamsOf({.mediaCode = media, .qualityCode = quality, .altPlaneSet = set});
  MemHandle slot = nullptr;
  EXPECT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  SetupOutcome outcome;
  outcome.ok = OutputInitTwo(&slot, &params, mode) == INKBAND_STATUS_OK;
  if (outcome.ok) {
    const OutputInstance &instance = *InstanceOf(slot);
    outcome.planeCount = instance.planeCount;
    outcome.bitsPerPixel = instance.bitsPerPixel;
    // Copies the nine codings out before OutputClose, after which the instance must not be read.
    outcome.codings.assign(instance.planeType, instance.planeType + 9);
  }
  OutputClose(&slot);
  return outcome;
}

// Every combination of listed codes, set up through the export, against what
// the table is documented to hold: how many configurations have how many
// planes, which media offer none, where the modes differ, where one-bit,
// sixteen-level and five-level planes occur.
TEST(JobSetupSweep, EveryCodeCombinationHasTheDocumentedConfiguration) {
  std::map<int, int> byPlaneCount;
  std::map<std::tuple<int16_t, int16_t, int16_t>, SetupOutcome> firstMode;
  int fiveLevelConfigurations = 0;
  // Mode 239 has to come first: its pass fills firstMode, and the pass for 240 compares against
  // it.
  for (uint16_t mode : {239, 240})
    for (int16_t media : kListedMediaCodes)
      for (int16_t set : {0, 1})
        for (int16_t quality : kListedQualityCodes) {
          SCOPED_TRACE(testing::Message() << "mode " << mode << " media " << media << " set " << set
                                          << " quality " << quality);
          const SetupOutcome o = SetUpWithCodes(mode, media, set, quality);
          if (mode == 239) {
            firstMode[{media, set, quality}] = o;
          } else if (media != 26 && media != 29) { // the modes differ in these two media only
            EXPECT_EQ(o, (firstMode[{media, set, quality}]));
          }
          // Counted before the failed setups are skipped, so that empty configurations enter the
          // tally too.
          ++byPlaneCount[o.planeCount];
          // These combinations must fail, but they are not all that do: they make up 116 of the
          // 228 empty ones. The tally at the end covers the rest.
          if (media == 33 || media == 103 || media == 36 || (quality == 3 && media != 0)) {
            EXPECT_FALSE(o.ok) << "no configuration";
          }
          if (!o.ok)
            continue;

          // One-bit planes: the draft qualities of plain media and media 7
          // and 8; four of them, one in the alternative plane set.
          const bool oneBit = (quality == 15 && (media == 0 || media == 7 || media == 8)) ||
                              (quality == 3 && media == 0);
          EXPECT_EQ(o.bitsPerPixel, oneBit ? 1 : 4);
          if (oneBit) {
            EXPECT_EQ(o.planeCount, set == 0 ? 4 : 1);
          }
          const bool fiveLevel = mode == 239 && media == 29 && set == 0 && quality == 15;
          // The bool adds 0 or 1. The total must come to 1, so the sweep really has to reach the
          // five-level job.
          fiveLevelConfigurations += fiveLevel;
          for (int p = 0; p < 9; ++p) {
            SCOPED_TRACE(testing::Message() << "plane " << p);
            const PlaneCoding coding = o.codings[static_cast<size_t>(p)];
            // This branch comes first because the later ones assume a four-bit plane that is
            // present.
            if (p >= o.planeCount || oneBit) {
              EXPECT_EQ(coding, PlaneCoding::Plain); // absent planes and one-bit planes
            } else if (fiveLevel) {
              EXPECT_EQ(coding, PlaneCoding::FiveLevel);
            } else if (coding == PlaneCoding::Plain) {
              // Nine levels stand only at plane 3, sixteen only at planes 4 and 5.
              EXPECT_TRUE(p == 3 || p == 4 || p == 5);
              // A plain plane among four-bit planes is an extra one, so it is accepted only in
              // configurations of six or more planes.
              EXPECT_GE(o.planeCount, 6);
            } else {
              EXPECT_EQ(coding, PlaneCoding::SixLevel);
            }
          }
        }
  // The counts add up to 360, which is 2 modes by 18 media by 2 sets by 5 qualities. The eight
  // one-plane jobs are media 0, 7 and 8 at quality 15 plus media 0 at quality 3, in the
  // alternative set and both modes.
  const std::map<int, int> documented{{0, 228}, {1, 8}, {4, 48}, {6, 75}, {7, 1}};
  EXPECT_EQ(byPlaneCount, documented);
  EXPECT_EQ(fiveLevelConfigurations, 1);
  // The tally shows that there is one seven-plane configuration; this call shows which it is.
  EXPECT_EQ(SetUpWithCodes(239, 26, 0, 0).planeCount, 7); // the only seven-plane job
}

TEST_F(JobSetupTest, BandHeightIsEightForBandCode300OrTheSecondProtocol) {
  struct Case {
    uint16_t bandCode, protocol;
    int16_t bandHeight;
    int16_t state;
  };
  // 299 and 301 show that the band code must be exactly 300, and protocol 2 shows that only the
  // value 1 selects the second protocol. There the height is 8 whatever the band code, and the
  // state and table numbers differ as well.
  for (const Case &c : {Case{0, 0, 16, 2}, Case{299, 0, 16, 2}, Case{301, 2, 16, 2},
                        Case{300, 0, 8, 2}, Case{0, 1, 8, 10}, Case{300, 1, 8, 10}}) {
    // A new instance for each case, since a successful setup cannot be repeated on the same one.
    MemHandle slot = nullptr;
    ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
    JobParams params = ParamsOf({.bandCode = c.bandCode, .protocol = c.protocol});
    ASSERT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_OK);
    EXPECT_EQ(InstanceOf(slot)->bandHeight, c.bandHeight) << c.bandCode << " " << c.protocol;
    EXPECT_EQ(StateOf(slot).state, c.state);
    EXPECT_EQ(StateOf(slot).table, c.protocol == 1 ? 1 : 0);
    OutputClose(&slot);
  }
}

TEST_F(JobSetupTest, ASecondSetupIsRefusedAndChangesNothing) {
  for (uint16_t protocol : {0, 1}) {
    MemHandle slot = nullptr;
    ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
    JobParams params = ParamsOf({.mediaCode = 28, .qualityCode = 0, .protocol = protocol});
    ASSERT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_OK);
    // A byte copy of the whole instance catches a write to any field, including ones this test
    // does not name.
    std::vector<uint8_t> before(sizeof(OutputInstance));
    std::memcpy(before.data(), InstanceOf(slot), before.size());
    const StateRecord state = StateOf(slot);
    const int64_t live = alloc_hooks::LiveBlocks();

    // Differs from the first job in media, quality, band code and mode, so that even a partly
    // applied second setup would change the bytes.
    JobParams other = ParamsOf({.mediaCode = 0, .qualityCode = 15, .bandCode = 300});
    EXPECT_EQ(OutputInitTwo(&slot, &other, 240), INKBAND_STATUS_FAILED);
    EXPECT_EQ(std::memcmp(before.data(), InstanceOf(slot), before.size()), 0);
    EXPECT_EQ(StateOf(slot).state, state.state);
    EXPECT_EQ(StateOf(slot).table, state.table);
    // A refused setup must neither leak a new buffer nor release one that the running job still
    // uses.
    EXPECT_EQ(alloc_hooks::LiveBlocks(), live);
    OutputClose(&slot);
  }
}

TEST_F(JobSetupTest, FailureInTheSecondProtocolLocksTheInstanceOut) {
  JobParams params = ParamsOf({.mediaCode = 28, .qualityCode = 0, .protocol = 1});
  // The bad mode is refused only after the protocol has taken effect: the state table is already
  // the second one, and the state goes to 9. In the first protocol the same mistake leaves the
  // instance ready for another try.
  EXPECT_EQ(OutputInitTwo(&slot_, &params, 241), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).table, 1);
  EXPECT_EQ(StateOf(slot_).state, 9);
  EXPECT_EQ(OutputInitTwo(&slot_, &params, 239), INKBAND_STATUS_FAILED);
  // Parameters for the first protocol do not bring the instance back either; state 9 holds for
  // both.
  JobParams first = ParamsOf({.mediaCode = 28, .qualityCode = 0});
  EXPECT_EQ(OutputInitTwo(&slot_, &first, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 9);
}

TEST_F(JobSetupTest, FailureInTheFirstProtocolAllowsARetry) {
  JobParams empty = ParamsOf({.mediaCode = 33});
  // Media 33 has no configuration, so this attempt fails later than a bad mode would, after the
  // parameters are copied and the band height is set.
  EXPECT_EQ(OutputInitTwo(&slot_, &empty, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 1);
  // The failed attempt got as far as the configuration: the copy stays.
  EXPECT_EQ(instance().jobParams.mediaCode, 33);
  EXPECT_EQ(instance().bandHeight, 16);
  JobParams good = ParamsOf({.mediaCode = 28, .qualityCode = 0});
  EXPECT_EQ(OutputInitTwo(&slot_, &good, 239), INKBAND_STATUS_OK);
  EXPECT_EQ(instance().planeCount, 6);
  EXPECT_EQ(SetupBlocks(), 1 + 6 + 1); // the failed attempt's scratch is gone
}

TEST_F(JobSetupTest, NullArgumentsFailWithoutEffect) {
  // The parameters ask for the second protocol, in which a failed setup would lock the instance.
  // The success at the end shows that the calls with null arguments never got that far.
  JobParams params = ParamsOf({.protocol = 1});
  EXPECT_EQ(OutputInitTwo(&slot_, nullptr, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputInitTwo(nullptr, &params, 239), INKBAND_STATUS_FAILED);
  // A slot that holds null is a different case from a null pointer to a slot, and both must be
  // refused.
  MemHandle empty = nullptr;
  EXPECT_EQ(OutputInitTwo(&empty, &params, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 1);
  EXPECT_EQ(StateOf(slot_).table, 0);
  EXPECT_EQ(SetupBlocks(), 0);
  EXPECT_EQ(OutputInitTwo(&slot_, &params, 239), INKBAND_STATUS_OK);
}

TEST(PlaneCodingOf, FollowsPackingBitDepthAndLevels) {
  constexpr auto kPlain = PlaneCoding::Plain;
  constexpr auto kFive = PlaneCoding::FiveLevel;
  constexpr auto kSix = PlaneCoding::SixLevel;
  // The descriptors read as fields: 0x00240006 has 6 levels in the low half, a bit depth of 4 from
  // bit 16 up and the packing flag at bit 21. Five-level or six-level coding needs that flag, four
  // bits and a level count of 5 or 6 together; any other valid descriptor is plain.
  const struct {
    uint32_t descriptor;
    PlaneCoding coding;
  } cases[] = {
      {0x00000000, kPlain}, {0x00010002, kPlain}, {0x00040009, kPlain}, {0x00040010, kPlain},
      {0x00240005, kFive},  {0x00240006, kSix},   {0x00040006, kPlain}, // six levels, not packed
      {0x00220006, kPlain}, {0x00210005, kPlain},                       // packed, not four bits
      {0x00240009, kPlain}, {0x00E40006, kSix},                         // bits 22-23 not read
      {0x00FFFFFF, kPlain},
  };
  for (const auto &c : cases) {
    // Starts at a coding other than plain, so that the plain cases pass only if the function
    // writes its result.
    PlaneCoding coding = PlaneCoding::SixLevel;
    ASSERT_EQ(PlaneCodingOf(c.descriptor, &coding), Status::Ok) << std::hex << c.descriptor;
    EXPECT_EQ(coding, c.coding) << std::hex << c.descriptor;
  }
  // A descriptor with a bit set in its top byte is invalid, whatever the lower fields say.
  for (uint32_t invalid : {0x01000000u, 0x80240006u, 0xFFFFFFFFu}) {
    PlaneCoding coding = PlaneCoding::FiveLevel;
    EXPECT_EQ(PlaneCodingOf(invalid, &coding), Status::BadDescriptor) << std::hex << invalid;
    EXPECT_EQ(coding, PlaneCoding::FiveLevel) << "left untouched";
  }
}

TEST(CountPlanes, CountsNonZeroDescriptorsAndRejectsInvalidOnes) {
  PlaneTableData table{};
  // The configuration is chosen freely, as the table starts out as all zeros. The last argument is
  // the quality class, which the neighbour check below changes from 1 to 2.
  const int first = ConfigurationOffset(0, 9, 0, 1);
  EXPECT_EQ(CountPlanes(0, 9, 0, 1, table), 0);
  table[first + 0] = 0x00240006;
  table[first + 8] = 0x00240006; // counted wherever it stands
  EXPECT_EQ(CountPlanes(0, 9, 0, 1, table), 2);
  table[first + 5] = 0x01000000;
  // One invalid descriptor replaces the whole count with the error code, even with valid planes on
  // either side of it.
  EXPECT_EQ(CountPlanes(0, 9, 0, 1, table), -148);
  EXPECT_EQ(CountPlanes(0, 9, 0, 2, table), 0); // the neighbour is unaffected
  for (int p = 0; p < 9; ++p)
    table[first + p] = 0x00010002;
  // Counting accepts nine planes, one more than a job can have; that limit is enforced by the
  // setup.
  EXPECT_EQ(CountPlanes(0, 9, 0, 1, table), 9);
}

// A table with an unusual or broken configuration, for the setup's checks.
class CustomTableTest : public JobSetupTest {
protected:
  StatusCode SetUpWith(const std::vector<uint32_t> &descriptors) {
    // Starts again from the real table on each call, so descriptors from an earlier call in the
    // same test do not linger.
    table_ = PlaneTable;
    const int first = ConfigurationOffset(0, 0, 0, 3); // media 0, quality 15
    // Slots past the given list are cleared; otherwise the planes of the real configuration would
    // remain and be counted.
    for (int p = 0; p < 9; ++p)
      table_[first + p] = p < static_cast<int>(descriptors.size()) ? descriptors[p] : 0;
    // The default settings must select the very configuration patched above, media 0 at quality 15
    // in mode 239. If those defaults change, the offset has to follow, or these tests would set up
    // an unpatched entry.
    JobParams params = ParamsOf({});
    return ToCode(SetUpJobFromTable(&slot_, &params, 239, table_));
  }
  PlaneTableData table_{};
};

TEST_F(CustomTableTest, InvalidDescriptorFailsTheSetup) {
  // The third descriptor has a bit in its top byte. The two valid planes before it must not be
  // enough for a job.
  EXPECT_EQ(SetUpWith({0x00240006, 0x00240006, 0x01240006}), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 1);
}

TEST_F(CustomTableTest, PlaneZeroBitDepthMustBeOneTwoOrFour) {
  EXPECT_EQ(SetUpWith({0x00030002, 0x00030002}), INKBAND_STATUS_FAILED);
  EXPECT_EQ(SetUpWith({0x00080002}), INKBAND_STATUS_FAILED);
  // Depth 2 is accepted, and on the same instance, because the two refusals before it left the
  // first protocol's state at 1.
  EXPECT_EQ(SetUpWith({0x00020004, 0x00020004, 0x00020004}), INKBAND_STATUS_OK);
  EXPECT_EQ(instance().bitsPerPixel, 2);
  EXPECT_EQ(instance().planeCount, 3);
}

TEST_F(CustomTableTest, MorePlanesThanBandSlotsFailsTheSetup) {
  // Nine valid one-bit planes fit the nine slots of the table but not the band buffers, of which
  // there are eight. The second call, with exactly eight planes, marks the limit from the other
  // side.
  EXPECT_EQ(SetUpWith(std::vector<uint32_t>(9, 0x00010002)), INKBAND_STATUS_FAILED);
  EXPECT_EQ(SetUpWith(std::vector<uint32_t>(8, 0x00010002)), INKBAND_STATUS_OK);
  EXPECT_EQ(instance().planeCount, 8);
}

} // namespace
} // namespace inkband

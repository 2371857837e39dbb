// Job setup: mode and call-order checks, the parameter copy, band height, the
// plane configuration chosen from the table, and the job's buffers.
#include "interface/job_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/instance.h"
#include "interface/mem_handle.h"
#include "support/instance_access.h"
#include "support/live_blocks_test.h"
#include "support/test_host.h"

namespace inkband {
namespace {

using test::InstanceOf;
using test::StateOf;

using Job = test::JobSettings;

JobParams ParamsOf(const Job &job) { return test::MakeJobParams(job); }

class JobSetupTest : public test::LiveBlocksTest {
protected:
  void SetUp() override {
    LiveBlocksTest::SetUp();
    ASSERT_EQ(OutputOpen(&slot_), INKBAND_STATUS_OPEN_OK);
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
  JobParams params = ParamsOf({});
  for (uint16_t mode : {0, 1, 238, 241, 0xEF00, 0xFFFF}) {
    EXPECT_EQ(OutputInitTwo(&slot_, &params, mode), INKBAND_STATUS_FAILED) << mode;
    EXPECT_EQ(instance().paramsVersion, 0);
    EXPECT_EQ(instance().bandHeight, 0);
    EXPECT_EQ(SetupBlocks(), 0);
    EXPECT_EQ(StateOf(slot_).state, 1);
  }
}

TEST_F(JobSetupTest, CopiesTheParametersWithTheModeInTheFirstWord) {
  JobParams params = ParamsOf({.mediaCode = 28, .qualityCode = 0});
  auto *bytes = reinterpret_cast<uint8_t *>(&params);
  for (size_t i = 0; i < sizeof params; ++i)
    if (i >= 110 && i < 190) // uninterpreted bytes travel as they are
      bytes[i] = static_cast<uint8_t>(i * 7);
  params.mode = 0x1234;
  ASSERT_EQ(OutputInitTwo(&slot_, &params, 240), INKBAND_STATUS_OK);
  EXPECT_EQ(instance().jobParams.mode, 240);
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(&instance().jobParams) + 2, bytes + 2,
                        sizeof params - 2),
            0);
  EXPECT_EQ(instance().paramsVersion, 0x0106);
  EXPECT_EQ(StateOf(slot_).state, 2);
}

TEST_F(JobSetupTest, PreparesTheResultBlockToNameTheOneEntryBlock) {
  JobParams params = ParamsOf({});
  ASSERT_EQ(OutputInitTwo(&slot_, &params, 239), INKBAND_STATUS_OK);
  auto *result = static_cast<ResultBlock *>(instance().resultBlock);
  auto *header = static_cast<ChunkList *>(result->listHandle);
  EXPECT_EQ(result->list, header);
  EXPECT_EQ(header->count, 1);
  EXPECT_EQ(header->entries, result->singleEntryHandle);
  EXPECT_NE(result->singleEntryHandle, nullptr);
}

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
  if (c.planeCount == 0) {
    EXPECT_EQ(status, INKBAND_STATUS_FAILED);
    EXPECT_EQ(StateOf(slot_).state, c.job.protocol == 1 ? 9 : 1);
    return;
  }
  ASSERT_EQ(status, INKBAND_STATUS_OK);
  EXPECT_EQ(instance().planeCount, c.planeCount);
  EXPECT_EQ(instance().bitsPerPixel, c.bitsPerPixel);
  EXPECT_EQ(std::vector<int16_t>(instance().planeType, instance().planeType + 9), c.planeTypes);
  // Scratch, one band buffer per plane, the chain's first buffer.
  EXPECT_EQ(SetupBlocks(), 1 + c.planeCount + 1);
  for (int p = 0; p < kMaxPlanes; ++p)
    EXPECT_EQ(instance().planeBand[p].bandBuffer != nullptr, p < c.planeCount) << p;
  EXPECT_NE(instance().packScratch, nullptr);
  EXPECT_NE(instance().chainHead.buffer, nullptr);
}

const std::vector<int16_t> kSixLevel9 = {2, 2, 2, 2, 2, 2, 2, 2, 2};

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
        ConfigurationCase{"OverrideNeedsQualityClassZero",
                          239,
                          {.mediaCode = 0, .qualityCode = 5, .fourPlaneOverride = 1},
                          0,
                          0,
                          {}},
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
  for (int16_t media : {33, 103, 36})
    for (int16_t quality : {0, 5, 10, 15, 3})
      for (int16_t set : {0, 1})
        for (uint16_t mode : {239, 240}) {
          JobParams params = ParamsOf({.mediaCode = media,
                                       .qualityCode = quality,
                                       .altPlaneSet = set,
                                       .fourPlaneOverride = 1});
          EXPECT_EQ(OutputInitTwo(&slot_, &params, mode), INKBAND_STATUS_FAILED) << media;
          EXPECT_EQ(StateOf(slot_).state, 1);
        }
}

// Every configuration reached through the codes agrees with the table.
TEST(JobSetupSweep, EveryCodeCombinationFollowsThePlaneTable) {
  for (uint16_t mode : {239, 240})
    for (int media = 0; media < kMediaClassCount; ++media)
      for (int16_t set : {0, 1})
        for (int quality = 0; quality < kQualityClassCount; ++quality) {
          SCOPED_TRACE(testing::Message() << mode << " " << media << " " << set << " " << quality);
          const int modeIndex = mode == 239 ? 0 : 1;
          const int16_t count = CountPlanes(modeIndex, media, set, quality, PlaneTable);
          JobParams params = ParamsOf({.mediaCode = kMediaCodeOfClass[media],
                                       .qualityCode = kQualityCodeOfClass[quality],
                                       .altPlaneSet = set});
          MemHandle slot = nullptr;
          ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
          const StatusCode status = OutputInitTwo(&slot, &params, mode);
          EXPECT_EQ(status, count > 0 ? INKBAND_STATUS_OK : INKBAND_STATUS_FAILED);
          if (count > 0) {
            const OutputInstance &instance = *InstanceOf(slot);
            EXPECT_EQ(instance.planeCount, count);
            EXPECT_EQ(instance.bitsPerPixel,
                      BitsPerPixelOf(PlaneDescriptorAt(modeIndex, media, set, quality, 0)));
            for (int p = 0; p < 9; ++p)
              EXPECT_EQ(instance.planeType[p],
                        PlaneTypeOf(modeIndex, media, set, quality, p, PlaneTable));
          }
          OutputClose(&slot);
        }
}

TEST_F(JobSetupTest, BandHeightIsEightForBandCode300OrTheSecondProtocol) {
  struct Case {
    uint16_t bandCode, protocol;
    int16_t bandHeight;
    int16_t state;
  };
  for (const Case &c : {Case{0, 0, 16, 2}, Case{299, 0, 16, 2}, Case{301, 2, 16, 2},
                        Case{300, 0, 8, 2}, Case{0, 1, 8, 10}, Case{300, 1, 8, 10}}) {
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
    std::vector<uint8_t> before(sizeof(OutputInstance));
    std::memcpy(before.data(), InstanceOf(slot), before.size());
    const StateRecord state = StateOf(slot);
    const int64_t live = alloc_hooks::LiveBlocks();

    JobParams other = ParamsOf({.mediaCode = 0, .qualityCode = 15, .bandCode = 300});
    EXPECT_EQ(OutputInitTwo(&slot, &other, 240), INKBAND_STATUS_FAILED);
    EXPECT_EQ(std::memcmp(before.data(), InstanceOf(slot), before.size()), 0);
    EXPECT_EQ(StateOf(slot).state, state.state);
    EXPECT_EQ(StateOf(slot).table, state.table);
    EXPECT_EQ(alloc_hooks::LiveBlocks(), live);
    OutputClose(&slot);
  }
}

TEST_F(JobSetupTest, FailureInTheSecondProtocolLocksTheInstanceOut) {
  JobParams params = ParamsOf({.mediaCode = 28, .qualityCode = 0, .protocol = 1});
  EXPECT_EQ(OutputInitTwo(&slot_, &params, 241), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).table, 1);
  EXPECT_EQ(StateOf(slot_).state, 9);
  EXPECT_EQ(OutputInitTwo(&slot_, &params, 239), INKBAND_STATUS_FAILED);
  JobParams first = ParamsOf({.mediaCode = 28, .qualityCode = 0});
  EXPECT_EQ(OutputInitTwo(&slot_, &first, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 9);
}

TEST_F(JobSetupTest, FailureInTheFirstProtocolAllowsARetry) {
  JobParams empty = ParamsOf({.mediaCode = 33});
  EXPECT_EQ(OutputInitTwo(&slot_, &empty, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 1);
  // The failed attempt got as far as the configuration: the copy stays.
  EXPECT_EQ(instance().paramsVersion, 0x0106);
  EXPECT_EQ(instance().bandHeight, 16);
  JobParams good = ParamsOf({.mediaCode = 28, .qualityCode = 0});
  EXPECT_EQ(OutputInitTwo(&slot_, &good, 239), INKBAND_STATUS_OK);
  EXPECT_EQ(instance().planeCount, 6);
  EXPECT_EQ(SetupBlocks(), 1 + 6 + 1); // the failed attempt's scratch is gone
}

TEST_F(JobSetupTest, NullArgumentsFailWithoutEffect) {
  JobParams params = ParamsOf({.protocol = 1});
  EXPECT_EQ(OutputInitTwo(&slot_, nullptr, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputInitTwo(nullptr, &params, 239), INKBAND_STATUS_FAILED);
  MemHandle empty = nullptr;
  EXPECT_EQ(OutputInitTwo(&empty, &params, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 1);
  EXPECT_EQ(StateOf(slot_).table, 0);
  EXPECT_EQ(SetupBlocks(), 0);
  EXPECT_EQ(OutputInitTwo(&slot_, &params, 239), INKBAND_STATUS_OK);
}

TEST(PlaneTypeOf, FollowsPackingBitDepthAndLevels) {
  PlaneTableData table{};
  const struct {
    uint32_t descriptor;
    int16_t type;
  } cases[] = {
      {0x00000000, 0}, {0x00010002, 0},    {0x00040009, 0},    {0x00040010, 0},
      {0x00240005, 1}, {0x00240006, 2},    {0x00040006, 0}, // six levels, not packed
      {0x00220006, 0}, {0x00210005, 0},                     // packed, not four bits
      {0x00240009, 0}, {0x00E40006, 2},                     // bits 22-23 not read
      {0x00FFFFFF, 0}, {0x01000000, -148}, {0x80240006, -148}, {0xFFFFFFFF, -148},
  };
  for (const auto &c : cases) {
    table[ConfigurationOffset(1, 5, 1, 2) + 3] = c.descriptor;
    EXPECT_EQ(PlaneTypeOf(1, 5, 1, 2, 3, table), c.type) << std::hex << c.descriptor;
  }
}

TEST(CountPlanes, CountsNonZeroDescriptorsAndRejectsInvalidOnes) {
  PlaneTableData table{};
  const int first = ConfigurationOffset(0, 9, 0, 1);
  EXPECT_EQ(CountPlanes(0, 9, 0, 1, table), 0);
  table[first + 0] = 0x00240006;
  table[first + 8] = 0x00240006; // counted wherever it stands
  EXPECT_EQ(CountPlanes(0, 9, 0, 1, table), 2);
  table[first + 5] = 0x01000000;
  EXPECT_EQ(CountPlanes(0, 9, 0, 1, table), -148);
  EXPECT_EQ(CountPlanes(0, 9, 0, 2, table), 0); // the neighbour is unaffected
  for (int p = 0; p < 9; ++p)
    table[first + p] = 0x00010002;
  EXPECT_EQ(CountPlanes(0, 9, 0, 1, table), 9);
}

// A table with an unusual or broken configuration, for the setup's checks.
class CustomTableTest : public JobSetupTest {
protected:
  StatusCode SetUpWith(const std::vector<uint32_t> &descriptors) {
    table_ = PlaneTable;
    const int first = ConfigurationOffset(0, 0, 0, 3); // media 0, quality 15
    for (int p = 0; p < 9; ++p)
      table_[first + p] = p < static_cast<int>(descriptors.size()) ? descriptors[p] : 0;
    JobParams params = ParamsOf({});
    return ToCode(SetUpJobFromTable(&slot_, &params, 239, table_));
  }
  PlaneTableData table_{};
};

TEST_F(CustomTableTest, InvalidDescriptorFailsTheSetup) {
  EXPECT_EQ(SetUpWith({0x00240006, 0x00240006, 0x01240006}), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 1);
}

TEST_F(CustomTableTest, PlaneZeroBitDepthMustBeOneTwoOrFour) {
  EXPECT_EQ(SetUpWith({0x00030002, 0x00030002}), INKBAND_STATUS_FAILED);
  EXPECT_EQ(SetUpWith({0x00080002}), INKBAND_STATUS_FAILED);
  EXPECT_EQ(SetUpWith({0x00020004, 0x00020004, 0x00020004}), INKBAND_STATUS_OK);
  EXPECT_EQ(instance().bitsPerPixel, 2);
  EXPECT_EQ(instance().planeCount, 3);
}

TEST_F(CustomTableTest, MorePlanesThanBandSlotsFailsTheSetup) {
  EXPECT_EQ(SetUpWith(std::vector<uint32_t>(9, 0x00010002)), INKBAND_STATUS_FAILED);
  EXPECT_EQ(SetUpWith(std::vector<uint32_t>(8, 0x00010002)), INKBAND_STATUS_OK);
  EXPECT_EQ(instance().planeCount, 8);
}

} // namespace
} // namespace inkband

/*
 * Checks what SetDictionarySize writes into an LzParams: class count and window size for each
 * accepted size, then exact class boundaries at 1024 KB, and finally that sizes outside the
 * accepted set throw.
 */
#include "lz/LzParams.h"

#include <gtest/gtest.h>

#include "common/Exceptions.h"

struct WindowRow {
  std::uint32_t DictSizeKb;
  std::uint32_t ClassCount;
  std::uint32_t WindowSize;
};

class LzParamsWindow : public ::testing::TestWithParam<WindowRow> {};

TEST_P(LzParamsWindow, GivesClassCountAndWindowSize) {
  LzParams params;
  SetDictionarySize(GetParam().DictSizeKb, params);
  EXPECT_EQ(params.ClassCount, GetParam().ClassCount);
  EXPECT_EQ(params.WindowSize, GetParam().WindowSize);
  const DistanceClass& last = params.Classes[params.ClassCount - 1];
  // The last class must end exactly at the window size, so the units neither stop short of it nor
  // reach past it.
  EXPECT_EQ(last.Start + last.Unit * last.UnitCount, params.WindowSize);
}

INSTANTIATE_TEST_SUITE_P(AllSizes, LzParamsWindow,
                         ::testing::Values(WindowRow{2, 2, 2288}, WindowRow{4, 3, 4080}, WindowRow{8, 3, 8176},
                                           WindowRow{16, 3, 16368}, WindowRow{64, 4, 65008}, WindowRow{128, 5, 130544},
                                           WindowRow{256, 6, 261616}, WindowRow{512, 6, 523760},
                                           WindowRow{1024, 6, 1048048}));

TEST(LzParams, ClassFieldsOfTheFullDictionary) {
  LzParams params;
  SetDictionarySize(1024, params);
  const DistanceClass& c1 = params.Classes[1];
  EXPECT_EQ(c1.Start, 48u);
  EXPECT_EQ(c1.Split, 46u);
  EXPECT_EQ(c1.HighCount, 94u);
  EXPECT_EQ(c1.LowFull, 48u + 16u * 45u);
  EXPECT_EQ(c1.HighStart, 48u + 16u * 46u);
  // The 46 low and 94 high units make 140, so the last, number 139, starts at 2272 and ends at
  // 2288, where class 2 starts.
  EXPECT_EQ(c1.HighFull, 48u + 16u * 139u);
  EXPECT_EQ(params.Classes[2].Start, 2288u);
  EXPECT_EQ(params.Classes[3].Start, 24048u);
  EXPECT_EQ(params.Classes[4].Start, 65008u);
  EXPECT_EQ(params.Classes[5].Start, 196080u);
  EXPECT_EQ(params.Classes[5].Split, 52u);
}

TEST(LzParams, RefusesOtherSizes) {
  LzParams params;
  // Below the smallest size, in the gaps (32 is refused although a power of two), and above the
  // largest.
  for (std::uint32_t size : {0u, 1u, 3u, 32u, 2048u}) {
    EXPECT_FALSE(IsValidDictionarySize(size));
    try {
      SetDictionarySize(size, params);
      // Reached only when nothing was thrown; the loop still tries the remaining sizes.
      ADD_FAILURE() << size;
    } catch (const TTMyExceptionMessage& e) {
      EXPECT_EQ(e.Message, "Bad Dict Size");
    }
  }
}

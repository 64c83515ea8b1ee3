// The edges of the match finder's reach: a string exactly W bytes back at
// every window size, and the last 252 positions of an input where the
// longest match is cut by the bytes left.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/LzTestSupport.h"
#include "lz/Hash3MatchFinder.h"
#include "lz/LzParams.h"
#include "lz/PatriciaMatchFinder.h"
#include "lz/ReferenceMatchFinder.h"
#include "lz/SlidingWindow.h"

namespace {

// The window and both finders over an input, moved on in the parser's order.
class Finders {
 public:
  Finders(std::span<const std::uint8_t> data, std::uint32_t windowSize)
      : Source(data),
        Window(Source, static_cast<std::uint32_t>(data.size()), kMaxMatchLength, windowSize),
        Patricia(Window),
        Hash3(Window) {}

  ReferenceMatch Step() {
    ReferenceMatch result;
    result.Length = Patricia.GetMatch(result.Distance);
    std::uint32_t hashDistance = 0;
    Hash3.GetMatch(hashDistance);
    Patricia.Advance();
    Hash3.Advance();
    Window.Advance();
    return result;
  }

  MemoryInStream Source;
  SlidingWindow Window;
  PatriciaMatchFinder Patricia;
  Hash3MatchFinder Hash3;
};

std::uint32_t WindowOf(std::uint32_t dictSizeKb) {
  LzParams params;
  SetDictionarySize(dictSizeKb, params);
  return params.WindowSize;
}

// `block` random bytes without a zero at 100 and again `gap` bytes later,
// zeros between and after them: one long run, so that even the largest
// window costs little, and the trie holds little but the first block.
Bytes BlockTwice(std::uint32_t block, std::uint32_t gap, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(100 + gap + block + 300, 0);
  for (std::uint32_t i = 0; i < 100; ++i) data[i] = static_cast<std::uint8_t>(1 + rng() % 255);
  for (std::uint32_t i = 0; i < block; ++i)
    data[100 + i] = data[100 + gap + i] = static_cast<std::uint8_t>(1 + rng() % 255);
  return data;
}

class WindowReach : public ::testing::TestWithParam<std::uint32_t> {};

// The string W bytes back has the distance value W - 1, the largest one;
// W + 1 bytes back it has left the trie.
TEST_P(WindowReach, FinderReachesExactlyWBytesBack) {
  const std::uint32_t window = WindowOf(GetParam());
  for (std::uint32_t gap : {window - 1, window, window + 1}) {
    const Bytes data = BlockTwice(40, gap, gap);
    Finders finders(data, window);
    for (std::uint32_t i = 0; i < 100 + gap; ++i) finders.Step();
    const ReferenceMatch found = finders.Step();
    if (gap <= window) {
      EXPECT_EQ(found.Length, kMaxMatchLength) << "gap " << gap;
      EXPECT_EQ(found.Distance, gap - 1) << "gap " << gap;
    } else {
      EXPECT_LT(found.Length, 4u) << "gap " << gap;
    }
  }
}

// The same through the coders: the repeat W bytes back is coded with the
// largest distance of the last class and decodes; W + 1 bytes back the block
// goes out as literals.
TEST_P(WindowReach, CodersReachExactlyWBytesBack) {
  const std::uint32_t dict = GetParam();
  const std::uint32_t window = WindowOf(dict);
  const Bytes within = BlockTwice(300, window, 1);
  const Bytes beyond = BlockTwice(300, window + 1, 1);
  const Bytes packedWithin = LzPack(dict, within);
  const Bytes packedBeyond = LzPack(dict, beyond);
  EXPECT_TRUE(LzUnpack(dict, packedWithin, static_cast<std::uint32_t>(within.size())) == within);
  EXPECT_TRUE(LzUnpack(dict, packedBeyond, static_cast<std::uint32_t>(beyond.size())) == beyond);
  EXPECT_LT(packedWithin.size() + 250, packedBeyond.size());
}

INSTANTIATE_TEST_SUITE_P(AllSizes, WindowReach, ::testing::ValuesIn(kAllDictSizesKb),
                         [](const auto& info) { return "Dict" + std::to_string(info.param); });

// Compares the trie with the exhaustive reference at every position.
void ExpectReference(const Bytes& data, std::uint32_t window) {
  Finders finders(data, window);
  const auto size = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t position = 0; position < size; ++position) {
    const ReferenceMatch found = finders.Step();
    const ReferenceMatch expected =
        position == 0 ? ReferenceMatch{1, 0} : FindReferenceMatch(data, position, window, kMaxMatchLength);
    ASSERT_EQ(found.Length, expected.Length) << "position " << position << " of " << size;
    if (found.Length >= 2) {
      ASSERT_EQ(found.Distance, expected.Distance) << "position " << position << " of " << size;
    }
    ASSERT_LE(found.Length, std::min(kMaxMatchLength, size - position)) << "position " << position;
  }
}

struct TailCase {
  const char* Name;
  std::uint32_t Period;     // of the bytes that end the input; 0: a copy of its start
  std::uint32_t TailBytes;  // how many bytes at the end follow that rule
  std::uint32_t Size;
};

class FinderTail : public ::testing::TestWithParam<TailCase> {};

// Inputs that end inside a long match: the lengths shrink with the bytes
// left, down to at most 1 at the last position. Periodic tails leave many
// equal strings below one node, a copied tail a single one.
TEST_P(FinderTail, LengthsShrinkWithTheBytesLeft) {
  const TailCase& c = GetParam();
  Bytes data = RandomBytes(c.Size, c.Size + c.Period, 6);
  const std::uint32_t start = c.Size - c.TailBytes;
  for (std::uint32_t i = start; i < c.Size; ++i)
    data[i] = c.Period == 0 ? data[i - start] : data[start + (i - start) % c.Period];
  ExpectReference(data, 2288);

  Finders finders(data, 2288);
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < c.Size; ++i) last = finders.Step().Length;
  EXPECT_LE(last, 1u);
}

INSTANTIATE_TEST_SUITE_P(Tails, FinderTail,
                         ::testing::Values(TailCase{"CopyOfTheStart", 0, 1500, 3000}, TailCase{"Run", 1, 700, 3000},
                                           TailCase{"Period2", 2, 700, 3000}, TailCase{"Period3", 3, 260, 3000},
                                           TailCase{"Period7", 7, 600, 3000}, TailCase{"Period64", 64, 900, 3000},
                                           TailCase{"Period251", 251, 1200, 3000},
                                           TailCase{"ShortItemPeriod3", 3, 150, 200},
                                           TailCase{"ShortItemRun", 1, 240, 250},
                                           TailCase{"RunOfTheLookAhead", 1, 253, 1000}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A larger window than the other reference cases, on copies near and far.
TEST(FinderReference, CopiesWithAnEightKilobyteWindow) {
  ExpectReference(MakeInput(InputKind::Copies, 14000, 41), WindowOf(8));
}

}  // namespace

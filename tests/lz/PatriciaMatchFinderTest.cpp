#include "lz/PatriciaMatchFinder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "lz/Hash3MatchFinder.h"
#include "lz/LzParams.h"
#include "lz/ReferenceMatchFinder.h"
#include "lz/SlidingWindow.h"
#include "streams/MemoryStreams.h"

namespace {

// Set ZOQ_LONG_FINDER_TEST=N to run the exhaustive comparison over inputs N
// times longer (100 when N is not a number); every input then wraps the ring.
std::size_t Scaled(std::size_t size) {
  const char* factor = std::getenv("ZOQ_LONG_FINDER_TEST");
  if (!factor) return size;
  const long n = std::strtol(factor, nullptr, 10);
  return size * static_cast<std::size_t>(n > 0 ? n : 100);
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Drives the window and both finders over an input in the order the parser
// does, one position at a time.
class FinderDriver {
 public:
  FinderDriver(std::span<const std::uint8_t> data, std::uint32_t windowSize)
      : Data(data),
        Source(data),
        Window(Source, static_cast<std::uint32_t>(data.size()), kMaxMatchLength, windowSize),
        Patricia(Window),
        Hash3(Window) {}

  // Finder results at the current position, then moves on.
  ReferenceMatch Step(ReferenceMatch* hashResult = nullptr) {
    ReferenceMatch result;
    result.Distance = 0xDEADBEEF;
    result.Length = Patricia.GetMatch(result.Distance);
    ReferenceMatch hash;
    hash.Length = Hash3.GetMatch(hash.Distance);
    if (hashResult) *hashResult = hash;
    Patricia.Advance();
    Hash3.Advance();
    Window.Advance();
    return result;
  }

  std::span<const std::uint8_t> Data;
  MemoryInStream Source;
  SlidingWindow Window;
  PatriciaMatchFinder Patricia;
  Hash3MatchFinder Hash3;
};

// Compares both finders with the exhaustive references at every position.
void ExpectSameAsReference(std::span<const std::uint8_t> data, std::uint32_t windowSize) {
  FinderDriver driver(data, windowSize);
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t position = 0; position < size; ++position) {
    ReferenceMatch hash;
    const ReferenceMatch found = driver.Step(&hash);
    const ReferenceMatch expected =
        position == 0 ? ReferenceMatch{1, 0} : FindReferenceMatch(data, position, windowSize, kMaxMatchLength);
    const bool same = found.Length == expected.Length && (found.Length < 2 || found.Distance == expected.Distance);
    if (!same) {
      ADD_FAILURE() << "position " << position << " of " << size << ": length " << found.Length << " distance "
                    << found.Distance << ", expected length " << expected.Length << " distance " << expected.Distance;
      return;
    }
    const ReferenceMatch expectedHash = FindReferenceHash3(data, position, kClass2Start);
    if (hash.Length != expectedHash.Length || (hash.Length == 3 && hash.Distance != expectedHash.Distance)) {
      ADD_FAILURE() << "hash at position " << position << ": length " << hash.Length << " distance " << hash.Distance
                    << ", expected " << expectedHash.Length << " distance " << expectedHash.Distance;
      return;
    }
  }
}

struct ReferenceCase {
  const char* Name;
  InputKind Kind;
  std::size_t Size;
  std::uint32_t WindowSize;
  std::uint32_t Seed;
};

class PatriciaAgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(PatriciaAgainstReference, FindsTheLongestNearestMatchAtEveryPosition) {
  const ReferenceCase& c = GetParam();
  const std::vector<std::uint8_t> data = MakeInput(c.Kind, Scaled(c.Size), c.Seed);
  ExpectSameAsReference(data, c.WindowSize);
}

// Inputs above W + 65536 bytes wrap the ring.
INSTANTIATE_TEST_SUITE_P(Inputs, PatriciaAgainstReference,
                         ::testing::Values(ReferenceCase{"Binary2K", InputKind::SmallAlphabet2, 8000, 2288, 1},
                                           ReferenceCase{"Four4K", InputKind::SmallAlphabet4, 8000, 4080, 2},
                                           ReferenceCase{"Text2K", InputKind::Text, 12000, 2288, 3},
                                           ReferenceCase{"Runs2K", InputKind::Runs, 10000, 2288, 4},
                                           ReferenceCase{"Copies4K", InputKind::Copies, 20000, 4080, 5},
                                           ReferenceCase{"RandomWraps2K", InputKind::Random, 70000, 2288, 6},
                                           ReferenceCase{"TextWraps2K", InputKind::Text, 69000, 2288, 7},
                                           ReferenceCase{"Tiny", InputKind::SmallAlphabet2, 5, 2288, 10},
                                           ReferenceCase{"Item300", InputKind::Runs, 300, 2288, 11}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                           return std::string(info.param.Name);
                         });

// A periodic stretch between random data: each position replaces the leaf
// one period back, so most removals meet positions that are no longer in the
// trie while nodes are freed and taken again around them. Past the ring's
// wrap the ring indexes of those positions fall in the range of node numbers,
// where a removal that took a freed node's list link for a leaf would
// corrupt the trie.
TEST(PatriciaMatchFinder, PeriodicStretchAfterRandomDataAgreesWithReference) {
  for (const std::uint32_t windowSize : {2288u, 4080u}) {
    std::vector<std::uint8_t> data = MakeInput(InputKind::Random, 3000, 31);
    const std::string_view period = "abcabcabd\n";
    while (data.size() < 2288 + 65536 + 8000) data.insert(data.end(), period.begin(), period.end());
    const std::vector<std::uint8_t> after = MakeInput(InputKind::Random, 3000, 32);
    data.insert(data.end(), after.begin(), after.end());
    ExpectSameAsReference(data, windowSize);
  }
}

// Items shorter than the longest match: every position lies in the tail.
TEST(PatriciaMatchFinder, ShortItemsAgreeWithReference) {
  for (std::size_t size = 1; size <= 260; ++size) {
    for (InputKind kind : {InputKind::SmallAlphabet2, InputKind::Runs}) {
      const std::vector<std::uint8_t> data = MakeInput(kind, size, static_cast<std::uint32_t>(size));
      ExpectSameAsReference(data, 2288);
    }
  }
}

struct StartCase {
  const char* Input;
  std::uint32_t LengthAtOne;
};

class PatriciaStart : public ::testing::TestWithParam<StartCase> {};

// Position 0 has nothing before it; position 1 matches the run against
// position 0 at distance 0.
TEST_P(PatriciaStart, PositionZeroAndOne) {
  const std::vector<std::uint8_t> data = Bytes(GetParam().Input);
  FinderDriver driver(data, 2288);
  EXPECT_EQ(driver.Step().Length, 1u);
  const ReferenceMatch one = driver.Step();
  EXPECT_EQ(one.Length, GetParam().LengthAtOne);
  if (one.Length >= 2) {
    EXPECT_EQ(one.Distance, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PatriciaStart,
                         ::testing::Values(StartCase{"ab", 0}, StartCase{"abab", 0}, StartCase{"aab", 1},
                                           StartCase{"aaab", 2}, StartCase{"aaaaaaaaaab", 9}, StartCase{"aa", 1},
                                           StartCase{"aaa", 2}));

// 100000 equal bytes: 252 at distance 0 until the end shortens it, and the
// trie never takes a node, so the work per position is constant.
TEST(PatriciaMatchFinder, LongRunCostsConstantWorkPerPosition) {
  const std::uint32_t size = 100000;
  const std::vector<std::uint8_t> data(size, 0x5A);
  FinderDriver driver(data, 2288);
  EXPECT_EQ(driver.Step().Length, 1u);
  for (std::uint32_t position = 1; position < size; ++position) {
    const ReferenceMatch found = driver.Step();
    const std::uint32_t expected = std::min(kMaxMatchLength, size - position);
    ASSERT_EQ(found.Length, expected) << position;
    ASSERT_EQ(found.Distance, 0u) << position;
    ASSERT_TRUE(driver.Patricia.IsEmpty()) << position;
  }
  EXPECT_LE(driver.Patricia.Work, 2 * kMaxMatchLength);
}

// A run inside a populated trie goes through the insert-run and remove-run
// shortcuts: a bounded amount of work per position, whatever the run length.
TEST(PatriciaMatchFinder, RunAfterOtherDataCostsConstantWorkPerPosition) {
  std::vector<std::uint8_t> data = MakeInput(InputKind::Random, 5000, 21);
  const std::size_t runStart = data.size();
  const std::uint32_t runLength = 100000;
  data.insert(data.end(), runLength, 'r');
  const std::vector<std::uint8_t> after = MakeInput(InputKind::Text, 5000, 22);
  data.insert(data.end(), after.begin(), after.end());

  FinderDriver driver(data, 2288);
  for (std::size_t i = 0; i < runStart + 1; ++i) driver.Step();
  // From the second position of the run until the run no longer fills the
  // look-ahead: first the trie holds the data before the run (insert-run
  // shortcut, removals of the old data), then it empties.
  const std::uint64_t before = driver.Patricia.Work;
  const std::uint32_t measured = runLength - kMaxMatchLength - 1;
  bool emptied = false;
  for (std::uint32_t i = 0; i < measured; ++i) {
    const ReferenceMatch found = driver.Step();
    ASSERT_EQ(found.Length, kMaxMatchLength);
    ASSERT_EQ(found.Distance, 0u);
    emptied = emptied || driver.Patricia.IsEmpty();
  }
  EXPECT_TRUE(emptied);
  EXPECT_LE(driver.Patricia.Work - before, 2ull * measured);
  // And the data around the run is still found exactly.
  ExpectSameAsReference(data, 2288);
}

struct ReachCase {
  std::uint32_t Gap;  // bytes between the two copies' starts
  bool Matches;
};

class PatriciaWindowEdge : public ::testing::TestWithParam<ReachCase> {};

// A string exactly W bytes back (distance value W - 1) is found; one W + 1
// bytes back is not.
TEST_P(PatriciaWindowEdge, ReachesExactlyWBytesBack) {
  const std::uint32_t windowSize = 4080;
  std::vector<std::uint8_t> data = MakeInput(InputKind::Random, 12000, 31);
  const std::uint32_t first = 3000;
  const std::uint32_t second = first + GetParam().Gap;
  for (std::uint32_t i = 0; i < 40; ++i) data[second + i] = data[first + i];
  FinderDriver driver(data, windowSize);
  for (std::uint32_t i = 0; i < second; ++i) driver.Step();
  const ReferenceMatch found = driver.Step();
  if (GetParam().Matches) {
    EXPECT_EQ(found.Length, 40u);
    EXPECT_EQ(found.Distance, GetParam().Gap - 1);
  } else {
    EXPECT_LT(found.Length, 8u);
  }
}

INSTANTIATE_TEST_SUITE_P(Gaps, PatriciaWindowEdge,
                         ::testing::Values(ReachCase{4079, true}, ReachCase{4080, true}, ReachCase{4081, false}));

}  // namespace

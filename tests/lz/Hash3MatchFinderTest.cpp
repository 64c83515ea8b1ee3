#include "lz/Hash3MatchFinder.h"

#include <gtest/gtest.h>

#include <vector>

#include "lz/LzParams.h"
#include "lz/ReferenceMatchFinder.h"
#include "lz/SlidingWindow.h"
#include "streams/MemoryStreams.h"

namespace {

// The hash finder's results at every position of `data`, in parser order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> HashResults(const std::vector<std::uint8_t>& data) {
  MemoryInStream source(data);
  SlidingWindow window(source, static_cast<std::uint32_t>(data.size()), kMaxMatchLength, 2288);
  Hash3MatchFinder finder(window);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> results;
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::uint32_t distance = 0xDEADBEEF;
    const std::uint32_t length = finder.GetMatch(distance);
    results.emplace_back(length, length == 3 ? distance : 0);
    finder.Advance();
    window.Advance();
  }
  return results;
}

// Filler whose triples never share a hash with lower-case letters: bytes
// 0xF0..0xFF put ones into hash bits 10 and 11, letters do not.
std::vector<std::uint8_t> Filler(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0xF0 + (i * 7 + i / 16) % 16);
  return data;
}

TEST(Hash3MatchFinder, FindsTheLatestEqualTriple) {
  const std::vector<std::uint8_t> data = {'a', 'b', 'c', 'x', 'a', 'b', 'c', 'a', 'b', 'c', 'd'};
  const auto results = HashResults(data);
  EXPECT_EQ(results[4], std::make_pair(3u, 3u));  // abc 4 bytes back
  EXPECT_EQ(results[7], std::make_pair(3u, 2u));  // the nearer copy
  // The last two positions have no three bytes.
  EXPECT_EQ(results[9].first, 1u);
  EXPECT_EQ(results[10].first, 1u);
}

TEST(Hash3MatchFinder, ItemsShorterThanThreeBytesGiveNoMatch) {
  for (const std::vector<std::uint8_t>& data : {std::vector<std::uint8_t>{'a'}, std::vector<std::uint8_t>{'a', 'a'},
                                                std::vector<std::uint8_t>{'a', 'a', 'a'}}) {
    for (const auto& result : HashResults(data)) EXPECT_EQ(result.first, 1u);
  }
}

// Another triple with the same hash, stored later, hides an older equal one.
TEST(Hash3MatchFinder, CollisionHidesOlderMatch) {
  const std::uint8_t a = 'a', b = 'b', c = 'c';
  const std::uint8_t a2 = a ^ 4, b2 = b ^ 1;  // b2 << 2 flips the bit that a2 flips back
  ASSERT_EQ(Hash3MatchFinder::Hash(a, b, c), Hash3MatchFinder::Hash(a2, b2, c));
  std::vector<std::uint8_t> data = Filler(40);
  const std::vector<std::uint8_t> pattern = {a, b, c, 0xF1, a2, b2, c, 0xF2, a, b, c, 0xF3};
  data.insert(data.begin() + 10, pattern.begin(), pattern.end());
  const auto results = HashResults(data);
  EXPECT_EQ(results[14].first, 1u);  // a2 b2 c: hash equal, bytes not
  EXPECT_EQ(results[18].first, 1u);  // a b c: the table holds a2 b2 c
}

// At every position of inputs of each kind, short ones whose last two
// positions have no three bytes among them, and one that wraps the ring:
// what the exhaustive reference says the table holds.
TEST(Hash3MatchFinder, AgreesWithReferenceAtEveryPosition) {
  const struct {
    InputKind Kind;
    std::size_t Size;
  } cases[] = {{InputKind::SmallAlphabet2, 8000},
               {InputKind::SmallAlphabet4, 8000},
               {InputKind::Text, 12000},
               {InputKind::Runs, 10000},
               {InputKind::Copies, 20000},
               {InputKind::Random, 70000},
               {InputKind::NearRepeats, 20000},
               {InputKind::ZeroRecords, 30000},
               {InputKind::Periodic, 30000},
               {InputKind::Text, 2},
               {InputKind::Runs, 4},
               {InputKind::SmallAlphabet2, 260}};
  std::uint32_t seed = 0;
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> data = MakeInput(c.Kind, c.Size, ++seed);
    const auto results = HashResults(data);
    for (std::uint32_t position = 0; position < data.size(); ++position) {
      const ReferenceMatch expected = FindReferenceHash3(data, position, kClass2Start);
      const auto wanted = std::make_pair(expected.Length, expected.Length == 3 ? expected.Distance : 0);
      ASSERT_EQ(results[position], wanted) << "input " << seed << ", position " << position;
    }
  }
}

struct LimitCase {
  std::uint32_t Gap;  // bytes between the two copies
  std::uint32_t Length;
};

class Hash3Limit : public ::testing::TestWithParam<LimitCase> {};

// Distance values below 2288 only.
TEST_P(Hash3Limit, ForgetsPositionsTooFarBack) {
  const std::uint32_t first = 100;
  const std::uint32_t second = first + GetParam().Gap;
  std::vector<std::uint8_t> data = Filler(second + 50);
  for (std::uint32_t i = 0; i < 3; ++i) data[first + i] = data[second + i] = static_cast<std::uint8_t>('k' + i);
  const auto results = HashResults(data);
  EXPECT_EQ(results[second].first, GetParam().Length);
  if (GetParam().Length == 3) {
    EXPECT_EQ(results[second].second, GetParam().Gap - 1);
  }
  for (const auto& result : results) EXPECT_LT(result.second, kClass2Start);
}

INSTANTIATE_TEST_SUITE_P(Gaps, Hash3Limit,
                         ::testing::Values(LimitCase{2287, 3}, LimitCase{2288, 3}, LimitCase{2289, 1},
                                           LimitCase{5000, 1}));

}  // namespace

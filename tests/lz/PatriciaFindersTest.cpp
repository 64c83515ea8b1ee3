// The cases both tries must pass: the product's byte-branching trie and the
// test-only bit-branching one that checks it at the largest window. Each
// case runs once for each trie.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lz/BytePatriciaMatchFinder.h"
#include "lz/FinderDriver.h"
#include "lz/PatriciaMatchFinder.h"
#include "lz/ReferenceMatchFinder.h"

namespace {

template <class Finder>
class PatriciaFinders : public ::testing::Test {};

using Finders = ::testing::Types<BytePatriciaMatchFinder, PatriciaMatchFinder>;

class FinderName {
 public:
  template <class Finder>
  static std::string GetName(int) {
    return std::is_same_v<Finder, BytePatriciaMatchFinder> ? "ByteTrie" : "BitTrie";
  }
};

TYPED_TEST_SUITE(PatriciaFinders, Finders, FinderName);

struct ReferenceCase {
  const char* Name;
  InputKind Kind;
  std::size_t Size;
  std::uint32_t WindowSize;
  std::uint32_t Seed;
};

// Inputs above W + 65536 bytes wrap the ring. Small alphabets make binary
// nodes and deep paths, near-repeats and zero-filled records many strings
// that share long prefixes (and nodes merged and split at every position),
// runs and periods strings equal over the whole string length.
constexpr ReferenceCase kReferenceCases[] = {
    {"Binary2K", InputKind::SmallAlphabet2, 8000, 2288, 1},
    {"Four4K", InputKind::SmallAlphabet4, 8000, 4080, 2},
    {"Text2K", InputKind::Text, 12000, 2288, 3},
    {"Runs2K", InputKind::Runs, 10000, 2288, 4},
    {"Copies4K", InputKind::Copies, 20000, 4080, 5},
    {"RandomWraps2K", InputKind::Random, 70000, 2288, 6},
    {"TextWraps2K", InputKind::Text, 69000, 2288, 7},
    {"NearRepeats2K", InputKind::NearRepeats, 20000, 2288, 8},
    {"NearRepeatsWrap4K", InputKind::NearRepeats, 72000, 4080, 9},
    {"ZeroRecords4K", InputKind::ZeroRecords, 30000, 4080, 12},
    {"ZeroRecordsWrap2K", InputKind::ZeroRecords, 70000, 2288, 13},
    {"Periodic2K", InputKind::Periodic, 30000, 2288, 14},
    {"PeriodicWrap8K", InputKind::Periodic, 75000, 8176, 15},
    {"Binary16K", InputKind::SmallAlphabet2, 24000, 16368, 16},
    {"Tiny", InputKind::SmallAlphabet2, 5, 2288, 10},
    {"Item300", InputKind::Runs, 300, 2288, 11},
};

TYPED_TEST(PatriciaFinders, FindTheLongestNearestMatchAtEveryPosition) {
  for (const ReferenceCase& c : kReferenceCases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> data = MakeInput(c.Kind, ScaledForLongRun(c.Size), c.Seed);
    ExpectSameAsReference<TypeParam>(data, c.WindowSize);
  }
}

// Items up to just past the longest match: every position lies in the tail,
// where strings run past the input's end.
TYPED_TEST(PatriciaFinders, ShortItemsAgreeWithReference) {
  for (std::size_t size = 1; size <= 260; ++size) {
    for (InputKind kind : {InputKind::SmallAlphabet2, InputKind::Runs, InputKind::NearRepeats}) {
      const std::vector<std::uint8_t> data = MakeInput(kind, size, static_cast<std::uint32_t>(size));
      ExpectSameAsReference<TypeParam>(data, 2288);
    }
  }
}

// A periodic stretch between random data: each position replaces the leaf
// one period back, so most removals meet positions that are no longer in the
// trie while nodes are freed and taken again around them. Past the ring's
// wrap the ring indexes of those positions fall in the range of node numbers,
// where a removal that took a freed node's list link for a leaf would
// corrupt the trie.
TYPED_TEST(PatriciaFinders, PeriodicStretchAfterRandomDataAgreesWithReference) {
  for (const std::uint32_t windowSize : {2288u, 4080u}) {
    std::vector<std::uint8_t> data = MakeInput(InputKind::Random, 3000, 31);
    const std::string_view period = "abcabcabd\n";
    while (data.size() < 2288 + 65536 + 8000) data.insert(data.end(), period.begin(), period.end());
    const std::vector<std::uint8_t> after = MakeInput(InputKind::Random, 3000, 32);
    data.insert(data.end(), after.begin(), after.end());
    ExpectSameAsReference<TypeParam>(data, windowSize);
  }
}

// Runs of one byte value whose lengths lie around the longest match, apart
// by a byte or two: where one run ends a byte short of n and the next
// fills n, the latest position of the byte is no longer a string of that
// byte throughout, and the most recent positions of the nodes on a run's
// path come from runs of other lengths. The window of 2 KB drops runs as
// they pass.
TYPED_TEST(PatriciaFinders, RunsAroundTheLongestMatchAgreeWithReference) {
  const std::vector<std::vector<std::uint32_t>> cases = {
      {251, 252}, {251, 300}, {250, 252, 251}, {252, 251, 253}, {253, 250, 251, 252, 249}, {1, 251, 2, 252, 3, 600}};
  for (const auto& lengths : cases) {
    std::vector<std::uint8_t> data;
    for (int round = 0; round < 4; ++round) {
      for (const std::uint32_t length : lengths) {
        data.insert(data.end(), length, 'z');
        data.push_back(static_cast<std::uint8_t>('a' + (data.size() + round) % 3));
        if (length % 2 == 0) data.push_back('y');
      }
    }
    ExpectSameAsReference<TypeParam>(data, 2288);
  }
}

// Position 0 has nothing before it; position 1 matches the run against
// position 0 at distance 0.
TYPED_TEST(PatriciaFinders, PositionZeroAndOne) {
  const struct {
    const char* Input;
    std::uint32_t LengthAtOne;
  } cases[] = {{"ab", 0}, {"abab", 0}, {"aab", 1}, {"aaab", 2}, {"aaaaaaaaaab", 9}, {"aa", 1}, {"aaa", 2}};
  for (const auto& c : cases) {
    const std::string_view text = c.Input;
    const std::vector<std::uint8_t> data(text.begin(), text.end());
    FinderDriver<TypeParam> driver(data, 2288);
    EXPECT_EQ(driver.Step().Length, 1u) << c.Input;
    const ReferenceMatch one = driver.Step();
    EXPECT_EQ(one.Length, c.LengthAtOne) << c.Input;
    if (one.Length >= 2) {
      EXPECT_EQ(one.Distance, 0u) << c.Input;
    }
  }
}

// The reach of every window size: a string exactly W bytes back (distance
// value W - 1) is found, one W + 1 bytes back is not.
TYPED_TEST(PatriciaFinders, ReachExactlyWBytesBackAtEveryWindowSize) {
  for (const std::uint32_t dictSizeKb : {2u, 4u, 8u, 16u, 64u, 128u, 256u, 512u, 1024u}) {
    const std::uint32_t windowSize = WindowOf(dictSizeKb);
    for (const std::uint32_t gap : {windowSize - 1, windowSize, windowSize + 1}) {
      std::vector<std::uint8_t> data = MakeInput(InputKind::Random, 3000 + gap + 1000, dictSizeKb + gap);
      for (std::uint32_t i = 0; i < 40; ++i) data[3000 + gap + i] = data[3000 + i];
      FinderDriver<TypeParam> driver(data, windowSize);
      for (std::uint32_t i = 0; i < 3000 + gap; ++i) driver.Step();
      const ReferenceMatch found = driver.Step();
      if (gap <= windowSize) {
        EXPECT_EQ(found.Length, 40u) << dictSizeKb << " KB, gap " << gap;
        EXPECT_EQ(found.Distance, gap - 1) << dictSizeKb << " KB, gap " << gap;
      } else {
        EXPECT_LT(found.Length, 8u) << dictSizeKb << " KB, gap " << gap;
      }
    }
  }
}

}  // namespace

#include "lz/BytePatriciaMatchFinder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "lz/LzParams.h"
#include "lz/PatriciaMatchFinder.h"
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

std::uint32_t WindowOf(std::uint32_t dictSizeKb) {
  LzParams params;
  SetDictionarySize(dictSizeKb, params);
  return params.WindowSize;
}

// A window and a finder of type `Finder` over an input, moved on in the
// parser's order (the hash finder between them changes nothing here).
template <class Finder>
class Driver {
 public:
  Driver(std::span<const std::uint8_t> data, std::uint32_t windowSize)
      : Source(data),
        Window(Source, static_cast<std::uint32_t>(data.size()), kMaxMatchLength, windowSize),
        Trie(Window) {}

  ReferenceMatch Step() {
    ReferenceMatch result;
    result.Distance = 0xDEADBEEF;
    result.Length = Trie.GetMatch(result.Distance);
    Trie.Advance();
    Window.Advance();
    return result;
  }

  MemoryInStream Source;
  SlidingWindow Window;
  Finder Trie;
};

bool SameResult(const ReferenceMatch& a, const ReferenceMatch& b) {
  return a.Length == b.Length && (a.Length < 2 || a.Distance == b.Distance);
}

// Compares the finder with the exhaustive reference at every position.
void ExpectSameAsReference(std::span<const std::uint8_t> data, std::uint32_t windowSize) {
  Driver<BytePatriciaMatchFinder> driver(data, windowSize);
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t position = 0; position < size; ++position) {
    const ReferenceMatch found = driver.Step();
    const ReferenceMatch expected =
        position == 0 ? ReferenceMatch{1, 0} : FindReferenceMatch(data, position, windowSize, kMaxMatchLength);
    if (!SameResult(found, expected)) {
      ADD_FAILURE() << "position " << position << " of " << size << ": length " << found.Length << " distance "
                    << found.Distance << ", expected length " << expected.Length << " distance " << expected.Distance;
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

class BytePatriciaAgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(BytePatriciaAgainstReference, FindsTheLongestNearestMatchAtEveryPosition) {
  const ReferenceCase& c = GetParam();
  const std::vector<std::uint8_t> data = MakeInput(c.Kind, Scaled(c.Size), c.Seed);
  ExpectSameAsReference(data, c.WindowSize);
}

// Inputs above W + 65536 bytes wrap the ring. Small alphabets make binary
// nodes and deep paths, near-repeats and zero-filled records many strings
// that share long prefixes (and nodes merged and split at every position),
// runs and periods strings equal over the whole string length.
INSTANTIATE_TEST_SUITE_P(Inputs, BytePatriciaAgainstReference,
                         ::testing::Values(ReferenceCase{"Binary2K", InputKind::SmallAlphabet2, 8000, 2288, 1},
                                           ReferenceCase{"Four4K", InputKind::SmallAlphabet4, 8000, 4080, 2},
                                           ReferenceCase{"Text2K", InputKind::Text, 12000, 2288, 3},
                                           ReferenceCase{"Runs2K", InputKind::Runs, 10000, 2288, 4},
                                           ReferenceCase{"Copies4K", InputKind::Copies, 20000, 4080, 5},
                                           ReferenceCase{"RandomWraps2K", InputKind::Random, 70000, 2288, 6},
                                           ReferenceCase{"TextWraps2K", InputKind::Text, 69000, 2288, 7},
                                           ReferenceCase{"NearRepeats2K", InputKind::NearRepeats, 20000, 2288, 8},
                                           ReferenceCase{"NearRepeatsWrap4K", InputKind::NearRepeats, 72000, 4080, 9},
                                           ReferenceCase{"ZeroRecords4K", InputKind::ZeroRecords, 30000, 4080, 12},
                                           ReferenceCase{"ZeroRecordsWrap2K", InputKind::ZeroRecords, 70000, 2288, 13},
                                           ReferenceCase{"Periodic2K", InputKind::Periodic, 30000, 2288, 14},
                                           ReferenceCase{"PeriodicWrap8K", InputKind::Periodic, 75000, 8176, 15},
                                           ReferenceCase{"Binary16K", InputKind::SmallAlphabet2, 24000, 16368, 16},
                                           ReferenceCase{"Tiny", InputKind::SmallAlphabet2, 5, 2288, 10},
                                           ReferenceCase{"Item300", InputKind::Runs, 300, 2288, 11}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                           return std::string(info.param.Name);
                         });

// Items up to just past the longest match: every position lies in the tail,
// where strings run past the input's end.
TEST(BytePatriciaMatchFinder, ShortItemsAgreeWithReference) {
  for (std::size_t size = 1; size <= 260; ++size) {
    for (InputKind kind : {InputKind::SmallAlphabet2, InputKind::Runs, InputKind::NearRepeats}) {
      const std::vector<std::uint8_t> data = MakeInput(kind, size, static_cast<std::uint32_t>(size));
      ExpectSameAsReference(data, 2288);
    }
  }
}

// Runs of one byte value whose lengths lie around the longest match, apart
// by a byte or two: where one run ends a byte short of n and the next
// fills n, the latest position of the byte is no longer a string of that
// byte throughout, and the chain nodes' most recent positions come from
// runs of other lengths. The window of 2 KB drops runs as they pass.
TEST(BytePatriciaMatchFinder, RunsAroundTheLongestMatchAgreeWithReference) {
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
    ExpectSameAsReference(data, 2288);
  }
}

// Position 0 has nothing before it; position 1 matches the run against
// position 0 at distance 0.
TEST(BytePatriciaMatchFinder, PositionZeroAndOne) {
  const struct {
    const char* Input;
    std::uint32_t LengthAtOne;
  } cases[] = {{"ab", 0}, {"abab", 0}, {"aab", 1}, {"aaab", 2}, {"aaaaaaaaaab", 9}, {"aa", 1}, {"aaa", 2}};
  for (const auto& c : cases) {
    const std::string_view text = c.Input;
    const std::vector<std::uint8_t> data(text.begin(), text.end());
    Driver<BytePatriciaMatchFinder> driver(data, 2288);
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
TEST(BytePatriciaMatchFinder, ReachesExactlyWBytesBackAtEveryWindowSize) {
  for (const std::uint32_t dictSizeKb : {2u, 4u, 8u, 16u, 64u, 128u, 256u, 512u, 1024u}) {
    const std::uint32_t windowSize = WindowOf(dictSizeKb);
    for (const std::uint32_t gap : {windowSize - 1, windowSize, windowSize + 1}) {
      std::vector<std::uint8_t> data = MakeInput(InputKind::Random, 3000 + gap + 1000, dictSizeKb + gap);
      for (std::uint32_t i = 0; i < 40; ++i) data[3000 + gap + i] = data[3000 + i];
      Driver<BytePatriciaMatchFinder> driver(data, windowSize);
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

// A finder that starts at an arbitrary position, as a worker coding one
// chunk of an input does: it takes in the W positions before the chunk
// (results dropped), then answers for the chunk as one pass over the whole
// input would, the window-full removals and the match limit included.
TEST(BytePatriciaMatchFinder, StartingMidwayAfterWPositionsAgreesWithReference) {
  const std::uint32_t windowSize = 4080;
  for (const InputKind kind : {InputKind::Text, InputKind::ZeroRecords, InputKind::NearRepeats}) {
    const std::vector<std::uint8_t> data = MakeInput(kind, 90000, 41);
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    for (const std::uint32_t chunkStart : {windowSize + 1, 70001u, size - 300}) {
      MemoryInStream source(data);
      SlidingWindow window(source, size, kMaxMatchLength, windowSize);
      const std::uint32_t prefillStart = chunkStart - windowSize;
      while (window.Position < prefillStart) window.Advance();
      BytePatriciaMatchFinder finder(window);
      for (std::uint32_t position = prefillStart; position < size; ++position) {
        ReferenceMatch found;
        found.Length = finder.GetMatch(found.Distance);
        finder.Advance();
        window.Advance();
        if (position < chunkStart) continue;
        const ReferenceMatch expected = FindReferenceMatch(data, position, windowSize, kMaxMatchLength);
        ASSERT_TRUE(SameResult(found, expected))
            << "chunk at " << chunkStart << ", position " << position << ": length " << found.Length << " distance "
            << found.Distance << ", expected length " << expected.Length << " distance " << expected.Distance;
      }
    }
  }
}

// The largest window over an input that wraps its ring: every position
// against the bit-branching trie (itself checked against the reference
// above at small windows), and a sample of positions against the exhaustive
// reference.
TEST(BytePatriciaMatchFinder, LargestWindowAgreesOverTheWrap) {
  const std::uint32_t windowSize = WindowOf(1024);
  std::vector<std::uint8_t> data;
  for (const auto& [kind, size] : {std::pair{InputKind::Text, 400000u}, std::pair{InputKind::NearRepeats, 200000u},
                                   std::pair{InputKind::ZeroRecords, 300000u}, std::pair{InputKind::Copies, 200000u},
                                   std::pair{InputKind::Text, 150000u}}) {
    const std::vector<std::uint8_t> part = MakeInput(kind, size, size);
    data.insert(data.end(), part.begin(), part.end());
  }
  ASSERT_GT(data.size(), windowSize + SlidingWindow::kRingExtra);
  Driver<BytePatriciaMatchFinder> byteTrie(data, windowSize);
  Driver<PatriciaMatchFinder> bitTrie(data, windowSize);
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t position = 0; position < size; ++position) {
    const ReferenceMatch found = byteTrie.Step();
    const ReferenceMatch expected = bitTrie.Step();
    ASSERT_TRUE(SameResult(found, expected))
        << "position " << position << ": length " << found.Length << " distance " << found.Distance
        << ", expected length " << expected.Length << " distance " << expected.Distance;
    if (position % 4999 == 1 || position + 3 >= size) {
      const ReferenceMatch reference = FindReferenceMatch(data, position, windowSize, kMaxMatchLength);
      ASSERT_TRUE(SameResult(found, reference)) << "position " << position;
    }
  }
}

}  // namespace

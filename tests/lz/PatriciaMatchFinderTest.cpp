// What only the test-only bit-branching trie promises beside the cases both
// tries share (PatriciaFindersTest): bounded work per position in runs, as
// its counter of visited nodes and compared bytes shows.
#include "lz/PatriciaMatchFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lz/FinderDriver.h"
#include "lz/LzParams.h"
#include "lz/ReferenceMatchFinder.h"

namespace {

// 100000 equal bytes: 252 at distance 0 until the end shortens it, and the
// trie never takes a node, so the work per position is constant.
TEST(PatriciaMatchFinder, LongRunCostsConstantWorkPerPosition) {
  const std::uint32_t size = 100000;
  const std::vector<std::uint8_t> data(size, 0x5A);
  FinderDriver<PatriciaMatchFinder> driver(data, 2288);
  EXPECT_EQ(driver.Step().Length, 1u);
  for (std::uint32_t position = 1; position < size; ++position) {
    const ReferenceMatch found = driver.Step();
    const std::uint32_t expected = std::min(kMaxMatchLength, size - position);
    ASSERT_EQ(found.Length, expected) << position;
    ASSERT_EQ(found.Distance, 0u) << position;
    ASSERT_TRUE(driver.Trie.IsEmpty()) << position;
  }
  EXPECT_LE(driver.Trie.Work, 2 * kMaxMatchLength);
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

  FinderDriver<PatriciaMatchFinder> driver(data, 2288);
  for (std::size_t i = 0; i < runStart + 1; ++i) driver.Step();
  // From the second position of the run until the run no longer fills the
  // look-ahead: first the trie holds the data before the run (insert-run
  // shortcut, removals of the old data), then it empties.
  const std::uint64_t before = driver.Trie.Work;
  const std::uint32_t measured = runLength - kMaxMatchLength - 1;
  bool emptied = false;
  for (std::uint32_t i = 0; i < measured; ++i) {
    const ReferenceMatch found = driver.Step();
    ASSERT_EQ(found.Length, kMaxMatchLength);
    ASSERT_EQ(found.Distance, 0u);
    emptied = emptied || driver.Trie.IsEmpty();
  }
  EXPECT_TRUE(emptied);
  EXPECT_LE(driver.Trie.Work - before, 2ull * measured);
  // And the data around the run is still found exactly.
  ExpectSameAsReference<PatriciaMatchFinder>(data, 2288);
}

}  // namespace

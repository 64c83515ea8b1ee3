// What only the product's trie does: start midway, as a finding worker
// does, and hold the largest window (the cases both tries share are in
// PatriciaFindersTest).
#include "lz/BytePatriciaMatchFinder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "lz/FinderDriver.h"
#include "lz/LzParams.h"
#include "lz/PatriciaMatchFinder.h"
#include "lz/ReferenceMatchFinder.h"
#include "lz/SlidingWindow.h"
#include "streams/MemoryStreams.h"

namespace {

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
  FinderDriver<BytePatriciaMatchFinder> byteTrie(data, windowSize);
  FinderDriver<PatriciaMatchFinder> bitTrie(data, windowSize);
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

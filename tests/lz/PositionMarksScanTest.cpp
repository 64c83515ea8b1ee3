// The one-pass weighing of low-bit candidates and the grouped marks update,
// against plain entry-by-entry references: every kernel this machine runs,
// every candidate count 1..256, runs that cross the end of the ring at every
// place, and the lengths at the edges of the weights.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "lz/LzParams.h"
#include "lz/PositionMarks.h"
#include "lz/PositionMarksScan.h"

namespace {

constexpr std::uint32_t kWindow = 2288;
constexpr std::uint32_t kSize = kWindow + kPositionMarksExtra;  // 2588 entries

std::vector<MarksScanKind> AvailableKinds() {
  std::vector<MarksScanKind> kinds;
  for (MarksScanKind kind : {MarksScanKind::Portable, MarksScanKind::Sse2, MarksScanKind::Avx2})
    if (MarksScanAvailable(kind)) kinds.push_back(kind);
  return kinds;
}

// The marks by absolute position, updated as the format defines it, one
// entry at a time.
struct ReferenceMarks {
  std::map<std::uint32_t, std::uint16_t> Entries;

  void Update(std::uint32_t position, std::uint32_t distance, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) Entries[position + i] = 1;
    if (length <= 1) return;
    Entries[position] = static_cast<std::uint16_t>(length * 256 + 1);
    for (std::uint32_t k = 0; k + 1 < length; ++k) {
      if (position + k < distance + 1) continue;  // a source before the item
      const std::uint32_t source = position + k - distance - 1;
      const std::uint32_t rest = length - k;
      std::uint16_t& mark = Entries[source];
      if ((mark & 0xFF) < rest) mark = static_cast<std::uint16_t>((mark & 0xFF00) | rest);
    }
  }
};

// Tokens in order with literals, short and long matches, overlapping
// sources (distance below length - 1) and matches of the full length.
std::uint32_t FillInOrder(PositionMarks& marks, ReferenceMarks* reference, std::uint32_t end, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uint32_t position = 0;
  while (position < end) {
    std::uint32_t length = 1;
    std::uint32_t distance = 0;
    if (position > 0 && rng() % 3 != 0) {
      const std::uint32_t kind = rng() % 10;
      length = kind == 0 ? kMaxMatchLength : kind < 3 ? 2 + rng() % 250 : 2 + rng() % 12;
      distance = kind == 4 ? rng() % 4 : rng() % std::min(position, kWindow);
    }
    marks.Update(position, distance, length);
    if (reference) reference->Update(position, distance, length);
    position += length;
  }
  return position;
}

std::uint32_t PlainWeight(std::uint16_t mark, std::uint32_t length) {
  if ((mark & 0xFF) >= length) return 0;
  return (mark >> 8) == length ? 6 : 1;
}

TEST(PositionMarksScan, KernelsGiveThePlainBlockSums) {
  std::mt19937 rng(3);
  std::vector<std::uint16_t> entries(kScanMaxCandidates);
  for (int round = 0; round < 200; ++round) {
    // Marks near the lengths tested, so that every weight occurs often.
    for (std::uint16_t& e : entries) {
      const std::uint32_t pick = rng() % 4;
      const std::uint32_t reach = pick == 0 ? rng() % 256 : rng() % 8 + (round % 2 ? 248 : 0);
      const std::uint32_t start = pick == 1 ? rng() % 256 : rng() % 8 + (round % 2 ? 248 : 0);
      e = static_cast<std::uint16_t>(start << 8 | reach);
    }
    for (std::uint32_t length : {2u, 3u, 7u, 251u, 252u}) {
      for (std::uint32_t chunks = 1; chunks <= kScanMaxCandidates / kScanChunk; ++chunks) {
        const std::uint16_t* end = entries.data() + chunks * kScanChunk;
        std::vector<std::uint64_t> expected(2 * chunks);
        std::uint32_t total = 0;
        for (std::uint32_t k = 0; k < chunks * kScanChunk; ++k) {
          expected[k / kScanBlock] += PlainWeight(end[-1 - static_cast<std::ptrdiff_t>(k)], length);
          total += PlainWeight(end[-1 - static_cast<std::ptrdiff_t>(k)], length);
        }
        for (MarksScanKind kind : AvailableKinds()) {
          std::vector<std::uint64_t> blocks(kScanBlockCount, 99);
          EXPECT_EQ(MarksScanFor(kind)(end, chunks, length, blocks.data()), total)
              << static_cast<int>(kind) << " chunks " << chunks << " length " << length;
          for (std::uint32_t b = 0; b < 2 * chunks; ++b)
            ASSERT_EQ(blocks[b], expected[b]) << static_cast<int>(kind) << " chunks " << chunks << " block " << b;
          // Nothing past the blocks of the chunks is written.
          for (std::uint32_t b = 2 * chunks; b < kScanBlockCount; ++b) ASSERT_EQ(blocks[b], 99u);
        }
      }
    }
  }
}

TEST(PositionMarksScan, NoCandidateMarkWeighsNothing) {
  for (std::uint32_t length = 2; length <= kMaxMatchLength; ++length)
    EXPECT_EQ(MarkWeight(kNoCandidateMark, length), 0u);
}

// For every count 1..256 and every target below the total, Find names the
// candidate of a walk over the single weights, and Below adds up the
// weights before any candidate; at positions whose candidates run across the
// end of the ring, with the wrap after each of the first candidates and
// after blocks of every alignment, at one that does not wrap, and at the
// next position to code.
TEST(PositionMarksScan, FindAndBelowEqualTheWalkOverSingleWeights) {
  for (MarksScanKind kind : AvailableKinds()) {
    PositionMarks marks(kWindow, MarksScanFor(kind));
    const std::uint32_t position = FillInOrder(marks, nullptr, 3 * kSize + 500, 11);
    // Candidate 0 of `at` with base 0 is entry (at - 1) mod kSize.
    std::vector<std::uint32_t> places;
    for (std::uint32_t entry : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 254u, 255u, 256u, 1000u})
      places.push_back(position - 1 - (position - 1) % kSize + entry + 1);
    // The next position to code takes the entry of candidate 0 from the
    // last update instead of a division.
    places.push_back(position);
    for (std::uint32_t at : places) {
      if (at > position) at -= kSize;
      for (std::uint32_t length : {2u, 4u, kMaxMatchLength}) {
        std::vector<std::uint32_t> weights(kScanMaxCandidates);
        for (std::uint32_t k = 0; k < kScanMaxCandidates; ++k) weights[k] = PlainWeight(marks.At(at - 1 - k), length);
        for (std::uint32_t count = 1; count <= kScanMaxCandidates; ++count) {
          PositionMarks::Scan scan;
          // Stale sums past the weighed blocks must not mislead the search.
          scan.Blocks.fill(~std::uint64_t{0});
          marks.Weigh(at, 0, count, length, scan);
          std::uint32_t total = 0;
          for (std::uint32_t k = 0; k < count; ++k) {
            ASSERT_EQ(PositionMarks::Below(scan, k), total) << "at " << at << " count " << count << " k " << k;
            ASSERT_EQ(PositionMarks::WeightOf(scan, k), weights[k]);
            total += weights[k];
          }
          ASSERT_EQ(scan.Total, total) << "at " << at << " count " << count << " length " << length;
          std::uint32_t k = 0;
          std::uint32_t sum = 0;
          for (std::uint32_t target = 0; target < total; ++target) {
            while (sum + weights[k] <= target) sum += weights[k++];
            std::uint32_t below = 0;
            std::uint32_t weight = 0;
            ASSERT_EQ(PositionMarks::Find(scan, target, below, weight), k)
                << "kind " << static_cast<int>(kind) << " at " << at << " count " << count << " target " << target;
            ASSERT_EQ(below, sum);
            ASSERT_EQ(weight, weights[k]);
          }
        }
      }
    }
  }
}

// The grouped update leaves every entry that can still be read (the W
// positions before the current one) as the entry-wise definition does,
// across several turns of the ring.
TEST(PositionMarksScan, GroupedUpdateEqualsTheEntryWiseDefinition) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    PositionMarks marks(kWindow);
    ReferenceMarks reference;
    std::mt19937 rng(seed);
    std::uint32_t position = 0;
    std::uint32_t checked = 0;
    while (position < 4 * kSize) {
      std::uint32_t length = 1;
      std::uint32_t distance = 0;
      if (position > 0 && rng() % 3 != 0) {
        const std::uint32_t kind = rng() % 10;
        length = kind == 0 ? kMaxMatchLength : kind < 3 ? 2 + rng() % 250 : 2 + rng() % 12;
        // Short distances overlap the bytes just written.
        distance = kind == 4 ? rng() % 4 : rng() % std::min(position, kWindow);
      }
      marks.Update(position, distance, length);
      reference.Update(position, distance, length);
      position += length;
      if (position - checked > 700) {
        checked = position;
        for (std::uint32_t p = position > kWindow ? position - kWindow : 0; p < position; ++p)
          ASSERT_EQ(marks.At(p), reference.Entries[p]) << "seed " << seed << " position " << p << " after " << position;
      }
    }
  }
}

// A damaged stream may name a source before the item's first byte: only the
// sources from position 0 on are raised.
TEST(PositionMarksScan, SourcesBeforeTheItemAreNotRaised) {
  PositionMarks marks(kWindow);
  ReferenceMarks reference;
  for (std::uint32_t p = 0; p < 3; ++p) {
    marks.Update(p, 0, 1);
    reference.Update(p, 0, 1);
  }
  marks.Update(3, 5, 20);  // sources from -3 on
  reference.Update(3, 5, 20);
  for (std::uint32_t p = 0; p < 23; ++p) EXPECT_EQ(marks.At(p), reference.Entries[p]) << p;
}

}  // namespace

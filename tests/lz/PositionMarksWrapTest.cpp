// The weighted choice of a distance's low bits where its candidates run
// across the start of the marks table: the chosen candidate and its running
// sum must be those of a walk over the single weights, for every target and
// for every place of the wrap within the candidates.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "lz/PositionMarks.h"

namespace {

TEST(PositionMarksWrap, FindCandidateEqualsTheWalkOverSingleWeights) {
  constexpr std::uint32_t kWindow = 2288;
  const std::uint32_t size = kWindow + kPositionMarksExtra;  // 2588 entries
  PositionMarks marks(kWindow);
  std::mt19937 rng(9);
  std::uint32_t position = 0;
  while (position < size + 400) {
    const std::uint32_t length = rng() % 3 == 0 ? 1 : 2 + rng() % 8;
    marks.Update(position, position > 300 ? rng() % 300 : 0, length);
    position += length;
  }
  // Candidate 0 of `at` is the entry (at - 1 - base) mod size: from entry 0
  // on up to entry 60, so that the wrap falls after each of the first
  // candidates and after blocks of every alignment.
  for (std::uint32_t base : {0u, 16u}) {
    for (std::uint32_t at = size + 1 + base; at <= size + 61 + base; ++at) {
      for (std::uint32_t length : {2u, 3u, 5u}) {
        std::vector<std::uint32_t> weights(256);
        for (std::uint32_t k = 0; k < 256; ++k) weights[k] = marks.WeightAt(at, base, k, length);
        const std::uint32_t total = marks.WeightSum(at, base, 256, length);
        ASSERT_EQ(total, std::accumulate(weights.begin(), weights.end(), 0u)) << at << " " << length;
        std::uint32_t k = 0, sum = 0;
        for (std::uint32_t target = 0; target < total; ++target) {
          while (sum + weights[k] <= target) sum += weights[k++];
          std::uint32_t below = 0, weight = 0;
          ASSERT_EQ(marks.FindCandidate(at, base, length, target, below, weight), k)
              << "at " << at << " base " << base << " length " << length << " target " << target;
          ASSERT_EQ(below, sum) << "at " << at << " target " << target;
          ASSERT_EQ(weight, weights[k]) << "at " << at << " target " << target;
        }
      }
    }
  }
}

}  // namespace

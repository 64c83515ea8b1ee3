// Per-position history of earlier matches, shared in kind by the LZ encoder
// and decoder, which update it identically after every token. It weights the
// candidates of a distance's low bits. A circular table of W + 300 u16
// entries indexed by position modulo its size:
//   high byte StartLength: length of the match that began here, else 0
//   low byte  CopyReach:   1 once written, raised to the most bytes any later
//                          match copied starting here
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lz/ScratchArray.h"

inline constexpr std::uint32_t kPositionMarksExtra = 300;

class PositionMarks {
 public:
  // The table is not cleared: an entry is read only for a position before
  // the current one, and every position's entry is written when it is coded.
  explicit PositionMarks(std::uint32_t windowSize)
      : Size(windowSize + kPositionMarksExtra), Marks(Size) {}

  // After the token at `position`: `length` bytes (1 for a literal) copied
  // from `distance` + 1 back. The new bytes are reset first, so that a source
  // overlapping them (distance < length - 1) may raise them again.
  void Update(std::uint32_t position, std::uint32_t distance, std::uint32_t length) {
    const std::uint32_t start = position % Size;
    std::uint32_t index = start;
    for (std::uint32_t i = 0; i < length; ++i) {
      Marks[index] = 1;
      if (++index == Size) index = 0;
    }
    if (length <= 1) return;
    Marks[start] = static_cast<std::uint16_t>(length * 256 + 1);
    // A source before the item's first byte (only in a damaged stream) has no
    // entry: its index is that of a position at least 300 ahead, which is
    // reset when that position is coded, before anything reads it. So the
    // raise starts at the first source at or after position 0.
    const std::uint32_t first = distance >= position ? distance + 1 - position : 0;
    // distance < W < Size, so the source index is start - distance - 1 mod Size.
    index = (start + Size - distance % Size - 1 + first) % Size;
    for (std::uint32_t k = first; k + 1 < length; ++k) {
      const std::uint32_t rest = length - k;
      if ((Marks[index] & 0xFF) < rest) Marks[index] = static_cast<std::uint16_t>((Marks[index] & 0xFF00) | rest);
      if (++index == Size) index = 0;
    }
  }

  // Candidates of the low bits of a distance: for a match of `length` at
  // `position` with units from `base`, candidate k (0 <= k < 256) copies from
  // position - 1 - base - k, candidate 0 being the nearest. Its weight is 0
  // where an earlier match already copied `length` or more bytes from there,
  // 6 where a match of exactly `length` began there, else 1.

  // The sum of the weights of candidates 0 .. count-1 (position > base + count - 1).
  std::uint32_t WeightSum(std::uint32_t position, std::uint32_t base, std::uint32_t count, std::uint32_t length) const {
    if (count == 0) return 0;
    const std::uint32_t first = (position - 1 - base) % Size;  // the entry of candidate 0
    std::uint32_t total = 0;
    if (first + 1 >= count) {
      // No wrap: one run of entries, summed in storage order so that the
      // loop vectorizes.
      const std::uint16_t* marks = Marks.get() + (first + 1 - count);
      return SumOfWeights(marks, count, length);
    }
    for (std::uint32_t i = 0; i <= first; ++i) total += WeightOf(Marks[i], length);
    for (std::uint32_t i = Size - (count - first - 1); i < Size; ++i) total += WeightOf(Marks[i], length);
    return total;
  }

  // Walks the candidates from the nearest, summing their weights, to the
  // first whose running sum exceeds target (< the weight sum of the first
  // `count`). Returns it; `below` gets the sum before it, `weight` its own.
  std::uint32_t FindCandidate(std::uint32_t position, std::uint32_t base, std::uint32_t length, std::uint32_t target,
                              std::uint32_t& below, std::uint32_t& weight) const {
    std::uint32_t index = (position - 1 - base) % Size;
    std::uint32_t sum = 0;
    std::uint32_t k = 0;
    // Blocks of 16 candidates (entries index - 15 .. index) while the running
    // sum stays within the target; the block that passes it is walked one by
    // one below. The target lies below the weight of the first `count`
    // candidates, so no block reaches past them by more than its own width,
    // and every entry it reads belongs to a position already coded.
    while (index >= kBlock) {
      const std::uint32_t block = SumOfWeights(Marks.get() + (index + 1 - kBlock), kBlock, length);
      if (sum + block > target) break;
      sum += block;
      k += kBlock;
      index -= kBlock;
    }
    for (;; ++k) {
      const std::uint32_t w = WeightOf(Marks[index], length);
      if (sum + w > target) {
        below = sum;
        weight = w;
        return k;
      }
      sum += w;
      index = index == 0 ? Size - 1 : index - 1;
    }
  }

  std::uint32_t WeightAt(std::uint32_t position, std::uint32_t base, std::uint32_t k, std::uint32_t length) const {
    return WeightOf(Marks[(position - 1 - base - k) % Size], length);
  }

  std::uint16_t At(std::uint32_t position) const { return Marks[position % Size]; }

 private:
  static constexpr std::uint32_t kBlock = 16;

  // The weights of `count` (at most 256) consecutive entries, in 16-bit
  // lanes: a sum of at most 256 x 6 fits, and eight entries go per SSE2
  // step instead of four (about 20 % faster decoding of text).
  static std::uint32_t SumOfWeights(const std::uint16_t* marks, std::uint32_t count, std::uint32_t length) {
    const std::uint16_t len = static_cast<std::uint16_t>(length);
    std::uint16_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint16_t mark = marks[i];
      const std::uint16_t counted = static_cast<std::uint16_t>((mark & 0xFF) < len ? 1 : 0);
      const std::uint16_t started = static_cast<std::uint16_t>((mark >> 8) == len ? 5 : 0);
      total = static_cast<std::uint16_t>(total + (counted ? 1 + started : 0));
    }
    return total;
  }

  static std::uint32_t WeightOf(std::uint32_t mark, std::uint32_t length) {
    // Branch-free, so that the scan over up to 256 entries vectorizes.
    return static_cast<std::uint32_t>((mark & 0xFF) < length) * (1 + 5 * static_cast<std::uint32_t>((mark >> 8) == length));
  }

  std::uint32_t Size;
  ScratchArray<std::uint16_t, ScratchTag::PositionMarks> Marks;
};

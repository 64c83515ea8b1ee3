// Per-position history of earlier matches, shared in kind by the LZ encoder
// and decoder, which update it identically after every token. It weights the
// candidates of a distance's low bits. A circular table of W + 300 u16
// entries indexed by position modulo its size:
//   high byte StartLength: length of the match that began here, else 0
//   low byte  CopyReach:   1 once written, raised to the most bytes any later
//                          match copied starting here
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lz/PositionMarksScan.h"
#include "lz/ScratchArray.h"

inline constexpr std::uint32_t kPositionMarksExtra = 300;

class PositionMarks {
 public:
  // The table is not cleared: an entry is read only for a position before
  // the current one, and every position's entry is written when it is coded.
  // `scan` is the weighing kernel (tests pick each one); the table comes
  // from `shelf` when there is one.
  explicit PositionMarks(std::uint32_t windowSize, MarksScanFunction scan = BestMarksScan(),
                         ScratchShelf* shelf = nullptr)
      : Size(windowSize + kPositionMarksExtra), Marks(Size, shelf), ScanKernel(scan) {}
  // The table from `shelf` (ScratchArray), the best kernel.
  PositionMarks(std::uint32_t windowSize, ScratchShelf* shelf) : PositionMarks(windowSize, BestMarksScan(), shelf) {}
  PositionMarks(const PositionMarks& from)
      : Size(from.Size),
        Marks(from.Marks, from.Size),
        ScanKernel(from.ScanKernel),
        NextPosition(from.NextPosition),
        NextIndex(from.NextIndex) {}
  PositionMarks& operator=(const PositionMarks&) = delete;

  // The bytes of the table.
  std::size_t TableBytes() const { return std::size_t{Size} * sizeof(std::uint16_t); }

  // After the token at `position`: `length` bytes (1 for a literal) copied
  // from `distance` + 1 back. The new bytes are reset first, so that a source
  // overlapping them (distance < length - 1) may raise them again.
  void Update(std::uint32_t position, std::uint32_t distance, std::uint32_t length) {
    // Tokens come in order, so the index of the next position is known
    // without a division (2026-12-25: with the straight runs below, a third
    // of the decoder's instructions on text went to this update before).
    const std::uint32_t start = position == NextPosition ? NextIndex : position % Size;
    std::uint16_t* const marks = Marks.get();
    const std::uint32_t size = Size;
    if (start + Cover(length) <= size) {
      // Whole groups of 8, vectorized, at least two (a loop's exit
      // mispredicted on short tokens): the entries up to 15 past the token
      // stand for positions more than W back, which nothing reads before
      // they are coded and reset themselves.
      ResetGroup(marks + start);
      ResetGroup(marks + start + kGroup);
      for (std::uint32_t i = 2 * kGroup; i < length; i += kGroup) ResetGroup(marks + start + i);
    } else {
      std::uint32_t index = start;
      for (std::uint32_t i = 0; i < length; ++i) {
        marks[index] = 1;
        if (++index == size) index = 0;
      }
    }
    NextPosition = position + length;
    NextIndex = start + length < size ? start + length : (start + length) % size;
    if (length <= 1) return;
    marks[start] = static_cast<std::uint16_t>(length * 256 + 1);
    // A source before the item's first byte (only in a damaged stream) has no
    // entry: its index is that of a position at least 300 ahead, which is
    // reset when that position is coded, before anything reads it. So the
    // raise starts at the first source at or after position 0.
    const std::uint32_t first = distance >= position ? distance + 1 - position : 0;
    if (first + 1 >= length) return;
    // distance < W < Size, so the source index is start - distance - 1 mod
    // Size (the remainder is only a guard: a division per token took the
    // divider from the decoder).
    const std::uint32_t back = distance < size ? distance : distance % size;
    std::uint32_t index = start >= back + 1 ? start - back - 1 : start + size - back - 1;
    index = index + first < size ? index + first : index + first - size;
    // Every source entry is visited once, so the raises may go in any order.
    const std::uint32_t count = length - 1 - first;
    if (index + Cover(count) <= size) {
      // Whole groups of 8, at least two. The SSE2 groups reach up to 15
      // entries past the last source, where the rest is 1 or less: that
      // raises only an entry with CopyReach 0, which no written entry has,
      // and an unwritten one is never read for a candidate before it is
      // written. The portable groups stop at the last source.
      std::uint16_t* const source = marks + index;
      const auto top = static_cast<std::int32_t>(length - first);  // the rest at the first source
      RaiseGroup(source, top);
      RaiseGroup(source + kGroup, top - static_cast<std::int32_t>(kGroup));
      for (std::uint32_t i = 2 * kGroup; i < count; i += kGroup)
        RaiseGroup(source + i, top - static_cast<std::int32_t>(i));
      return;
    }
    for (std::uint32_t k = first; k + 1 < length; ++k) {
      const std::uint32_t rest = length - k;
      if ((marks[index] & 0xFF) < rest) marks[index] = static_cast<std::uint16_t>((marks[index] & 0xFF00) | rest);
      if (++index == size) index = 0;
    }
  }

  // Candidates of the low bits of a distance: for a match of `length` at
  // `position` with units from `base`, candidate k (0 <= k < 256) copies from
  // position - 1 - base - k, candidate 0 being the nearest. Its weight is 0
  // where an earlier match already copied `length` or more bytes from there,
  // 6 where a match of exactly `length` began there, else 1.

  // One pass over the marks of candidates 0 .. count-1 (count 1..256,
  // position > base + count - 1): their total weight and the sums of their
  // blocks of 8, for Find and Below. Usually the run of entries is read in
  // place; where it crosses the end of the ring or is not a whole number of
  // chunks (near the start of an item), it is gathered into the scan first.
  struct Scan {
    const std::uint16_t* End;  // candidate k is End[-1 - k]
    std::uint32_t Length;
    std::uint32_t Total;
    alignas(32) std::array<std::uint64_t, kScanBlockCount> Blocks;
    alignas(32) std::array<std::uint16_t, kScanMaxCandidates> Gathered;
  };

  void Weigh(std::uint32_t position, std::uint32_t base, std::uint32_t count, std::uint32_t length, Scan& scan) const {
    // The entry of candidate 0; at the next position to code, without a
    // division (base < W < Size).
    std::uint32_t first = 0;
    if (position == NextPosition && base < Size) {
      first = NextIndex + (Size - 1 - base);
      if (first >= Size) first -= Size;
    } else {
      first = (position - 1 - base) % Size;
    }
    const std::uint32_t chunks = (count + kScanChunk - 1) / kScanChunk;
    scan.Length = length;
    if (count % kScanChunk == 0 && first + 1 >= count) {
      scan.End = Marks.get() + first + 1;
    } else {
      std::uint16_t* end = scan.Gathered.data() + chunks * kScanChunk;
      std::uint32_t index = first;
      for (std::uint32_t k = 0; k < count; ++k) {
        end[-1 - static_cast<std::ptrdiff_t>(k)] = Marks[index];
        index = index == 0 ? Size - 1 : index - 1;
      }
      for (std::uint32_t k = count; k < chunks * kScanChunk; ++k)
        end[-1 - static_cast<std::ptrdiff_t>(k)] = kNoCandidateMark;
      scan.End = end;
    }
    scan.Total = ScanKernel(scan.End, chunks, length, scan.Blocks.data());
    // Find reads every block: the ones not weighed count as empty.
    std::fill(scan.Blocks.begin() + 2 * chunks, scan.Blocks.end(), 0);
  }

  // The candidate whose share of a weighed scan holds target (< Total): the
  // first whose running sum from candidate 0 exceeds it. `below` gets the
  // sum before it, `weight` its own.
  static std::uint32_t Find(const Scan& scan, std::uint32_t target, std::uint32_t& below, std::uint32_t& weight) {
    // Three levels without a branch, each counting its parts that end at or
    // below the target: groups of four blocks, the blocks of that group, the
    // candidates of that block. The parts are never negative, so they are
    // counted up to the one that holds the target; a part of weight 0 ends
    // where the one before it does and is passed over. 2026-12-26: the
    // search by steps had mispredicted about three times a distance.
    std::uint32_t sum = 0;
    std::uint32_t end = 0;
    std::uint32_t group = 0;
    for (std::uint32_t g = 0; g < kScanBlockCount / 4; ++g) {
      const auto part = static_cast<std::uint32_t>(scan.Blocks[4 * g] + scan.Blocks[4 * g + 1] +
                                                   scan.Blocks[4 * g + 2] + scan.Blocks[4 * g + 3]);
      end += part;
      const std::uint32_t whole = end <= target ? 1 : 0;
      group += whole;
      sum += part & (0u - whole);
    }
    std::uint32_t block = 4 * group;
    end = sum;
    for (std::uint32_t b = 0; b < 4; ++b) {
      const auto part = static_cast<std::uint32_t>(scan.Blocks[4 * group + b]);
      end += part;
      const std::uint32_t whole = end <= target ? 1 : 0;
      block += whole;
      sum += part & (0u - whole);
    }
    // Candidate 8 x block + i is entries[-1 - i].
    const std::uint16_t* entries = scan.End - kScanBlock * block;
    std::uint32_t whole = 0;   // candidates of the block that end at or below the target
    std::uint32_t before = 0;  // their weight
#if defined(__SSE2__)
    // Lane i holds candidate 8 x block + 7 - i, so the sum of lanes i..7 is
    // where that candidate ends; the weights and ends fit 16 bits (at most
    // 48 in a block, target below 1536). 2026-12-26: the loop over the
    // eight candidates had taken a tenth of the decoder's instructions.
    const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries - kScanBlock));
    const __m128i length = _mm_set1_epi16(static_cast<short>(scan.Length));
    const __m128i counted = _mm_cmpgt_epi16(length, _mm_and_si128(marks, _mm_set1_epi16(0xFF)));
    const __m128i started = _mm_cmpeq_epi16(_mm_srli_epi16(marks, 8), length);
    __m128i ends = _mm_and_si128(counted, _mm_add_epi16(_mm_and_si128(started, _mm_set1_epi16(5)), _mm_set1_epi16(1)));
    ends = _mm_add_epi16(ends, _mm_srli_si128(ends, 2));
    ends = _mm_add_epi16(ends, _mm_srli_si128(ends, 4));
    ends = _mm_add_epi16(ends, _mm_srli_si128(ends, 8));
    const __m128i above = _mm_cmpgt_epi16(ends, _mm_set1_epi16(static_cast<short>(target - sum)));
    whole = kScanBlock - static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(above)))) / 2;
    // The ends grow with the candidate: the largest one not above the
    // target is the weight before the candidate that holds it.
    __m128i kept = _mm_andnot_si128(above, ends);
    kept = _mm_max_epi16(kept, _mm_srli_si128(kept, 8));
    kept = _mm_max_epi16(kept, _mm_srli_si128(kept, 4));
    kept = _mm_max_epi16(kept, _mm_srli_si128(kept, 2));
    before = static_cast<std::uint32_t>(_mm_cvtsi128_si32(kept)) & 0xFFFF;
#else
    end = sum;
    for (std::uint32_t i = 0; i < kScanBlock; ++i) {
      const std::uint32_t w = MarkWeight(entries[-1 - static_cast<std::ptrdiff_t>(i)], scan.Length);
      end += w;
      const std::uint32_t in = end <= target ? 1 : 0;
      whole += in;
      before += w & (0u - in);
    }
#endif
    const std::uint32_t k = kScanBlock * block + whole;
    sum += before;
    weight = MarkWeight(entries[-1 - static_cast<std::ptrdiff_t>(whole)], scan.Length);
    below = sum;
    return k;
  }

  // The weight of candidates 0 .. k-1 of a weighed scan (k below its count).
  static std::uint32_t Below(const Scan& scan, std::uint32_t k) {
    std::uint32_t sum = 0;
    for (std::uint32_t block = 0; block < k / kScanBlock; ++block)
      sum += static_cast<std::uint32_t>(scan.Blocks[block]);
    for (std::uint32_t i = k & ~(kScanBlock - 1); i < k; ++i)
      sum += MarkWeight(scan.End[-1 - static_cast<std::ptrdiff_t>(i)], scan.Length);
    return sum;
  }

  static std::uint32_t WeightOf(const Scan& scan, std::uint32_t k) {
    return MarkWeight(scan.End[-1 - static_cast<std::ptrdiff_t>(k)], scan.Length);
  }

  // The sum of the weights of candidates 0 .. count-1 (position > base + count - 1).
  std::uint32_t WeightSum(std::uint32_t position, std::uint32_t base, std::uint32_t count, std::uint32_t length) const {
    if (count == 0) return 0;
    Scan scan;
    Weigh(position, base, count, length, scan);
    return scan.Total;
  }

  // Find over every candidate that position allows (at most 256); target
  // lies below their weight sum.
  std::uint32_t FindCandidate(std::uint32_t position, std::uint32_t base, std::uint32_t length, std::uint32_t target,
                              std::uint32_t& below, std::uint32_t& weight) const {
    Scan scan;
    Weigh(position, base, std::min(position - base, kScanMaxCandidates), length, scan);
    return Find(scan, target, below, weight);
  }

  std::uint32_t WeightAt(std::uint32_t position, std::uint32_t base, std::uint32_t k, std::uint32_t length) const {
    return MarkWeight(Marks[(position - 1 - base - k) % Size], length);
  }

  std::uint16_t At(std::uint32_t position) const { return Marks[position % Size]; }

 private:
  // The updates write whole groups of entries (2026-12-25: on text the
  // update took 210 M instructions of 1.88 G in entry-wise loops).
  static constexpr std::uint32_t kGroup = 8;
  static std::uint32_t RoundUp(std::uint32_t n) { return (n + kGroup - 1) & ~(kGroup - 1); }
  // The entries the group loops of n write: whole groups, at least two.
  static std::uint32_t Cover(std::uint32_t n) { return n <= 2 * kGroup ? 2 * kGroup : RoundUp(n); }

  // Eight entries become 1 (StartLength 0, CopyReach 1).
  static void ResetGroup(std::uint16_t* entries) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries), _mm_set1_epi16(1));
#else
    for (std::uint32_t j = 0; j < kGroup; ++j) entries[j] = 1;
#endif
  }

  // Raises the CopyReach of eight entries to rest, rest - 1, ..., rest - 7
  // where it is lower; a rest of 0 or less raises nothing.
  static void RaiseGroup(std::uint16_t* entries, std::int32_t rest) {
#if defined(__SSE2__)
    // SSE2 is part of every x86-64 CPU. The values fit signed 16 bits.
    const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
    const __m128i rests =
        _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(rest)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    const __m128i raise = _mm_cmpgt_epi16(rests, _mm_and_si128(marks, _mm_set1_epi16(0xFF)));
    const __m128i raised = _mm_or_si128(_mm_and_si128(marks, _mm_set1_epi16(static_cast<short>(0xFF00))), rests);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries),
                     _mm_or_si128(_mm_and_si128(raise, raised), _mm_andnot_si128(raise, marks)));
#else
    // A real source has a rest of 2 or more; stopping below it leaves the
    // entries past the last source unread.
    for (std::uint32_t j = 0; j < kGroup && rest - static_cast<std::int32_t>(j) >= 2; ++j) {
      const std::int32_t r = rest - static_cast<std::int32_t>(j);
      const std::uint32_t mark = entries[j];
      if (static_cast<std::int32_t>(mark & 0xFF) < r)
        entries[j] = static_cast<std::uint16_t>((mark & 0xFF00) | static_cast<std::uint32_t>(r));
    }
#endif
  }

  std::uint32_t Size;
  ScratchArray<std::uint16_t> Marks;
  MarksScanFunction ScanKernel;
  // The position after the last update and its index, so that the next
  // token's index needs no division.
  std::uint32_t NextPosition = 0;
  std::uint32_t NextIndex = 0;
};

// The weighted scan over the position marks of a distance's low-bit
// candidates, done once per new distance on both LZ sides. One pass weighs
// up to 256 candidates and keeps the sum of every block of 8, so that the
// decoder's search for its target and the encoder's sum below its candidate
// walk block sums and then at most 8 single weights, without a second pass.
//
// Weight of a mark for a match of `length` (2..kMaxMatchLength), comparing
// 8-bit values: 0 if CopyReach (low byte) >= length; else 6 if StartLength
// (high byte) == length; else 1.
//
// The scan reads a run of entries ending at `end`: candidate k is end[-1-k],
// candidate 0 (the nearest) at end[-1]. The run holds a whole number of
// chunks of 16 entries; a shorter run of candidates is padded with
// kNoCandidateMark, whose weight is always 0.
//
// Three kernels give identical sums: a portable one, and SSE2 and AVX2 ones
// on x86 chosen at run time from what the CPU supports, so that a build for
// the baseline x86-64 or i686 still runs on a CPU without them.
//
// 2026-12-25, 15 shared cores (bench_marksscan, medians of 7): 256
// candidates in 199 ns portable, 32 ns SSE2, 20 ns AVX2; 16 candidates in
// 22, 3.7 and 4.4 ns. With the one pass, the decoder's low-bits step on text
// fell from 1742 to about 640 instructions per new distance (callgrind).
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::uint32_t kScanMaxCandidates = 256;
inline constexpr std::uint32_t kScanBlock = 8;   // candidates per block sum
inline constexpr std::uint32_t kScanChunk = 16;  // entries per kernel step
inline constexpr std::uint32_t kScanBlockCount = kScanMaxCandidates / kScanBlock;

// CopyReach 255 is at least every length a match can have: weight 0.
inline constexpr std::uint16_t kNoCandidateMark = 0x00FF;

inline std::uint32_t MarkWeight(std::uint32_t mark, std::uint32_t length) {
  return static_cast<std::uint32_t>((mark & 0xFF) < length) *
         (1 + 5 * static_cast<std::uint32_t>((mark >> 8) == length));
}

// Weighs the chunks x 16 entries before `end` (chunks 1..16) for `length`:
// blocks[b] = the weight of candidates 8b .. 8b+7, for b < 2 x chunks.
// Returns the sum of all of them.
using MarksScanFunction = std::uint32_t (*)(const std::uint16_t* end, std::uint32_t chunks, std::uint32_t length,
                                            std::uint64_t* blocks);

enum class MarksScanKind { Portable, Sse2, Avx2 };

// Whether this build has the kernel and this CPU can run it.
bool MarksScanAvailable(MarksScanKind kind);
// The kernel of a kind; MarksScanAvailable(kind) must hold.
MarksScanFunction MarksScanFor(MarksScanKind kind);
// The fastest kernel this CPU runs, found once per process.
MarksScanFunction BestMarksScan();

// The coding walks over an implicit binary sum tree of counts, shared by
// FrequencyTree and GrowingFrequencyTree. counts has 2n entries: entry 0 is
// always 0 (the root has no sibling), entries 1..n-1 are internal nodes (node
// i is the sum of nodes 2i and 2i+1, node 1 the total), entries n..2n-1 are
// the leaves, symbol s at n + s. The cumulative order of the symbols is the
// left-to-right order of the leaves: for n that is not a power of two the
// deeper leaves, symbols m-n..n-1 (m the next power of two), come first.
#pragma once

#include <cstdint>

#include "entropy/ArithmeticEncoder.h"
#include "entropy/DecoderRegisters.h"

namespace frequency_tree {

inline void RecomputeInternal(std::uint16_t* counts, std::uint32_t n) {
  for (std::uint32_t i = n - 1; i >= 1; --i) counts[i] = static_cast<std::uint16_t>(counts[2 * i] + counts[2 * i + 1]);
}

// Halves every leaf rounding up, so a count of 1 stays 1 and 0 stays 0.
inline void Rescale(std::uint16_t* counts, std::uint32_t n) {
  for (std::uint32_t i = n; i < 2 * n; ++i) counts[i] = static_cast<std::uint16_t>((counts[i] + 1) >> 1);
  RecomputeInternal(counts, n);
}

// Codes symbol s and counts it. Returns the new total.
inline std::uint32_t EncodeSymbol(ArithmeticEncoder& coder, std::uint16_t* counts, std::uint32_t n, std::uint32_t s) {
  const std::uint32_t total = counts[1];
  const std::uint32_t count = counts[n + s];
  std::uint32_t cumLow = 0;
  // Walking up, every right child adds its left sibling; the root is node 1,
  // odd, and adds counts[0] = 0.
  for (std::uint32_t node = n + s; node != 0; node >>= 1) {
    if (node & 1) cumLow += counts[node - 1];
    ++counts[node];
  }
  coder.Encode(cumLow, cumLow + count, total);
  return counts[1];
}

// Decodes a symbol and counts it, in one downward walk. Returns the symbol;
// the new total is counts[1].
inline std::uint32_t DecodeSymbol(DecoderRegisters& coder, std::uint16_t* counts, std::uint32_t n) {
  const std::uint32_t total = counts[1];
  ++counts[1];
  const std::uint32_t target = coder.GetTarget(total);
  std::uint32_t rest = target;
  std::uint32_t node = 1;
  // Branch-free: which child holds the target is as good as random, and a
  // mispredicted branch per level cost more than the walk itself.
  while (node < n) {
    node <<= 1;
    const std::uint32_t left = counts[node];
    const std::uint32_t right = rest >= left ? 1 : 0;
    rest -= left & (0u - right);
    node += right;
    ++counts[node];
  }
  const std::uint32_t cumLow = target - rest;
  coder.Decode(cumLow, cumLow + counts[node] - 1u, total);
  return node - n;
}

}  // namespace frequency_tree

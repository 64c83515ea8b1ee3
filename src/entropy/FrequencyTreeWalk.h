// The coding walks over an implicit binary sum tree of counts, shared by
// FrequencyTree and GrowingFrequencyTree. counts has 2n entries: entry 0 is
// always 0 (the root has no sibling), entries 1..n-1 are internal nodes (node
// i is the sum of nodes 2i and 2i+1, node 1 the total), entries n..2n-1 are
// the leaves, symbol s at n + s. The cumulative order of the symbols is the
// left-to-right order of the leaves: for n that is not a power of two the
// deeper leaves, symbols m-n..n-1 (m the next power of two), come first.
#pragma once

#include <bit>
#include <cstdint>

#include "entropy/ArithmeticEncoder.h"
#include "entropy/BranchFree.h"
#include "entropy/DecoderRegisters.h"
#include "entropy/TotalReciprocals.h"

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

// Decoding, in one downward walk that also counts the symbol, two ways that
// give the same symbol and interval. A tree of a fixed small alphabet (the
// length, repeat and literal trees, at most four levels) never divides: at
// each node it compares the coder's offset with the bound of the split
// between the two children (DecoderRegisters.h), where the target would
// have been compared with the left child's count, and keeps the bounds of
// the subtree it is in. A tree whose size is known only at run time (the
// class and unit models, up to seven levels) divides once for the target and
// walks by counts, whose step is shorter than a multiplication, and narrows
// by the reciprocal of its total.

struct TreeWalk {
  std::uint32_t Node;       // the current node, 1 at the root
  std::uint32_t Below;      // the counts of the leaves left of its subtree
  std::uint32_t LowBound;   // the bound of Below
  std::uint32_t HighBound;  // the bound of Below + the subtree's count
};

// One level down, counting the child it enters. A child of count 0 is never
// entered: its split bound equals the bound on its far side.
inline void Descend(std::uint16_t* counts, const DecoderRegisters::ScaledTotal& scale, std::uint32_t offset,
                    TreeWalk& walk) {
  const std::uint32_t left = walk.Node << 1;
  const std::uint32_t count = counts[left];
  const std::uint32_t bound = scale.Bound(walk.Below + count);
  const std::uint32_t right = offset >= bound ? 1 : 0;
  walk.Below += count & (0u - right);
  walk.LowBound = Pick(right, bound, walk.LowBound);
  walk.HighBound = Pick(right, walk.HighBound, bound);
  walk.Node = left + right;
  ++counts[walk.Node];
}

// Decodes a symbol of a fixed alphabet of N: every leaf lies at least
// floor(log2 N) levels down, the deeper ones one level more. Returns the
// symbol; the new total is counts[1].
template <std::uint32_t N>
inline std::uint32_t DecodeSymbol(DecoderRegisters& coder, std::uint16_t* counts) {
  constexpr std::uint32_t kShallowDepth = std::bit_width(N) - 1;
  const DecoderRegisters::ScaledTotal scale = coder.Scale(counts[1]);
  ++counts[1];
  const std::uint32_t offset = coder.Offset();
  TreeWalk walk{1, 0, 0, coder.GetRange()};
  for (std::uint32_t level = 0; level < kShallowDepth; ++level) Descend(counts, scale, offset, walk);
  if constexpr (!std::has_single_bit(N)) {
    if (walk.Node < N) Descend(counts, scale, offset, walk);
  }
  coder.Narrow(walk.LowBound, walk.HighBound);
  return walk.Node - N;
}

// Four symbols (the last two bits of every literal): the three split bounds
// at once, from counts that do not wait for the coder, then two compares.
template <>
inline std::uint32_t DecodeSymbol<4>(DecoderRegisters& coder, std::uint16_t* counts) {
  const std::uint32_t total = counts[1];
  const std::uint64_t reciprocal = kTotalReciprocals[total];
  const std::uint32_t shift = ReciprocalShift(total);
  const std::uint32_t range = coder.GetRange();
  const auto bound = [&](std::uint32_t cum) {
    return static_cast<std::uint32_t>(((cum * reciprocal) * range) >> shift);
  };
  const std::uint32_t half = counts[2];
  const std::uint32_t first = bound(counts[4]);
  const std::uint32_t middle = bound(half);
  const std::uint32_t third = bound(half + counts[6]);
  const std::uint32_t offset = coder.Offset();
  const std::uint32_t right = offset >= middle ? 1 : 0;
  const std::uint32_t inner = Pick(right, third, first);
  const std::uint32_t second = offset >= inner ? 1 : 0;
  const std::uint32_t symbol = 2 * right + second;
  ++counts[1];
  ++counts[2 + right];
  ++counts[4 + symbol];
  coder.Narrow(Pick(second, inner, middle & (0u - right)), Pick(second, Pick(right, range, middle), inner));
  return symbol;
}

// Decodes a symbol of an n-leaf tree by its target. Returns the symbol; the
// new total is counts[1].
inline std::uint32_t DecodeSymbol(DecoderRegisters& coder, std::uint16_t* counts, std::uint32_t n) {
  const std::uint32_t total = counts[1];
  ++counts[1];
  const std::uint32_t target = coder.GetTarget(total);
  std::uint32_t rest = target;
  std::uint32_t node = 1;
  // floor(log2 n) levels for every leaf, then one more for the deeper ones,
  // masked rather than tested: the test mispredicted at every other walk.
  // Where there is no deeper level, the walk reads counts[0] = 0 and counts
  // nothing.
  const auto depth = static_cast<std::uint32_t>(std::bit_width(n)) - 1;
  for (std::uint32_t level = 0; level < depth; ++level) {
    node <<= 1;
    const std::uint32_t left = counts[node];
    const std::uint32_t right = rest >= left ? 1 : 0;
    rest -= left & (0u - right);
    node += right;
    ++counts[node];
  }
  const std::uint32_t deeper = node < n ? 1 : 0;
  const std::uint32_t child = (node << 1) & (0u - deeper);
  const std::uint32_t left = counts[child];
  const std::uint32_t right = (rest >= left ? 1u : 0u) & deeper;
  rest -= left & (0u - right);
  node = Pick(deeper, child + right, node);
  counts[node] = static_cast<std::uint16_t>(counts[node] + deeper);
  const std::uint32_t cumLow = target - rest;
  coder.Decode(cumLow, cumLow + counts[node] - 1u, total);
  return node - n;
}

}  // namespace frequency_tree

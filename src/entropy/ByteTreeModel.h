// Adaptive model of an 8-bit value: a binary tree over its bits, most
// significant first, with one model per node numbered like a heap (node 1 the
// root, children 2k for a 0 and 2k+1 for a 1). Nodes 1..15 code the first
// four bits with ContextBitModels, nodes 16..63 the next two with BitModels,
// and nodes 64..127 the last two bits as one symbol of a FrequencyTree(4).
#pragma once

#include <array>
#include <cstdint>

#include "entropy/BitModel.h"
#include "entropy/BranchFree.h"
#include "entropy/ContextBitModel.h"
#include "entropy/FrequencyTree.h"

class ByteTreeModel {
 public:
  void Encode(ArithmeticEncoder& coder, std::uint32_t value) {
    std::uint32_t node = 1;
    for (std::uint32_t mask = 0x80; mask > 0x02; mask >>= 1) {
      const std::uint32_t bit = (value & mask) != 0 ? 1 : 0;
      if (node < 16)
        ContextNodes[node - 1].Encode(coder, bit);
      else
        BitNodes[node - 16].Encode(coder, bit);
      node = 2 * node + bit;
    }
    TreeNodes[node - 64].Encode(coder, value & 3);
  }

  // Each level reads the probabilities of both children before its own
  // decision, so that the next decision does not wait for its model's
  // loads (the literal models of an LZ coder are far larger than the first
  // cache); the decision then picks one. 2026-12-26: a literal's eight
  // decisions had each waited for one or two loads after the bit before.
  std::uint32_t Decode(DecoderRegisters& coder) {
    std::uint32_t node = 1;
    std::uint32_t probability = ContextNodes[0].Current().Probability;
    for (int level = 0; level < 3; ++level) {  // nodes 1..7, whose children are context nodes
      const std::uint32_t left = ContextNodes[2 * node - 1].Current().Probability;
      const std::uint32_t right = ContextNodes[2 * node].Current().Probability;
      const std::uint32_t bit = ContextNodes[node - 1].DecodeWith(coder, probability);
      node = 2 * node + bit;
      probability = Pick(bit, right, left);
    }
    // nodes 8..15, whose children are bit nodes 16..31
    std::uint32_t left = BitNodes[2 * node - 16].Probability;
    std::uint32_t right = BitNodes[2 * node + 1 - 16].Probability;
    std::uint32_t bit = ContextNodes[node - 1].DecodeWith(coder, probability);
    node = 2 * node + bit;
    probability = Pick(bit, right, left);
    // nodes 16..31, whose children are bit nodes 32..63
    left = BitNodes[2 * node - 16].Probability;
    right = BitNodes[2 * node + 1 - 16].Probability;
    bit = BitNodes[node - 16].DecodeWith(coder, probability);
    node = 2 * node + bit;
    probability = Pick(bit, right, left);
    // nodes 32..63, whose children are the trees
    node = 2 * node + BitNodes[node - 16].DecodeWith(coder, probability);
    // node is 64 + the six upper bits
    return ((node - 64) << 2) + TreeNodes[node - 64].Decode(coder);
  }

  std::array<ContextBitModel, 15> ContextNodes{};  // nodes 1..15
  std::array<BitModel, 48> BitNodes{};             // nodes 16..63
  std::array<FrequencyTree<4>, 64> TreeNodes{};    // nodes 64..127
};

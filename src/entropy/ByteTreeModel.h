// Adaptive model of an 8-bit value: a binary tree over its bits, most
// significant first, with one model per node numbered like a heap (node 1 the
// root, children 2k for a 0 and 2k+1 for a 1). Nodes 1..15 code the first
// four bits with ContextBitModels, nodes 16..63 the next two with BitModels,
// and nodes 64..127 the last two bits as one symbol of a FrequencyTree(4).
#pragma once

#include <array>
#include <cstdint>

#include "entropy/BitModel.h"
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

  std::uint32_t Decode(DecoderRegisters& coder) {
    std::uint32_t node = 1;
    for (int i = 0; i < 4; ++i) node = 2 * node + ContextNodes[node - 1].Decode(coder);
    for (int i = 0; i < 2; ++i) node = 2 * node + BitNodes[node - 16].Decode(coder);
    // node is 64 + the six upper bits
    return ((node - 64) << 2) + TreeNodes[node - 64].Decode(coder);
  }

  std::array<ContextBitModel, 15> ContextNodes{};  // nodes 1..15
  std::array<BitModel, 48> BitNodes{};             // nodes 16..63
  std::array<FrequencyTree<4>, 64> TreeNodes{};    // nodes 64..127
};

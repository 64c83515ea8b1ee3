// A FrequencyTree over n symbols of which only the first ActiveCount can
// occur. Each coding call names the active count it needs (never less than
// the last one); newly active symbols enter with count 1 beside what the old
// ones have learned, and the rescale limit follows 12 x ActiveCount.
#pragma once

#include <cstdint>
#include <vector>

#include "entropy/FrequencyTree.h"

class GrowingFrequencyTree {
 public:
  explicit GrowingFrequencyTree(std::uint32_t n) : Counts(2 * static_cast<std::size_t>(n), 0), SymbolCount(n) {}

  void Encode(ArithmeticEncoder& coder, std::uint32_t symbol) { Encode(coder, symbol, SymbolCount); }
  void Encode(ArithmeticEncoder& coder, std::uint32_t symbol, std::uint32_t activeCount) {
    Activate(activeCount);
    if (frequency_tree::EncodeSymbol(coder, Counts.data(), SymbolCount, symbol) >= RescaleLimit)
      frequency_tree::Rescale(Counts.data(), SymbolCount);
  }

  std::uint32_t Decode(DecoderRegisters& coder) { return Decode(coder, SymbolCount); }
  std::uint32_t Decode(DecoderRegisters& coder, std::uint32_t activeCount) {
    Activate(activeCount);
    const std::uint32_t symbol = frequency_tree::DecodeSymbol(coder, Counts.data(), SymbolCount);
    if (Counts[1] >= RescaleLimit) frequency_tree::Rescale(Counts.data(), SymbolCount);
    return symbol;
  }

  std::vector<std::uint16_t> Counts;
  std::uint16_t RescaleLimit = 0;
  std::uint32_t SymbolCount;
  std::uint32_t ActiveCount = 0;

 private:
  void Activate(std::uint32_t activeCount) {
    if (activeCount == ActiveCount) return;
    // An inactive leaf is 0, so each new one adds 1 to the nodes above it;
    // the sums come out as a full recomputation would make them, at a few
    // nodes per symbol instead of the whole tree per call.
    for (std::uint32_t s = ActiveCount; s < activeCount; ++s)
      for (std::uint32_t node = SymbolCount + s; node != 0; node >>= 1) ++Counts[node];
    ActiveCount = activeCount;
    RescaleLimit = static_cast<std::uint16_t>(kFrequencyLimitFactor * activeCount);
  }
};

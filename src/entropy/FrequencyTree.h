// Adaptive model of one symbol out of a fixed alphabet of N symbols: counts
// in an implicit binary sum tree (see FrequencyTreeWalk.h), all starting at
// 1, halved as soon as the total reaches limitFactor x N.
#pragma once

#include <array>
#include <cstdint>

#include "entropy/FrequencyTreeWalk.h"

inline constexpr std::uint32_t kFrequencyLimitFactor = 12;

template <std::uint32_t N>
class FrequencyTree {
  static_assert(N >= 1 && N <= 16384);

 public:
  FrequencyTree() : FrequencyTree(kFrequencyLimitFactor) {}
  explicit FrequencyTree(std::uint32_t limitFactor) : RescaleLimit(static_cast<std::uint16_t>(limitFactor * N)) {
    for (std::uint32_t i = N; i < 2 * N; ++i) Counts[i] = 1;
    frequency_tree::RecomputeInternal(Counts.data(), N);
  }

  void Encode(ArithmeticEncoder& coder, std::uint32_t symbol) {
    if (frequency_tree::EncodeSymbol(coder, Counts.data(), N, symbol) >= RescaleLimit)
      frequency_tree::Rescale(Counts.data(), N);
  }

  std::uint32_t Decode(DecoderRegisters& coder) {
    const std::uint32_t symbol = frequency_tree::DecodeSymbol<N>(coder, Counts.data());
    if (Counts[1] >= RescaleLimit) frequency_tree::Rescale(Counts.data(), N);
    return symbol;
  }

  static constexpr std::uint32_t SymbolCount = N;
  std::array<std::uint16_t, 2 * N> Counts{};
  std::uint16_t RescaleLimit;
};

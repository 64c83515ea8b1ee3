// Adaptive model of one binary decision: the probability of a 1 in units of
// 1/8192. It adapts like a frequency count for its first 43 updates (rate
// 8192 / Count for Count = 5, 6, ...) and then like an exponential average
// with the fixed rate 170/8192.
#pragma once

#include <array>
#include <cstdint>

#include "entropy/ArithmeticEncoder.h"
#include "entropy/DecoderRegisters.h"

inline constexpr std::uint32_t kBitModelFinalRate = 170;

// The rate while it is still counting: 8192 / Count for Count up to the
// first that reaches the final rate (8192 / 48 = 170), from a table since a
// young model (most of them in a small item) would otherwise divide at
// every update.
inline constexpr std::uint32_t kBitModelLastCount = kBitModelTotal / kBitModelFinalRate;
inline constexpr std::array<std::uint16_t, kBitModelLastCount + 1> kBitModelRates = [] {
  std::array<std::uint16_t, kBitModelLastCount + 1> rates{};
  for (std::uint32_t count = 1; count <= kBitModelLastCount; ++count)
    rates[count] = static_cast<std::uint16_t>(kBitModelTotal / count);
  return rates;
}();
static_assert(kBitModelRates[kBitModelLastCount] == kBitModelFinalRate &&
              kBitModelTotal / (kBitModelLastCount - 1) > kBitModelFinalRate);

class BitModel {
 public:
  void Encode(ArithmeticEncoder& coder, std::uint32_t bit) {
    const std::uint32_t p0 = kBitModelTotal - Probability;
    if (bit == 0)
      coder.EncodeShift(0, p0, kBitModelTotalBits);
    else
      coder.EncodeShift(p0, kBitModelTotal, kBitModelTotalBits);
    Update(bit);
  }

  std::uint32_t Decode(DecoderRegisters& coder) { return DecodeWith(coder, Probability); }

  // The same with the Probability that a walk read ahead, before the model
  // it is in was known (ByteTreeModel).
  std::uint32_t DecodeWith(DecoderRegisters& coder, std::uint32_t probability) {
    const std::uint32_t bit = coder.DecodeBit(kBitModelTotal - probability, kBitModelTotalBits);
    Update(bit);
    return bit;
  }

  // The decayed part is rounded to the nearest unit; Probability stays in
  // 1..8191 (24..8168 at the final rate), so neither interval is ever empty.
  void Update(std::uint32_t bit) {
    const std::uint32_t rate = Rate;
    // The rate added with a mask: the compiler made a branch on the bit of
    // the select, which mispredicted on a seventh of all decoded bits.
    Probability =
        (((kBitModelTotal - rate) * Probability + kBitModelTotal / 2) >> kBitModelTotalBits) + (rate & (0u - bit));
    if (rate > kBitModelFinalRate) {
      ++Count;
      Rate = kBitModelRates[Count];
    }
  }

  std::uint16_t Rate = 1638;
  std::uint16_t Count = 5;
  std::uint32_t Probability = kBitModelTotal / 2;
};

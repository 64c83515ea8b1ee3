// The interval of the 15-bit integer arithmetic coder: its constants and the
// narrowing that both sides share. The registers themselves belong to each
// ArithmeticEncoder or ArithmeticDecoder object.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kTopValue = 0x7FFF;      // code values have 15 bits
inline constexpr std::uint32_t kFirstQuarter = 0x2000;  // also the largest total a caller may use
inline constexpr std::uint32_t kHalf = 0x4000;
inline constexpr std::uint32_t kThirdQuarter = 0x6000;
// Bit models code out of a total of 2^13 = kFirstQuarter.
inline constexpr std::uint32_t kBitModelTotalBits = 13;
inline constexpr std::uint32_t kBitModelTotal = 1u << kBitModelTotalBits;

// The bounds of [cumLow, cumHigh) of a total of 2^totalBits inside the
// interval [low, high], both computed from the old low (the quotients are
// shifts); encoder and decoder narrow alike.
struct NarrowedBounds {
  std::uint32_t Low;
  std::uint32_t High;
};

inline NarrowedBounds NarrowShift(std::uint32_t low, std::uint32_t high, std::uint32_t cumLow, std::uint32_t cumHigh,
                                  std::uint32_t totalBits) {
  const std::uint32_t range = high - low + 1;
  return {low + ((range * cumLow) >> totalBits), low + ((range * cumHigh) >> totalBits) - 1};
}

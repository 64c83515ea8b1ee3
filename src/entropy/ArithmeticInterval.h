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
// An empty bit buffer: the sentinel 0xFF in the low byte (encoder).
inline constexpr std::uint16_t kEmptyBitBuffer = 0x00FF;

// The bounds of [cumLow, cumHigh) of total inside the interval [low, high],
// both computed from the old low; encoder and decoder narrow alike.
struct NarrowedBounds {
  std::uint32_t Low;
  std::uint32_t High;
};

inline NarrowedBounds Narrow(std::uint32_t low, std::uint32_t high, std::uint32_t cumLow, std::uint32_t cumHigh,
                             std::uint32_t total) {
  const std::uint32_t range = high - low + 1;
  return {low + range * cumLow / total, low + range * cumHigh / total - 1};
}

// The same for a total of 2^totalBits: the quotients are shifts.
inline NarrowedBounds NarrowShift(std::uint32_t low, std::uint32_t high, std::uint32_t cumLow, std::uint32_t cumHigh,
                                  std::uint32_t totalBits) {
  const std::uint32_t range = high - low + 1;
  return {low + ((range * cumLow) >> totalBits), low + ((range * cumHigh) >> totalBits) - 1};
}

// Division by a model's total without a division instruction. The coder's
// quotients are floor(n / total) with n = cum x range, cum <= total <= 8192
// (kFirstQuarter) and range <= 2^15, so n <= 2^28. For each total d, with
// s = ceil(log2 d) and k = 28 + s, the table holds m = ceil(2^k / d), and
// floor(n x m / 2^k) = floor(n / d) for every n <= 2^28:
//   m x d = 2^k + e with 0 <= e < d <= 2^s. Writing n = q x d + r (r < d),
//   n x m / 2^k = q + (r + n x e / 2^k) / d, and n x e < 2^28 x 2^s = 2^k,
//   so r + n x e / 2^k < r + 1 <= d: the floor is q.
// m <= 2^29 (d > 2^(s-1) gives 2^k / d < 2^29; d = 1 gives 2^28), so m fits
// 32 bits and n x m <= 2^57 fits 64.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "entropy/ArithmeticInterval.h"

inline constexpr std::uint32_t kLargestQuotientBits = 28;  // n <= 2^28

// The shift k of total d (1..kFirstQuarter).
constexpr std::uint32_t ReciprocalShift(std::uint32_t total) {
  return kLargestQuotientBits + static_cast<std::uint32_t>(std::bit_width(total - 1));
}

// kTotalReciprocals[d] = ceil(2^k / d); entry 0 is unused.
inline constexpr std::array<std::uint32_t, kFirstQuarter + 1> kTotalReciprocals = [] {
  std::array<std::uint32_t, kFirstQuarter + 1> table{};
  for (std::uint32_t d = 1; d <= kFirstQuarter; ++d) {
    const std::uint64_t power = std::uint64_t{1} << ReciprocalShift(d);
    table[d] = static_cast<std::uint32_t>((power + d - 1) / d);
  }
  return table;
}();

// floor(n / total) for n <= 2^28, 1 <= total <= kFirstQuarter.
constexpr std::uint32_t DivideByTotal(std::uint32_t n, std::uint32_t total) {
  return static_cast<std::uint32_t>((std::uint64_t{n} * kTotalReciprocals[total]) >> ReciprocalShift(total));
}

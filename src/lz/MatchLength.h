// The length of the common prefix of two strings in the ring, the compare
// that every match length of the encoder comes from.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Number of equal bytes at the start of `a` and `b`, at most `cap`; eight
// at a time. Both strings must be readable for `cap` bytes (in the ring,
// through its mirror). On little-endian hosts the first differing word
// gives the length at once; elsewhere the bytes of that word are compared
// one by one.
inline std::uint32_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t cap) {
  std::uint32_t k = 0;
  while (k + 8 <= cap) {
    std::uint64_t wordA;
    std::uint64_t wordB;
    std::memcpy(&wordA, a + k, 8);
    std::memcpy(&wordB, b + k, 8);
    const std::uint64_t x = wordA ^ wordB;
    if (x != 0) {
      if constexpr (std::endian::native == std::endian::little) return k + (std::countr_zero(x) >> 3);
      break;
    }
    k += 8;
  }
  while (k < cap && a[k] == b[k]) ++k;
  return k;
}

// Selects the decoder makes without a branch: which way a walk goes is as
// good as random, and the compiler makes branches of plain selects.
#pragma once

#include <cstdint>

// one ? a : b for one 0 or 1.
inline std::uint32_t Pick(std::uint32_t one, std::uint32_t a, std::uint32_t b) { return b ^ ((a ^ b) & (0u - one)); }

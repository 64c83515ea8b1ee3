// Codes a match length L relative to its minimum m (n = L - m), tried row by
// row:
//   n 0, 1          Choice1 0, Choice2 0, PairBits[State]
//   n 2..6          Choice1 0, Choice2 1, Tree5 symbol n - 2
//   n 7..14         Choice1 1, Choice3 0, Tree8Middle symbol n - 7
//   L = 252         Choice1 1, Choice3 1, Choice4 0, Tree8Upper symbol 0
//   n 15..21        Choice1 1, Choice3 1, Choice4 0, Tree8Upper symbol n - 14
//   n 22 and up     Choice1 1, Choice3 1, Choice4 1, BucketTree bucket k,
//                   then the offset in the bucket as kLengthBucketBits[k] direct bits
// State is the coding state before this token's transition.
#pragma once

#include <array>
#include <cstdint>

#include "entropy/ArithmeticEncoder.h"
#include "entropy/DecoderRegisters.h"
#include "entropy/ContextBitModel.h"
#include "entropy/FrequencyTree.h"
#include "lz/LzParams.h"
#include "lz/LzState.h"

inline constexpr std::uint32_t kLengthBucketCount = 10;
inline constexpr std::array<std::uint32_t, kLengthBucketCount> kLengthBucketBits = {1, 1, 2, 2, 3, 4, 5, 5, 6, 6};
inline constexpr std::uint32_t kFirstBucketLength = 22;  // the n of bucket 0's first value

// Offset of each bucket's first value from kFirstBucketLength.
inline constexpr std::array<std::uint32_t, kLengthBucketCount> kLengthBucketStart = [] {
  std::array<std::uint32_t, kLengthBucketCount> starts{};
  std::uint32_t start = 0;
  for (std::uint32_t k = 0; k < kLengthBucketCount; ++k) {
    starts[k] = start;
    start += 1u << kLengthBucketBits[k];
  }
  return starts;
}();
static_assert(kLengthBucketStart[kLengthBucketCount - 1] + (1u << kLengthBucketBits[kLengthBucketCount - 1]) +
                  kFirstBucketLength + 2 ==
              kMaxMatchLength);

class LengthModel {
 public:
  void Encode(ArithmeticEncoder& coder, std::uint32_t length, std::uint32_t minimum, std::uint32_t state) {
    const std::uint32_t n = length - minimum;
    if (n < 7) {
      Choice1.Encode(coder, 0);
      if (n < 2) {
        Choice2.Encode(coder, 0);
        PairBits[state].Encode(coder, n);
      } else {
        Choice2.Encode(coder, 1);
        Tree5.Encode(coder, n - 2);
      }
      return;
    }
    Choice1.Encode(coder, 1);
    if (n < 15) {
      Choice3.Encode(coder, 0);
      Tree8Middle.Encode(coder, n - 7);
      return;
    }
    Choice3.Encode(coder, 1);
    if (length == kMaxMatchLength) {
      Choice4.Encode(coder, 0);
      Tree8Upper.Encode(coder, 0);
      return;
    }
    if (n - 15 < 7) {
      Choice4.Encode(coder, 0);
      Tree8Upper.Encode(coder, n - 15 + 1);
      return;
    }
    Choice4.Encode(coder, 1);
    std::uint32_t rest = n - kFirstBucketLength;
    std::uint32_t k = 0;
    while (rest >= (1u << kLengthBucketBits[k])) {
      rest -= 1u << kLengthBucketBits[k];
      ++k;
    }
    BucketTree.Encode(coder, k);
    coder.EncodeDirectBits(rest, kLengthBucketBits[k]);
  }

  // A damaged stream can decode up to minimum + 249, above 252 for the
  // larger minimums; the caller clips.
  std::uint32_t Decode(DecoderRegisters& coder, std::uint32_t minimum, std::uint32_t state) {
    if (Choice1.Decode(coder) == 0) {
      if (Choice2.Decode(coder) == 0) return minimum + PairBits[state].Decode(coder);
      return minimum + 2 + Tree5.Decode(coder);
    }
    if (Choice3.Decode(coder) == 0) return minimum + 7 + Tree8Middle.Decode(coder);
    if (Choice4.Decode(coder) == 0) {
      const std::uint32_t s = Tree8Upper.Decode(coder);
      return s == 0 ? kMaxMatchLength : minimum + 14 + s;
    }
    const std::uint32_t k = BucketTree.Decode(coder);
    return minimum + kFirstBucketLength + kLengthBucketStart[k] + coder.DecodeDirectBits(kLengthBucketBits[k]);
  }

  ContextBitModel Choice1;
  ContextBitModel Choice2;
  std::array<ContextBitModel, kStateCount> PairBits{};
  FrequencyTree<5> Tree5;
  FrequencyTree<8> Tree8Middle;
  FrequencyTree<8> Tree8Upper;
  ContextBitModel Choice3;
  ContextBitModel Choice4;
  FrequencyTree<kLengthBucketCount> BucketTree;
};

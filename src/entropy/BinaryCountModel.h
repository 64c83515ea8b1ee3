// Method 1's only model: one pair of counts of 0 and 1 bits shared by every
// decision of an item, halved whenever their sum reaches CountLimit. Bytes go
// through it least significant bit first.
#pragma once

#include <cstdint>

#include "entropy/ArithmeticEncoder.h"
#include "entropy/DecoderRegisters.h"

// Method 1's parameter: the counts are halved when their sum reaches 2000.
inline constexpr std::uint32_t kMethod1CountParameter = 1000;

class BinaryCountModel {
 public:
  explicit BinaryCountModel(std::uint32_t p) : CountLimit(static_cast<std::uint16_t>(2 * p)) {}

  void EncodeBit(ArithmeticEncoder& coder, std::uint32_t bit) {
    const std::uint32_t total = Zeros + Ones;
    const std::uint32_t zeros = Zeros;
    Count(bit, total);
    if (bit == 0)
      coder.Encode(0, zeros, total);
    else
      coder.Encode(zeros, total, total);
  }

  std::uint32_t DecodeBit(DecoderRegisters& coder) {
    const std::uint32_t total = Zeros + Ones;
    const std::uint32_t zeros = Zeros;
    const std::uint32_t bit = coder.DecodeBinary(zeros, total);
    Count(bit, total);
    return bit;
  }

  void EncodeByte(ArithmeticEncoder& coder, std::uint32_t byte) {
    for (int i = 0; i < 8; ++i) EncodeBit(coder, (byte >> i) & 1);
  }

  std::uint8_t DecodeByte(DecoderRegisters& coder) {
    std::uint32_t result = 0;
    for (int i = 0; i < 8; ++i) result = (result >> 1) | (DecodeBit(coder) << 7);
    return static_cast<std::uint8_t>(result);
  }

  std::uint16_t Zeros = 1;
  std::uint16_t Ones = 1;
  std::uint16_t CountLimit;

 private:
  void Count(std::uint32_t bit, std::uint32_t total) {
    if (bit == 0)
      ++Zeros;
    else
      ++Ones;
    if (total + 1 >= CountLimit) {
      Zeros = static_cast<std::uint16_t>((Zeros + 1) >> 1);
      Ones = static_cast<std::uint16_t>((Ones + 1) >> 1);
    }
  }
};

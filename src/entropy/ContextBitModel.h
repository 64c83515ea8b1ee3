// A binary decision coded in the context of the last two bits that went
// through the same model: the number of 1 bits among them picks one of three
// BitModels (0 after 00 and at the start, 1 after 01 or 10, 2 after 11).
#pragma once

#include <array>
#include <cstdint>

#include "entropy/BitModel.h"

class ContextBitModel {
 public:
  void Encode(ArithmeticEncoder& coder, std::uint32_t bit) {
    Models[(History + 1) >> 1].Encode(coder, bit);
    History = ((History & 1) << 1) | bit;
  }

  std::uint32_t Decode(DecoderRegisters& coder) { return DecodeWith(coder, Current().Probability); }

  // The same with the Probability of Current() that a walk read ahead.
  std::uint32_t DecodeWith(DecoderRegisters& coder, std::uint32_t probability) {
    const std::uint32_t bit = Current().DecodeWith(coder, probability);
    History = ((History & 1) << 1) | bit;
    return bit;
  }

  // The model of the next bit.
  BitModel& Current() { return Models[(History + 1) >> 1]; }
  const BitModel& Current() const { return Models[(History + 1) >> 1]; }

  std::uint32_t History = 0;  // older bit in bit 1, newer in bit 0
  std::array<BitModel, 3> Models{};
};

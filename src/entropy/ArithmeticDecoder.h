// Decoder side of the 15-bit integer arithmetic coder. The caller asks for
// the target of its model's total, finds the symbol whose interval holds it
// and removes that interval with Decode. The packed bytes are read in blocks
// of kCoderBufferSize, never beyond the byte limit; past it the decoder feeds
// itself zero bytes, which cannot change what a complete stream decodes to.
#pragma once

#include <cstdint>
#include <memory>

#include "entropy/ArithmeticCoderState.h"
#include "streams/Stream.h"

class ArithmeticDecoder {
 public:
  // Resets the shared registers, reads the first block and loads 15 bits.
  ArithmeticDecoder(InStream& input, std::uint32_t byteLimit);
  ~ArithmeticDecoder();
  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

  // The cumulative count 0..total-1 that the code value points at.
  static std::uint32_t GetTarget(std::uint32_t total) {
    const ArithmeticCoderState& s = gArithmeticCoder;
    const std::uint32_t range = s.High - s.Low + 1;
    return ((s.CodeValue - s.Low + 1) * total - 1) / range;
  }

  // Removes the interval [cumLow, cumHigh) that holds the target, narrowing
  // exactly as the encoder did.
  static void Decode(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t total) {
    const NarrowedBounds bounds = Narrow(cumLow, cumHigh, total);
    Renormalize(bounds.Low, bounds.High);
  }

  // The same for a total of 2^totalBits: the quotients are shifts.
  static void DecodeShift(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t totalBits) {
    const NarrowedBounds bounds = NarrowShift(cumLow, cumHigh, totalBits);
    Renormalize(bounds.Low, bounds.High);
  }

  // A binary decision whose 0 is [0, p0) of 2^totalBits: the same bit and
  // the same narrowing as GetTarget(2^totalBits) < p0 followed by
  // DecodeShift of that interval, without the division. With
  // bound = Low + floor(range x p0 / 2^totalBits), the target lies below p0
  // exactly when CodeValue < bound, and the two intervals end at bound - 1
  // and start at bound; the 1 interval keeps High.
  static std::uint32_t DecodeBit(std::uint32_t p0, std::uint32_t totalBits) {
    const ArithmeticCoderState& s = gArithmeticCoder;
    std::uint32_t low = s.Low;
    std::uint32_t high = s.High;
    const std::uint32_t bound = low + (((high - low + 1) * p0) >> totalBits);
    const std::uint32_t bit = s.CodeValue >= bound ? 1 : 0;
    if (bit)
      low = bound;
    else
      high = bound - 1;
    Renormalize(low, high);
    return bit;
  }

  // Inverse of ArithmeticEncoder::EncodeDirectBits; bitCount 0..16.
  static std::uint32_t DecodeDirectBits(std::uint32_t bitCount) {
    std::uint32_t result = 0;
    for (std::uint32_t shift = 0; shift < bitCount;) {
      const std::uint32_t n = bitCount - shift < 10 ? bitCount - shift : 10;
      const std::uint32_t v = GetTarget(1u << n);
      DecodeShift(v, v + 1, n);
      result |= v << shift;
      shift += n;
    }
    return result & 0xFFFF;
  }

 private:
  static void Renormalize(std::uint32_t low, std::uint32_t high) {
    ArithmeticCoderState& s = gArithmeticCoder;
    std::uint32_t code = s.CodeValue;
    for (;;) {
      if (high < kHalf) {
        // the interval lies in the lower half: nothing to subtract
      } else if (low >= kHalf) {
        low -= kHalf;
        high -= kHalf;
        code -= kHalf;
      } else if (low >= kFirstQuarter && high < kThirdQuarter) {
        low -= kFirstQuarter;
        high -= kFirstQuarter;
        code -= kFirstQuarter;
      } else {
        break;
      }
      low <<= 1;
      high = (high << 1) | 1;
      code = (code << 1) | NextBit();
    }
    s.Low = static_cast<std::uint16_t>(low);
    s.High = static_cast<std::uint16_t>(high);
    s.CodeValue = static_cast<std::uint16_t>(code);
  }

  static std::uint32_t NextBit() {
    ArithmeticCoderState& s = gArithmeticCoder;
    std::uint32_t bits = s.BitBuffer;
    if ((bits >> 8) == 0) bits = 0xFF00 | NextByte();
    s.BitBuffer = static_cast<std::uint16_t>(bits >> 1);
    return bits & 1;
  }

  static std::uint32_t NextByte() {
    ArithmeticCoderState& s = gArithmeticCoder;
    if (s.BufferPosition == kCoderBufferSize) Refill();
    return s.Buffer[s.BufferPosition++];
  }

  static void Refill();

  std::unique_ptr<std::uint8_t[]> Buffer;
};

// Decoder side of the 15-bit integer arithmetic coder. The caller asks for
// the target of its model's total, finds the symbol whose interval holds it
// and removes that interval with Decode. The packed bytes are read in blocks
// of kCoderBufferSize, never beyond the byte limit; past it the decoder feeds
// itself zero bytes, which cannot change what a complete stream decodes to.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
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
  // The steps that shift a settled bit out of the interval, taken as whole
  // runs: first every leading bit on which Low and High agree (lower or upper
  // half: the bit leaves all three registers), then every underflow step
  // (Low 01..., High 10...: the second bit leaves each register and the
  // first stays). An underflow step never makes the halves agree again, so
  // the two runs cover the bit-by-bit loop exactly. CodeValue lies between
  // Low and High, so it loses the same bits as they do.
  static void Renormalize(std::uint32_t low, std::uint32_t high) {
    ArithmeticCoderState& s = gArithmeticCoder;
    std::uint32_t code = s.CodeValue;
    assert(low <= code && code <= high && high <= kTopValue);
    // Most decisions of a well-predicted model leave nothing to shift.
    if (low < kHalf && high >= kHalf && (low < kFirstQuarter || high >= kThirdQuarter)) {
      s.Low = static_cast<std::uint16_t>(low);
      s.High = static_cast<std::uint16_t>(high);
      return;
    }
    const auto settled = static_cast<std::uint32_t>(std::min(15, std::countl_zero((low ^ high) << 17)));
    if (settled != 0) {
      const std::uint32_t ones = (1u << settled) - 1;
      low = (low << settled) & kTopValue;
      high = ((high << settled) | ones) & kTopValue;
      code = ((code << settled) | TakeBits(settled)) & kTopValue;
    }
    const auto underflow = static_cast<std::uint32_t>(std::min(14, std::countl_zero(((~low | high) & 0x3FFF) << 18)));
    if (underflow != 0) {
      const std::uint32_t ones = (1u << underflow) - 1;
      low = (low & kHalf) | ((low << underflow) & (kHalf - 1));
      high = (high & kHalf) | (((high << underflow) | ones) & (kHalf - 1));
      code = (code & kHalf) | (((code << underflow) | TakeBits(underflow)) & (kHalf - 1));
    }
    s.Low = static_cast<std::uint16_t>(low);
    s.High = static_cast<std::uint16_t>(high);
    s.CodeValue = static_cast<std::uint16_t>(code);
  }

  // The next `count` (0..15) stream bits, the first taken as the highest.
  // A byte is fetched only once its first bit is needed.
  static std::uint32_t TakeBits(std::uint32_t count) {
    ArithmeticCoderState& s = gArithmeticCoder;
    std::uint64_t bits = s.StreamBits;
    std::uint32_t have = s.StreamBitCount;
    while (have < count) {
      bits |= std::uint64_t{kReversedBytes[NextByte()]} << (56 - have);
      have += 8;
    }
    s.StreamBits = bits << count;
    s.StreamBitCount = have - count;
    return static_cast<std::uint32_t>((bits >> 49) >> (15 - count));
  }

  static constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t r = 0;
      for (std::uint32_t i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
      table[b] = static_cast<std::uint8_t>(r);
    }
    return table;
  }();

  static std::uint32_t NextByte() {
    ArithmeticCoderState& s = gArithmeticCoder;
    if (s.BufferPosition == kCoderBufferSize) Refill();
    return s.Buffer[s.BufferPosition++];
  }

  static void Refill();

  std::unique_ptr<std::uint8_t[]> Buffer;
};

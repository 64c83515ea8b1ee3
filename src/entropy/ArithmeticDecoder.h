// Decoder side of the 15-bit integer arithmetic coder. The caller asks for
// the target of its model's total, finds the symbol whose interval holds it
// and removes that interval with Decode. The packed bytes are read in blocks
// of kCoderBufferSize, never beyond the byte limit; past it the decoder feeds
// itself zero bytes, which cannot change what a complete stream decodes to.
// Each object holds its own registers and block.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>

#include "entropy/ArithmeticInterval.h"
#include "streams/Stream.h"

// How many bytes past the end of a complete stream its decoder can fetch.
// Encoder and decoder shift their intervals by the same S steps. The encoder
// writes S bits for them (pending bits included), then Finish adds 2 (the
// deciding bit and one more pending bit) and pads with zeros to a byte:
// ceil((S + 2) / 8) bytes. The decoder holds 15 code bits ahead of its
// interval and fetches a byte when its first bit is needed: ceil((S + 15) / 8)
// bytes. The difference is largest for S + 2 = 8k: k bytes written, k + 2
// fetched. So a decoder that has fetched more than packed size + 2 bytes is
// decoding bytes its encoder never wrote: the item is damaged.
inline constexpr std::uint32_t kDecoderReadAhead = 2;

class ArithmeticDecoder {
 public:
  // Reads the first block and loads 15 bits.
  ArithmeticDecoder(InStream& input, std::uint32_t byteLimit);
  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

  // The cumulative count 0..total-1 that the code value points at.
  std::uint32_t GetTarget(std::uint32_t total) const {
    const std::uint32_t range = High - Low + 1;
    return ((CodeValue - Low + 1) * total - 1) / range;
  }

  // Removes the interval [cumLow, cumHigh) that holds the target, narrowing
  // exactly as the encoder did.
  void Decode(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t total) {
    const NarrowedBounds bounds = Narrow(Low, High, cumLow, cumHigh, total);
    Renormalize(bounds.Low, bounds.High);
  }

  // The same for a total of 2^totalBits: the quotients are shifts.
  void DecodeShift(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t totalBits) {
    const NarrowedBounds bounds = NarrowShift(Low, High, cumLow, cumHigh, totalBits);
    Renormalize(bounds.Low, bounds.High);
  }

  // A binary decision whose 0 is [0, p0) of 2^totalBits: the same bit and
  // the same narrowing as GetTarget(2^totalBits) < p0 followed by
  // DecodeShift of that interval, without the division. With
  // bound = Low + floor(range x p0 / 2^totalBits), the target lies below p0
  // exactly when CodeValue < bound, and the two intervals end at bound - 1
  // and start at bound; the 1 interval keeps High.
  std::uint32_t DecodeBit(std::uint32_t p0, std::uint32_t totalBits) {
    std::uint32_t low = Low;
    std::uint32_t high = High;
    const std::uint32_t bound = low + (((high - low + 1) * p0) >> totalBits);
    const std::uint32_t bit = CodeValue >= bound ? 1 : 0;
    if (bit)
      low = bound;
    else
      high = bound - 1;
    Renormalize(low, high);
    return bit;
  }

  // Inverse of ArithmeticEncoder::EncodeDirectBits; bitCount 0..16.
  std::uint32_t DecodeDirectBits(std::uint32_t bitCount) {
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

  // Bytes of the packed stream taken so far, counting the zeros fed past
  // the byte limit.
  std::uint32_t BytesConsumed() const { return BufferStart + BufferPosition; }
  // True once more bytes were taken than a complete stream of the byte
  // limit can make its decoder take (kDecoderReadAhead).
  bool ReadPastEnd() const { return BytesConsumed() > ByteLimit + kDecoderReadAhead; }

  // The registers, for tests that follow the interval.
  std::uint32_t GetLow() const { return Low; }
  std::uint32_t GetHigh() const { return High; }
  std::uint32_t GetCodeValue() const { return CodeValue; }

 private:
  // The steps that shift a settled bit out of the interval, taken as whole
  // runs: first every leading bit on which Low and High agree (lower or upper
  // half: the bit leaves all three registers), then every underflow step
  // (Low 01..., High 10...: the second bit leaves each register and the
  // first stays). An underflow step never makes the halves agree again, so
  // the two runs cover the bit-by-bit loop exactly. CodeValue lies between
  // Low and High, so it loses the same bits as they do.
  void Renormalize(std::uint32_t low, std::uint32_t high) {
    std::uint32_t code = CodeValue;
    assert(low <= code && code <= high && high <= kTopValue);
    // Most decisions of a well-predicted model leave nothing to shift.
    if (low < kHalf && high >= kHalf && (low < kFirstQuarter || high >= kThirdQuarter)) {
      Low = static_cast<std::uint16_t>(low);
      High = static_cast<std::uint16_t>(high);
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
    Low = static_cast<std::uint16_t>(low);
    High = static_cast<std::uint16_t>(high);
    CodeValue = static_cast<std::uint16_t>(code);
  }

  // The next `count` (0..15) stream bits, the first taken as the highest.
  // A byte is fetched only once its first bit is needed.
  std::uint32_t TakeBits(std::uint32_t count) {
    std::uint64_t bits = StreamBits;
    std::uint32_t have = StreamBitCount;
    while (have < count) {
      bits |= std::uint64_t{kReversedBytes[NextByte()]} << (56 - have);
      have += 8;
    }
    StreamBits = bits << count;
    StreamBitCount = have - count;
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

  std::uint32_t NextByte() {
    if (BufferPosition == kCoderBufferSize) Refill();
    return Buffer[BufferPosition++];
  }

  void Refill();

  std::uint16_t Low = 0;
  std::uint16_t High = kTopValue;  // inclusive
  std::uint16_t CodeValue = 0;     // the 15 stream bits under the window
  // The stream bits fetched but not yet taken, the next one at bit 63 (each
  // byte's bits enter least significant first), and their count.
  std::uint64_t StreamBits = 0;
  std::uint32_t StreamBitCount = 0;
  std::uint32_t BufferPosition = 0;
  std::uint32_t BufferStart = 0;  // stream offset of Buffer[0]
  std::uint32_t BytesRead = 0;    // bytes asked from Input so far
  std::uint32_t ByteLimit;        // the packed size, never read beyond
  std::unique_ptr<std::uint8_t[]> Buffer;  // kCoderBufferSize bytes
  InStream& Input;
};

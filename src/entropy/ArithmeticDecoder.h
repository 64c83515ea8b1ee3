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
  // A copy of `from` at its point in the stream that reads the rest from
  // `input`, which must stand where from's input stands: both decode the
  // same decisions from here on.
  ArithmeticDecoder(const ArithmeticDecoder& from, InStream& input);
  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

  // The cumulative count 0..total-1 that the code value points at.
  std::uint32_t GetTarget(std::uint32_t total) const {
    const std::uint32_t range = High - Low + 1;
    return ((Offset + 1) * total - 1) / range;
  }

  // Removes the interval [cumLow, cumHigh) that holds the target, narrowing
  // exactly as the encoder did.
  void Decode(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t total) {
    const NarrowedBounds bounds = Narrow(Low, High, cumLow, cumHigh, total);
    Renormalize(bounds.Low, bounds.High, Offset - (bounds.Low - Low));
  }

  // The same for a total of 2^totalBits: the quotients are shifts.
  void DecodeShift(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t totalBits) {
    const NarrowedBounds bounds = NarrowShift(Low, High, cumLow, cumHigh, totalBits);
    Renormalize(bounds.Low, bounds.High, Offset - (bounds.Low - Low));
  }

  // A binary decision whose 0 is [0, p0) of 2^totalBits: the same bit and
  // the same narrowing as GetTarget(2^totalBits) < p0 followed by
  // DecodeShift of that interval, without the division. With
  // step = floor(range x p0 / 2^totalBits), the target lies below p0
  // exactly when the code value lies below Low + step, and the two
  // intervals end at Low + step - 1 and start at Low + step; the 1 interval
  // keeps High.
  std::uint32_t DecodeBit(std::uint32_t p0, std::uint32_t totalBits) {
    const std::uint32_t low = Low;
    const std::uint32_t high = High;
    const std::uint32_t offset = Offset;
    const std::uint32_t step = ((high - low + 1) * p0) >> totalBits;
    const std::uint32_t bit = offset >= step ? 1 : 0;
    if (bit)
      Renormalize(low + step, high, offset - step);
    else
      Renormalize(low, low + step - 1, offset);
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
  // the byte limit: those whose first bit has been needed. The decoder
  // fetches up to two bytes ahead of that; whole bytes still unused are not
  // counted.
  std::uint32_t BytesConsumed() const { return BufferStart + BufferPosition - StreamBitCount / 8; }
  // True once more bytes were taken than a complete stream of the byte
  // limit can make its decoder take (kDecoderReadAhead).
  bool ReadPastEnd() const { return BytesConsumed() > ByteLimit + kDecoderReadAhead; }

  // The registers, for tests that follow the interval.
  std::uint32_t GetLow() const { return Low; }
  std::uint32_t GetHigh() const { return High; }
  std::uint32_t GetCodeValue() const { return Low + Offset; }

 private:
  // The steps that shift a settled bit out of the interval, taken as whole
  // runs: first every leading bit on which Low and High agree (lower or upper
  // half: the bit leaves all three registers), then every underflow step
  // (Low 01..., High 10...: the second bit leaves each register and the
  // first stays). An underflow step never makes the halves agree again, so
  // the two runs cover the bit-by-bit loop exactly. Each step of either kind
  // maps a value x of the interval to 2x + bit less a constant, so the code
  // value's distance from Low just doubles and takes the next stream bit:
  // all n steps take n bits at once (n <= 15, as the interval spans at
  // least one value and at most 2^15 after them).
  //
  // No test for a decision that shifts nothing: on data the models predict
  // poorly it mispredicts, and both runs of 0 steps cost less than that.
  // 2026-12-25, 15 shared cores, medians of 9: the code value kept as its
  // distance from Low, one fetch for both runs and the byte refill moved off
  // the taking path took 17 % off the time of `t` on a shared library and
  // 9 % on text; the test for nothing to shift alone, kept, gave back the
  // gain on text.
  void Renormalize(std::uint32_t low, std::uint32_t high, std::uint32_t offset) {
    assert(low <= high && high <= kTopValue && offset <= high - low);
    const auto settled = static_cast<std::uint32_t>(std::min(15, std::countl_zero((low ^ high) << 17)));
    low = (low << settled) & kTopValue;
    high = ((high << settled) | ((1u << settled) - 1)) & kTopValue;
    const auto underflow = static_cast<std::uint32_t>(std::min(14, std::countl_zero(((~low | high) & 0x3FFF) << 18)));
    Low = (low & kHalf) | ((low << underflow) & (kHalf - 1));
    High = (high & kHalf) | (((high << underflow) | ((1u << underflow) - 1)) & (kHalf - 1));
    const std::uint32_t steps = settled + underflow;
    Offset = (offset << steps) | TakeBits(steps);
  }

  // The next `count` (0..15) stream bits, the first taken as the highest.
  // At least 16 bits are always held, so taking never waits for a byte; two
  // bytes are fetched whenever fewer remain.
  std::uint32_t TakeBits(std::uint32_t count) {
    const std::uint64_t bits = StreamBits;
    const auto taken = static_cast<std::uint32_t>((bits >> 49) >> (15 - count));
    std::uint64_t rest = bits << count;
    std::uint32_t have = StreamBitCount - count;
    if (have < 16) {
      rest |= std::uint64_t{kReversedBytes[NextByte()]} << (56 - have);
      rest |= std::uint64_t{kReversedBytes[NextByte()]} << (48 - have);
      have += 16;
    }
    StreamBits = rest;
    StreamBitCount = have;
    return taken;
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

  std::uint32_t Low = 0;
  std::uint32_t High = kTopValue;  // inclusive
  // The 15 stream bits under the window, kept as their distance from Low.
  std::uint32_t Offset = 0;
  // The stream bits fetched but not yet taken, the next one at bit 63 (each
  // byte's bits enter least significant first), and their count (16..31
  // between calls).
  std::uint64_t StreamBits = 0;
  std::uint32_t StreamBitCount = 0;
  std::uint32_t BufferPosition = 0;
  std::uint32_t BufferStart = 0;           // stream offset of Buffer[0]
  std::uint32_t BytesRead = 0;             // bytes asked from Input so far
  std::uint32_t ByteLimit;                 // the packed size, never read beyond
  std::unique_ptr<std::uint8_t[]> Buffer;  // kCoderBufferSize bytes
  InStream& Input;
};

// Encoder side of the 15-bit integer arithmetic coder (low and high bounds
// with a counter of pending underflow bits). Callers hand it an interval
// [cumLow, cumHigh) out of a total of at most 8192; the output bits are
// packed least significant bit first and written in blocks of
// kCoderBufferSize bytes. Each object holds its own registers and block, so
// any number of encoders may be live at once.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

#include "entropy/ArithmeticInterval.h"
#include "entropy/TotalReciprocals.h"
#include "streams/Stream.h"

// kReversedBytes[b] is b with its bit order reversed (bit 0 <-> bit 7).
inline constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t r = 0;
    for (std::uint32_t i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
    table[b] = static_cast<std::uint8_t>(r);
  }
  return table;
}();

class ArithmeticEncoder {
 public:
  // Starts with Low 0, High kTopValue, no pending bits and an empty block.
  explicit ArithmeticEncoder(OutStream& output);
  // Finishes the stream if Finish has not run. Errors of the output stream
  // cannot leave a destructor, so an owner that must see them calls Finish.
  ~ArithmeticEncoder();
  ArithmeticEncoder(const ArithmeticEncoder&) = delete;
  ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

  // Codes [cumLow, cumHigh) of total; 1 <= total <= 8192.
  void Encode(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t total) {
    // floor(range x cum / total) by the reciprocal of the total, exact for
    // these products (below 2^28) and without a division.
    const std::uint32_t range = std::uint32_t{High} - Low + 1;
    Renormalize(Low + DivideByTotal(range * cumLow, total), Low + DivideByTotal(range * cumHigh, total) - 1);
  }

  // The same for a total of 2^totalBits: the quotients are shifts.
  void EncodeShift(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t totalBits) {
    const NarrowedBounds bounds = NarrowShift(Low, High, cumLow, cumHigh, totalBits);
    Renormalize(bounds.Low, bounds.High);
  }

  // Codes the low bitCount (0..16) bits of value as equiprobable bits, in
  // chunks of at most 10 bits, the low chunk first.
  void EncodeDirectBits(std::uint32_t value, std::uint32_t bitCount) {
    value &= 0xFFFF;
    while (bitCount > 0) {
      const std::uint32_t n = bitCount < 10 ? bitCount : 10;
      const std::uint32_t v = value & ((1u << n) - 1);
      EncodeShift(v, v + 1, n);
      value >>= n;
      bitCount -= n;
    }
  }

  // Ends the stream (the interval left contains every continuation), writes
  // the remaining bytes with one final Write and releases the buffer. Runs
  // at most once.
  void Finish();

  // The registers, for tests that follow the interval.
  std::uint32_t GetLow() const { return Low; }
  std::uint32_t GetHigh() const { return High; }

 private:
  // Takes the interval [low, high] back to more than a quarter of the code
  // range, as the one-bit loop does (a bit of a lower or upper half sent, or
  // an underflow step of the middle half counted, then both doubled) but in
  // two runs: the leading bits that low and high share are sent at once,
  // the first of them followed by the pending bits, each its opposite;
  // then the run right after the first bit that differs in which low has
  // a 1 and high a 0 is the underflow steps, which leave that bit and drop
  // the run. After both no step applies. Neither run branches on the bits,
  // which on incompressible data are as good as random.
  void Renormalize(std::uint32_t low, std::uint32_t high) {
    const std::uint32_t settled = static_cast<std::uint32_t>(std::countl_zero(((low ^ high) << 17) | 0x10000u));
    const std::uint32_t pending = PendingBits;
    if (pending <= kMaxPendingAtOnce) [[likely]] {
      // The bits of low from bit 14 down in the order they are sent, the
      // first in bit 0; the opposite of the first fills the pending bits
      // in between. No settled bit sends nothing and keeps the pending.
      const std::uint32_t shifted = low << 1;
      const std::uint32_t order =
          std::uint32_t{kReversedBytes[shifted >> 8 & 0xFF]} | (std::uint32_t{kReversedBytes[shifted & 0xFF]} << 8);
      const std::uint32_t first = order & 1;
      const std::uint64_t opposite = ((std::uint64_t{1} << pending) - 1) & (std::uint64_t{0} - (first ^ 1));
      const std::uint32_t none = 0u - static_cast<std::uint32_t>(settled == 0);
      const std::uint32_t count = (settled + pending) & ~none;
      const std::uint64_t bits = first | (opposite << 1) | (std::uint64_t{order >> 1} << (pending + 1));
      PutBits(bits & ((std::uint64_t{1} << count) - 1), count);
      PendingBits = pending & none;
    } else if (settled != 0) {
      SendSlowly(low, settled, pending);
      PendingBits = 0;
    }
    low = (low << settled) & kTopValue;
    high = ((high << settled) | ((1u << settled) - 1)) & kTopValue;
    // low has a 0 in bit 14, high a 1; below, the run of 1 in low and 0 in
    // high (at most 14: the shift brings in zeros).
    const std::uint32_t underflow = static_cast<std::uint32_t>(std::countl_zero(~((low & ~high) << 18) | 1u));
    PendingBits += underflow;
    Low = static_cast<std::uint16_t>((low << underflow) & (kHalf - 1));
    High = static_cast<std::uint16_t>(kHalf | (((high << underflow) | ((1u << underflow) - 1)) & (kHalf - 1)));
  }

  // The same sending for more pending bits than one PutBits holds.
  void SendSlowly(std::uint32_t low, std::uint32_t settled, std::uint32_t pending) {
    const std::uint32_t first = (low >> 14) & 1;
    PutBits(first, 1);
    SendPending(first ^ 1, pending);
    for (std::uint32_t k = 1; k < settled; ++k) PutBits((low >> (14 - k)) & 1, 1);
  }

  // `pending` copies of `bit`, at most 32 at a time.
  void SendPending(std::uint32_t bit, std::uint32_t pending) {
    while (pending > 0) {
      const std::uint32_t n = pending < 32 ? pending : 32;
      PutBits(((std::uint64_t{1} << n) - 1) & (std::uint64_t{0} - bit), n);
      pending -= n;
    }
  }

  // Appends the low `count` bits of `bits` (at most 56) to the stream, bit
  // 0 first; every whole byte goes to the block.
  void PutBits(std::uint64_t bits, std::uint32_t count) {
    std::uint64_t buffer = BitBuffer | (bits << BitCount);
    std::uint32_t filled = BitCount + count;
    for (; filled >= 8; filled -= 8) {
      AppendByte(static_cast<std::uint8_t>(buffer));
      buffer >>= 8;
    }
    BitBuffer = buffer;
    BitCount = filled;
  }

  void AppendByte(std::uint8_t byte) {
    Buffer[BufferPosition] = byte;
    if (++BufferPosition == kCoderBufferSize) WriteFullBlock();
  }

  void WriteFullBlock();

  std::uint16_t Low = 0;
  std::uint16_t High = kTopValue;  // inclusive
  // Pending bits above 40 are sent in pieces (one step sends at most 15
  // settled bits, and the buffer holds up to 7 more).
  static constexpr std::uint32_t kMaxPendingAtOnce = 40;

  // The bits of the byte being filled, the first in bit 0; 0 to 7 of them.
  std::uint64_t BitBuffer = 0;
  std::uint32_t BitCount = 0;
  std::uint32_t PendingBits = 0;  // underflow steps, sent inverted after the next bit
  std::uint32_t BufferPosition = 0;
  std::unique_ptr<std::uint8_t[]> Buffer;  // kCoderBufferSize bytes; empty once finished
  OutStream& Output;
};

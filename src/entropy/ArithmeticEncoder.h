// Encoder side of the 15-bit integer arithmetic coder (low and high bounds
// with a counter of pending underflow bits). Callers hand it an interval
// [cumLow, cumHigh) out of a total of at most 8192; the output bits are
// packed least significant bit first and written in blocks of
// kCoderBufferSize bytes. Each object holds its own registers and block, so
// any number of encoders may be live at once.
#pragma once

#include <cstdint>
#include <memory>

#include "entropy/ArithmeticInterval.h"
#include "streams/Stream.h"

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
    const NarrowedBounds bounds = Narrow(Low, High, cumLow, cumHigh, total);
    Renormalize(bounds.Low, bounds.High);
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
  // Works on the registers in locals and stores them back once.
  void Renormalize(std::uint32_t low, std::uint32_t high) {
    std::uint32_t pending = PendingBits;
    std::uint32_t bits = BitBuffer;
    for (;;) {
      if (high < kHalf) {
        SendBit(0, pending, bits);
      } else if (low >= kHalf) {
        SendBit(1, pending, bits);
        low -= kHalf;
        high -= kHalf;
      } else if (low >= kFirstQuarter && high < kThirdQuarter) {
        ++pending;
        low -= kFirstQuarter;
        high -= kFirstQuarter;
      } else {
        break;
      }
      low <<= 1;
      high = (high << 1) | 1;
    }
    Low = static_cast<std::uint16_t>(low);
    High = static_cast<std::uint16_t>(high);
    PendingBits = pending;
    BitBuffer = static_cast<std::uint16_t>(bits);
  }

  // Puts bit, then `pending` copies of the opposite bit.
  void SendBit(std::uint32_t bit, std::uint32_t& pending, std::uint32_t& bits) {
    PutBit(bit, bits);
    for (; pending > 0; --pending) PutBit(bit ^ 1, bits);
  }

  void PutBit(std::uint32_t bit, std::uint32_t& bits) {
    bits = (bits >> 1) | (bit << 15);
    if ((bits & 0xFF) == 0) {
      AppendByte(static_cast<std::uint8_t>(bits >> 8));
      bits = kEmptyBitBuffer;
    }
  }

  void AppendByte(std::uint8_t byte) {
    Buffer[BufferPosition] = byte;
    if (++BufferPosition == kCoderBufferSize) WriteFullBlock();
  }

  void WriteFullBlock();

  std::uint16_t Low = 0;
  std::uint16_t High = kTopValue;  // inclusive
  // Finished bits enter at bit 15 and move down; the byte is done when the
  // sentinel has left the low byte.
  std::uint16_t BitBuffer = kEmptyBitBuffer;
  std::uint32_t PendingBits = 0;  // underflow steps, sent inverted after the next bit
  std::uint32_t BufferPosition = 0;
  std::unique_ptr<std::uint8_t[]> Buffer;  // kCoderBufferSize bytes; empty once finished
  OutStream& Output;
};

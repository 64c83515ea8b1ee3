// The registers of the one live arithmetic coder. Models and method coders
// code through the encoder's or decoder's static operations, which act on
// this single state, so no coder is passed around; only one
// ArithmeticEncoder or ArithmeticDecoder exists at a time.
#pragma once

#include <cstdint>

class InStream;
class OutStream;

inline constexpr std::uint32_t kTopValue = 0x7FFF;       // code values have 15 bits
inline constexpr std::uint32_t kFirstQuarter = 0x2000;   // also the largest total a caller may use
inline constexpr std::uint32_t kHalf = 0x4000;
inline constexpr std::uint32_t kThirdQuarter = 0x6000;
// Bit models code out of a total of 2^13 = kFirstQuarter.
inline constexpr std::uint32_t kBitModelTotalBits = 13;
inline constexpr std::uint32_t kBitModelTotal = 1u << kBitModelTotalBits;
// An empty bit buffer: the sentinel 0xFF in the low byte (encoder).
inline constexpr std::uint16_t kEmptyBitBuffer = 0x00FF;

struct ArithmeticCoderState {
  std::uint16_t Low = 0;
  std::uint16_t High = kTopValue;  // inclusive
  std::uint16_t CodeValue = 0;     // decoder: the 15 stream bits under the window
  std::uint32_t PendingBits = 0;   // encoder: underflow steps, sent inverted after the next bit
  // Encoder: finished bits enter at bit 15 and move down; the byte is done
  // when the sentinel has left the low byte.
  std::uint16_t BitBuffer = kEmptyBitBuffer;
  // Decoder: the stream bits fetched but not yet taken, the next one at bit
  // 63 (each byte's bits enter least significant first), and their count.
  std::uint64_t StreamBits = 0;
  std::uint32_t StreamBitCount = 0;
  std::uint32_t BufferPosition = 0;
  std::uint8_t* Buffer = nullptr;  // the live coder's block of kCoderBufferSize bytes
  OutStream* Output = nullptr;
  InStream* Input = nullptr;
  std::uint32_t BytesRead = 0;  // decoder: bytes asked from Input so far
  std::uint32_t ByteLimit = 0;  // decoder: the packed size, never read beyond
};

extern ArithmeticCoderState gArithmeticCoder;

// The bounds of [cumLow, cumHigh) of total inside the current interval,
// both computed from the old Low; encoder and decoder narrow alike.
struct NarrowedBounds {
  std::uint32_t Low;
  std::uint32_t High;
};

inline NarrowedBounds Narrow(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t total) {
  const std::uint32_t low = gArithmeticCoder.Low;
  const std::uint32_t range = gArithmeticCoder.High - low + 1;
  return {low + range * cumLow / total, low + range * cumHigh / total - 1};
}

// The same for a total of 2^totalBits: the quotients are shifts.
inline NarrowedBounds NarrowShift(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t totalBits) {
  const std::uint32_t low = gArithmeticCoder.Low;
  const std::uint32_t range = gArithmeticCoder.High - low + 1;
  return {low + ((range * cumLow) >> totalBits), low + ((range * cumHigh) >> totalBits) - 1};
}

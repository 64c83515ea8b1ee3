#include "entropy/ArithmeticDecoder.h"

#include <algorithm>
#include <span>

ArithmeticDecoder::ArithmeticDecoder(InStream& input, std::uint32_t byteLimit)
    : Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)) {
  ArithmeticCoderState& s = gArithmeticCoder;
  s = ArithmeticCoderState{};
  s.Buffer = Buffer.get();
  s.Input = &input;
  s.ByteLimit = byteLimit;
  Refill();
  s.CodeValue = static_cast<std::uint16_t>(TakeBits(15));
}

ArithmeticDecoder::~ArithmeticDecoder() {
  ArithmeticCoderState& s = gArithmeticCoder;
  if (s.Buffer == Buffer.get()) {
    s.Buffer = nullptr;
    s.Input = nullptr;
  }
}

void ArithmeticDecoder::Refill() {
  ArithmeticCoderState& s = gArithmeticCoder;
  const std::uint32_t left = s.ByteLimit - s.BytesRead;
  const std::uint32_t n = std::min(left, kCoderBufferSize);
  s.Input->Read(std::span<std::uint8_t>(s.Buffer, n));
  // Past the packed size the decoder reads zeros, never stale bytes.
  std::fill(s.Buffer + n, s.Buffer + kCoderBufferSize, std::uint8_t{0});
  s.BufferPosition = 0;
  s.BytesRead += n;
}

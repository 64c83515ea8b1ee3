/*
 * Starts or clones a decoder and loads its packed bytes block by block, with zeros beyond the byte
 * limit.
 */
#include "entropy/ArithmeticDecoder.h"

#include <algorithm>
#include <span>

ArithmeticDecoder::ArithmeticDecoder(InStream& input, std::uint32_t byteLimit)
    : ByteLimit(byteLimit), Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)), Input(input) {
  Refill();
  // Reversal puts each byte's least significant bit, the first in stream order, on top.
  StreamBits = std::uint64_t{kReversedBytes[NextByte()]} << 56 | std::uint64_t{kReversedBytes[NextByte()]} << 48;
  StreamBitCount = 16;
  Offset = TakeBits(15);
}

ArithmeticDecoder::ArithmeticDecoder(const ArithmeticDecoder& from, InStream& input)
    : Low(from.Low),
      High(from.High),
      Offset(from.Offset),
      StreamBits(from.StreamBits),
      StreamBitCount(from.StreamBitCount),
      BufferPosition(from.BufferPosition),
      BufferStart(from.BufferStart),
      BytesRead(from.BytesRead),
      ByteLimit(from.ByteLimit),
      Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)),
      Input(input) {
  // BufferPosition carries over, so the unread rest of the block must too.
  std::copy_n(from.Buffer.get(), kCoderBufferSize, Buffer.get());
}

void ArithmeticDecoder::Refill() {
  // Needs the old BufferPosition, so it comes before the reset below.
  BufferStart += BufferPosition;
  // Cannot wrap: BytesRead grows by at most what is left. At the limit n is 0 and the block
  // becomes all zeros.
  const std::uint32_t left = ByteLimit - BytesRead;
  const std::uint32_t n = std::min(left, kCoderBufferSize);
  Input.Read(std::span<std::uint8_t>(Buffer.get(), n));
  // Past the packed size the decoder reads zeros, never stale bytes.
  std::fill(Buffer.get() + n, Buffer.get() + kCoderBufferSize, std::uint8_t{0});
  BufferPosition = 0;
  BytesRead += n;
}

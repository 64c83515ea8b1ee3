#include "entropy/ArithmeticEncoder.h"

#include <span>

ArithmeticEncoder::ArithmeticEncoder(OutStream& output)
    : Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)), Output(output) {}

ArithmeticEncoder::~ArithmeticEncoder() {
  if (!Buffer) return;
  try {
    Finish();
  } catch (...) {
    // The owner did not call Finish and the stream failed: nothing can
    // report it from here.
  }
}

void ArithmeticEncoder::WriteFullBlock() {
  BufferPosition = 0;
  Output.Write(std::span<const std::uint8_t>(Buffer.get(), kCoderBufferSize));
}

void ArithmeticEncoder::Finish() {
  if (!Buffer) return;
  // A 0 and then ones lands inside [Low, High] when Low is below the first
  // quarter; otherwise a 1 and then zeros does. Zeros fill the last byte.
  const std::uint32_t first = Low < kFirstQuarter ? 0 : 1;
  PutBits(first, 1);
  SendPending(first ^ 1, PendingBits + 1);
  PendingBits = 0;
  if (BitCount != 0) PutBits(0, 8 - BitCount);
  const std::uint32_t count = BufferPosition;
  BufferPosition = 0;
  std::unique_ptr<std::uint8_t[]> buffer = std::move(Buffer);
  Output.Write(std::span<const std::uint8_t>(buffer.get(), count));
}

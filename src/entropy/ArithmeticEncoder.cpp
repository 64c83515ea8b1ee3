#include "entropy/ArithmeticEncoder.h"

#include <span>

ArithmeticEncoder::ArithmeticEncoder(OutStream& output)
    : Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)), Output(output) {
  ArithmeticCoderState& s = gArithmeticCoder;
  s = ArithmeticCoderState{};
  s.Buffer = Buffer.get();
  s.Output = &Output;
}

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
  ArithmeticCoderState& s = gArithmeticCoder;
  s.BufferPosition = 0;
  s.Output->Write(std::span<const std::uint8_t>(s.Buffer, kCoderBufferSize));
}

void ArithmeticEncoder::Finish() {
  if (!Buffer) return;
  ArithmeticCoderState& s = gArithmeticCoder;
  std::uint32_t pending = s.PendingBits + 1;
  std::uint32_t bits = s.BitBuffer;
  // A 0 and then ones lands inside [Low, High] when Low is below the first
  // quarter; otherwise a 1 and then zeros does.
  SendBit(s.Low < kFirstQuarter ? 0 : 1, pending, bits);
  while (bits != kEmptyBitBuffer) PutBit(0, bits);
  s.PendingBits = 0;
  s.BitBuffer = static_cast<std::uint16_t>(bits);
  const std::uint32_t count = s.BufferPosition;
  s.BufferPosition = 0;
  s.Buffer = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer = std::move(Buffer);
  Output.Write(std::span<const std::uint8_t>(buffer.get(), count));
}

/*
 * Feeds the source block by block through the bit model into the arithmetic coder; Code may stop
 * at SizeLimit inside a block, and the next call resumes there.
 */
#include "entropy/Method1Encoder.h"

#include <algorithm>
#include <span>

Method1Encoder::Method1Encoder(InStream& source, std::uint32_t originalSize, OutStream& sink)
    : Size(originalSize),
      Block(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)),
      Coder(sink),
      Source(source) {
  // Code refills only after a full block is used up, so the first must be loaded here.
  ReadBlock();
}

void Method1Encoder::ReadBlock() {
  const std::uint32_t n = std::min(Size - BytesRead, kCoderBufferSize);
  if (n == 0) return;
  Source.Read(std::span<std::uint8_t>(Block.get(), n));
  BlockPosition = 0;
  BytesRead += n;
}

void Method1Encoder::Code() {
  // Capping at Size also ends the last run where a short final block ends, before its stale tail.
  const std::uint32_t limit = std::min(SizeLimit, Size);
  while (ProcessedSize < limit) {
    if (BlockPosition == kCoderBufferSize) ReadBlock();
    // Code up to the end of the block or the limit without further checks.
    const std::uint32_t run = std::min(kCoderBufferSize - BlockPosition, limit - ProcessedSize);
    const std::uint8_t* bytes = Block.get() + BlockPosition;
    for (std::uint32_t i = 0; i < run; ++i) Model.EncodeByte(Coder, bytes[i]);
    BlockPosition += run;
    ProcessedSize += run;
  }
}

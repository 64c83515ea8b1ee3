/*
 * Moves a stored item's bytes through one buffer, with Copied marking the place between calls.
 */
#include "coding/StoreCoder.h"

#include <span>

void StoreCopier::CopyBlock() {
  const std::uint32_t n = Total - Copied < kCoderBufferSize ? Total - Copied : kCoderBufferSize;
  const std::span<std::uint8_t> block(Buffer.data(), n);
  Source.Read(block);
  Sink.Write(block);
  Copied += n;
}

std::uint32_t StoreCopier::CopyUntil(std::uint32_t processed, std::uint32_t sizeLimit) {
  // An empty item returns here without touching either stream.
  if (processed >= Total) return processed;
  do {
    CopyBlock();
  } while (Copied < sizeLimit && Copied < Total);
  return Copied;
}

#include "entropy/PackedBlocks.h"

#include <algorithm>
#include <cstring>
#include <span>

const std::uint8_t* PackedBlocks::Next() {
  const std::uint32_t n = std::min(ByteLimit - BytesRead, kCoderBufferSize);
  std::uint8_t* bytes = Buffer.get();
  Input.Read(std::span<std::uint8_t>(bytes, n));
  // Past the packed size the decoder reads zeros, never stale bytes.
  std::fill(bytes + n, bytes + kCoderBufferSize, std::uint8_t{0});
  BytesRead += n;
  // Reverses the bits of each byte, eight bytes at a time.
  static_assert(kCoderBufferSize % 8 == 0);
  for (std::uint32_t i = 0; i < kCoderBufferSize; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    word = ((word >> 1) & 0x5555555555555555u) | ((word & 0x5555555555555555u) << 1);
    word = ((word >> 2) & 0x3333333333333333u) | ((word & 0x3333333333333333u) << 2);
    word = ((word >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((word & 0x0F0F0F0F0F0F0F0Fu) << 4);
    std::memcpy(bytes + i, &word, 8);
  }
  return bytes;
}

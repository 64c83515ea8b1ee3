// The packed bytes of one arithmetic-coded stream, read from its input in
// blocks of kCoderBufferSize and never beyond the byte limit (the item's
// packed size); past it each block is zeros, which cannot change what a
// complete stream decodes to. The bits of every byte are reversed as the
// block arrives: the stream is packed least significant bit first, and the
// decoder takes bits most significant first from whole 64-bit loads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "streams/Stream.h"

class PackedBlocks {
 public:
  PackedBlocks(InStream& input, std::uint32_t byteLimit)
      : Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)), Input(input), ByteLimit(byteLimit) {}
  // A copy of `from`'s current block that reads the next ones from `input`,
  // which must stand where from's input stands.
  PackedBlocks(const PackedBlocks& from, InStream& input)
      : Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)),
        Input(input),
        BytesRead(from.BytesRead),
        ByteLimit(from.ByteLimit) {
    std::copy_n(from.Buffer.get(), kCoderBufferSize, Buffer.get());
  }
  PackedBlocks(const PackedBlocks&) = delete;
  PackedBlocks& operator=(const PackedBlocks&) = delete;

  // Reads the next block into the buffer and returns it: min(kCoderBufferSize,
  // the bytes left) from the input (a Read of 0 bytes once the limit is
  // reached), zeros after them.
  const std::uint8_t* Next();
  // The block Next returned last.
  const std::uint8_t* Current() const { return Buffer.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> Buffer;  // kCoderBufferSize bytes
  InStream& Input;
  std::uint32_t BytesRead = 0;  // bytes asked from Input so far
  std::uint32_t ByteLimit;
};

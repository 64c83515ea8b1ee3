// Method 1, decoder side: restores OriginalSize bytes, eight decisions each,
// reading at most the packed size from the source. Decoded bytes are
// collected in a block of kCoderBufferSize and written when it is full; the
// last partial block is written by Finish, at the latest on destruction.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Coder.h"
#include "entropy/ArithmeticDecoder.h"
#include "entropy/BinaryCountModel.h"
#include "streams/Stream.h"

class Method1Decoder : public Decoder {
 public:
  Method1Decoder(OutStream& sink, InStream& source, std::uint32_t packedSize, std::uint32_t originalSize);
  // A copy of `from` where it stands, writing to `sink` and reading the rest
  // from `source` (standing where from's source stands); the bytes of the
  // block not yet written are written by the copy too.
  Method1Decoder(const Method1Decoder& from, OutStream& sink, InStream& source);
  Method1Decoder(const Method1Decoder&) = delete;
  Method1Decoder& operator=(const Method1Decoder&) = delete;
  ~Method1Decoder() override;
  void Code() override;
  // Writes the bytes still held; errors of the sink pass through here.
  void Finish() { WriteBlock(); }
  // Bytes of packed data taken so far (past the packed size: zeros).
  std::uint32_t PackedBytesTaken() const { return Coder.BytesConsumed(); }
  // The decoder's memory: its block and the arithmetic decoder's.
  static constexpr std::size_t kHeldBytes = 2 * std::size_t{kCoderBufferSize};

 private:
  // Bytes decoded between two checks of the read position.
  static constexpr std::uint32_t kDamageCheckInterval = 1024;

  void WriteBlock();

  std::unique_ptr<std::uint8_t[]> Block;
  ArithmeticDecoder Coder;
  BinaryCountModel Model{kMethod1CountParameter};
  OutStream& Sink;
  std::uint32_t BlockPosition = 0;
  std::uint32_t OriginalSize;
};

// Method 0: the packed data is the file's bytes. Encoder and decoder are the
// same block copy loop in opposite directions.
#pragma once

#include <cstdint>
#include <vector>

#include "common/Coder.h"
#include "streams/Stream.h"

// Copies `total` bytes from source to sink in blocks of kCoderBufferSize, at
// least one block per Code call, until SizeLimit or the end is reached.
class StoreCopier {
 public:
  StoreCopier(InStream& source, OutStream& sink, std::uint32_t total)
      : Source(source), Sink(sink), Total(total), Buffer(kCoderBufferSize) {}
  // A copier that goes on where `from` stands, between `source` and `sink`.
  StoreCopier(const StoreCopier& from, InStream& source, OutStream& sink)
      : Source(source), Sink(sink), Total(from.Total), Copied(from.Copied), Buffer(kCoderBufferSize) {}
  // Returns the bytes copied so far.
  std::uint32_t CopyUntil(std::uint32_t processed, std::uint32_t sizeLimit);

 private:
  void CopyBlock();

  InStream& Source;
  OutStream& Sink;
  std::uint32_t Total;
  std::uint32_t Copied = 0;
  std::vector<std::uint8_t> Buffer;
};

class StoreEncoder : public Encoder {
 public:
  StoreEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink) : Copier(source, sink, originalSize) {}
  void Code() override { ProcessedSize = Copier.CopyUntil(ProcessedSize, SizeLimit); }

 private:
  StoreCopier Copier;
};

// A stored item's packed data is its original bytes, so only
// min(packedSize, originalSize) bytes are ever copied. When the two sizes
// differ the item is damaged: the decoder stops at the shorter one (never
// writing more than originalSize bytes), and the pipeline reports the item
// as a CRC error.
class StoreDecoder : public Decoder {
 public:
  StoreDecoder(OutStream& sink, InStream& source, std::uint32_t packedSize, std::uint32_t originalSize)
      : Copier(source, sink, packedSize < originalSize ? packedSize : originalSize) {}
  // A copy of `from` where it stands, between `source` and `sink`.
  StoreDecoder(const StoreDecoder& from, OutStream& sink, InStream& source)
      : Decoder(from), Copier(from.Copier, source, sink) {}
  void Code() override { ProcessedSize = Copier.CopyUntil(ProcessedSize, SizeLimit); }

  // The decoder's memory: its block.
  static constexpr std::size_t kHeldBytes = kCoderBufferSize;

 private:
  StoreCopier Copier;
};

#include "entropy/Method1Decoder.h"

#include <algorithm>
#include <span>

Method1Decoder::Method1Decoder(OutStream& sink, InStream& source, std::uint32_t packedSize, std::uint32_t originalSize)
    : Block(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)),
      Coder(source, packedSize),
      Sink(sink),
      OriginalSize(originalSize) {}

Method1Decoder::Method1Decoder(const Method1Decoder& from, OutStream& sink, InStream& source)
    : Decoder(from),
      Block(std::make_unique_for_overwrite<std::uint8_t[]>(kCoderBufferSize)),
      Coder(from.Coder, source),
      Model(from.Model),
      Sink(sink),
      BlockPosition(from.BlockPosition),
      OriginalSize(from.OriginalSize) {
  std::copy_n(from.Block.get(), from.BlockPosition, Block.get());
}

Method1Decoder::~Method1Decoder() {
  try {
    WriteBlock();
  } catch (...) {
    // The owner did not call Finish and the sink failed: nothing can report
    // it from a destructor.
  }
}

void Method1Decoder::WriteBlock() {
  if (BlockPosition == 0) return;
  const std::uint32_t count = BlockPosition;
  BlockPosition = 0;
  Sink.Write(std::span<const std::uint8_t>(Block.get(), count));
}

void Method1Decoder::Code() {
  const std::uint32_t limit = std::min(SizeLimit, OriginalSize);
  while (ProcessedSize < limit) {
    // A decoder that has taken bytes its encoder cannot have written is
    // decoding a damaged item (one that claims more bytes than its packed
    // data holds): it stops, and the pipeline reports the item.
    if (Coder.ReadPastEnd()) {
      Damaged = true;
      return;
    }
    const std::uint32_t run = std::min({kCoderBufferSize - BlockPosition, limit - ProcessedSize, kDamageCheckInterval});
    std::uint8_t* bytes = Block.get() + BlockPosition;
    for (std::uint32_t i = 0; i < run; ++i) bytes[i] = Model.DecodeByte(Coder);
    BlockPosition += run;
    ProcessedSize += run;
    if (BlockPosition == kCoderBufferSize) WriteBlock();
  }
}

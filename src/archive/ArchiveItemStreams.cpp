#include "archive/ArchiveItemStreams.h"

#include <algorithm>

ArchiveItemOutStream::ArchiveItemOutStream(ArchiveWriter& writer) : Writer(writer) { Writer.ResetGarblePosition(); }

void ArchiveItemOutStream::Write(std::span<const std::uint8_t> buffer) {
  // The packed size of one attempt never exceeds what the writer accepts
  // (it refuses to pass 4 GB), so the count cannot wrap.
  ByteCount += static_cast<std::uint32_t>(buffer.size());
  if (!Writer.HasPassword()) {
    Writer.WriteBytes(buffer);
  } else {
    // OutStream promises not to touch the caller's bytes; garble a copy.
    while (!buffer.empty()) {
      const std::size_t n = std::min<std::size_t>(buffer.size(), kCoderBufferSize);
      Scratch.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      Writer.WritePacked(Scratch);
      buffer = buffer.subspan(n);
    }
  }
}

void ArchiveItemOutStream::Reset() {
  ByteCount = 0;
  Writer.ResetGarblePosition();
}

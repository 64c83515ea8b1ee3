// The LZ decoder's output window: a ring of W + 65536 bytes from which
// matches copy, written out in large pieces. Bytes between the flush position
// and the write position are decoded but not yet written; they are written as
// soon as no more than kMaxMatchLength free bytes remain, so that no token
// (at most kMaxMatchLength bytes) can overwrite them. The ring starts as
// zeros, which is what a damaged distance reaching before the item's first
// byte copies.
#pragma once

#include <cstdint>
#include <vector>

#include "lz/LzParams.h"
#include "streams/Stream.h"

class OutWindow {
 public:
  OutWindow(OutStream& output, std::uint32_t capacity) : Buffer(capacity, 0), Capacity(capacity), Output(output) {}

  void Put(std::uint8_t byte) {
    Buffer[WritePosition] = byte;
    if (++WritePosition == Capacity) WritePosition = 0;
    FlushWhenFull();
  }

  struct CopyEnds {
    std::uint8_t Last;  // the last byte written
    std::uint8_t Next;  // the byte after the copied source
  };

  // Copies `length` (1..kMaxMatchLength) bytes from `distance` + 1 back,
  // byte by byte, so that an overlapping source repeats its pattern.
  // distance < Capacity.
  CopyEnds Copy(std::uint32_t distance, std::uint32_t length) {
    std::uint32_t source = WritePosition >= distance + 1 ? WritePosition - distance - 1
                                                         : WritePosition + Capacity - distance - 1;
    std::uint8_t* bytes = Buffer.data();
    if (source + length < Capacity && WritePosition + length < Capacity) {
      // Neither end wraps: the common case.
      for (std::uint32_t i = 0; i < length; ++i) bytes[WritePosition + i] = bytes[source + i];
      source += length;
      WritePosition += length;
    } else {
      for (std::uint32_t i = 0; i < length; ++i) {
        bytes[WritePosition] = bytes[source];
        if (++WritePosition == Capacity) WritePosition = 0;
        if (++source == Capacity) source = 0;
      }
    }
    const CopyEnds ends{bytes[WritePosition == 0 ? Capacity - 1 : WritePosition - 1], bytes[source]};
    FlushWhenFull();
    return ends;
  }

  // Writes every byte not yet written.
  void Flush();

 private:
  void FlushWhenFull() {
    const std::uint32_t free = FlushPosition >= WritePosition ? FlushPosition - WritePosition
                                                              : FlushPosition + Capacity - WritePosition;
    if (free <= kMaxMatchLength) Flush();
  }

  std::vector<std::uint8_t> Buffer;
  std::uint32_t Capacity;
  std::uint32_t WritePosition = 0;
  std::uint32_t FlushPosition = 0;
  OutStream& Output;
};

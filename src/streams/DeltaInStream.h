// The encode side of the byte delta filter (method 3): each byte read is
// replaced by its difference from the byte before it, modulo 256. The
// previous byte starts at 0 and carries across reads, so any chunking of
// the item gives the same bytes.
#pragma once

#include <cstdint>
#include <span>

#include "streams/Stream.h"

class DeltaInStream : public InStream {
 public:
  explicit DeltaInStream(InStream& source) : Source(source) {}
  void Read(std::span<std::uint8_t> buffer) override {
    Source.Read(buffer);
    std::uint8_t previous = Previous;
    for (std::uint8_t& b : buffer) {
      const std::uint8_t value = b;
      b = static_cast<std::uint8_t>(value - previous);
      previous = value;
    }
    Previous = previous;
  }

 private:
  InStream& Source;  // not owned
  std::uint8_t Previous = 0;
};

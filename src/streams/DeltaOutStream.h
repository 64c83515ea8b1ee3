// The decode side of the byte delta filter (method 3): each byte written is
// added to the byte decoded before it, modulo 256. The caller's bytes stay
// as they are: the sums go through an own buffer of kCoderBufferSize bytes
// and reach the sink in blocks of at most that size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "streams/Stream.h"

class DeltaOutStream : public OutStream {
 public:
  explicit DeltaOutStream(OutStream& sink) : Sink(sink), Buffer(kCoderBufferSize) {}
  // A filter that goes on from the last byte `from` decoded, into `sink`.
  DeltaOutStream(const DeltaOutStream& from, OutStream& sink)
      : Sink(sink), Buffer(kCoderBufferSize), Previous(from.Previous) {}

  // The filter's memory: its buffer.
  static constexpr std::size_t kHeldBytes = kCoderBufferSize;
  void Write(std::span<const std::uint8_t> data) override {
    std::uint8_t previous = Previous;
    while (!data.empty()) {
      const std::size_t count = data.size() < Buffer.size() ? data.size() : Buffer.size();
      for (std::size_t j = 0; j < count; ++j) {
        previous = static_cast<std::uint8_t>(data[j] + previous);
        Buffer[j] = previous;
      }
      Previous = previous;  // kept even if the sink throws
      Sink.Write(std::span<const std::uint8_t>(Buffer.data(), count));
      data = data.subspan(count);
    }
  }

 private:
  OutStream& Sink;  // not owned
  std::vector<std::uint8_t> Buffer;
  std::uint8_t Previous = 0;
};

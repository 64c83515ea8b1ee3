// Streams over memory: the source and sink of in-memory coding (tests, fuzz
// targets, benchmarks).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "common/Exceptions.h"
#include "streams/Stream.h"

class MemoryInStream : public InStream {
 public:
  // Only a view is kept, so the caller's bytes must outlive the stream.
  explicit MemoryInStream(std::span<const std::uint8_t> data) : Data(data) {}
  void Read(std::span<std::uint8_t> buffer) override {
    // Position never passes Data.size(), so this subtraction cannot wrap. With 10 bytes and
    // Position 8, a request for 3 throws before anything is copied, and Position stays 8.
    if (buffer.size() > Data.size() - Position) throw TTMyExceptionMessage("Read past the end of memory");
    std::copy_n(Data.begin() + static_cast<std::ptrdiff_t>(Position), buffer.size(), buffer.begin());
    Position += buffer.size();
  }
  std::size_t GetPosition() const { return Position; }

 private:
  std::span<const std::uint8_t> Data;
  std::size_t Position = 0;
};

class MemoryOutStream : public OutStream {
 public:
  // Appends after earlier writes; `buffer` must not point into Data, which may reallocate as it
  // grows.
  void Write(std::span<const std::uint8_t> buffer) override { Data.insert(Data.end(), buffer.begin(), buffer.end()); }
  std::vector<std::uint8_t> Data;
};

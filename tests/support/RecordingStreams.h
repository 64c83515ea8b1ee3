// In-memory streams that also remember the size of every Read or Write they
// are given, for tests of how a coder or filter splits its input and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "streams/MemoryStreams.h"
#include "streams/Stream.h"

class RecordingInStream : public InStream {
 public:
  explicit RecordingInStream(std::span<const std::uint8_t> data) : Inner(data) {}
  void Read(std::span<std::uint8_t> buffer) override {
    Sizes.push_back(buffer.size());
    Inner.Read(buffer);
  }
  MemoryInStream Inner;
  std::vector<std::size_t> Sizes;
};

class RecordingOutStream : public OutStream {
 public:
  void Write(std::span<const std::uint8_t> buffer) override {
    Sizes.push_back(buffer.size());
    Data.insert(Data.end(), buffer.begin(), buffer.end());
  }
  std::vector<std::size_t> Sizes;
  std::vector<std::uint8_t> Data;
};

// An in-memory sink that also remembers the size of every Write it is given,
// for tests of how a coder or filter splits its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "streams/Stream.h"

class RecordingOutStream : public OutStream {
 public:
  void Write(std::span<const std::uint8_t> buffer) override {
    Sizes.push_back(buffer.size());
    Data.insert(Data.end(), buffer.begin(), buffer.end());
  }
  std::vector<std::size_t> Sizes;
  std::vector<std::uint8_t> Data;
};

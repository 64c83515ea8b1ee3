// An input stream that delivers its bytes until `failAt` of them have been
// read, then throws from the Read that would pass that point, as a source
// file that fails part way does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "streams/Stream.h"

class FailingInStream : public InStream {
 public:
  FailingInStream(const std::vector<std::uint8_t>& data, std::size_t failAt) : Data(data), FailAt(failAt) {}
  void Read(std::span<std::uint8_t> buffer) override {
    if (Position + buffer.size() > FailAt) throw std::runtime_error("read failed");
    std::memcpy(buffer.data(), Data.data() + Position, buffer.size());
    Position += buffer.size();
  }

 private:
  const std::vector<std::uint8_t>& Data;
  std::size_t FailAt;
  std::size_t Position = 0;
};

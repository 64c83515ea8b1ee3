// The coder interface that every method implements: the item pipeline raises
// SizeLimit step by step and calls Code until ProcessedSize reaches the item's
// size. A coder may overshoot SizeLimit but never the item's size.
#pragma once

#include <cstdint>

class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void Code() = 0;
  std::uint32_t ProcessedSize = 0;  // unpacked bytes consumed so far
  std::uint32_t SizeLimit = 0;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual void Code() = 0;
  std::uint32_t ProcessedSize = 0;  // unpacked bytes produced so far
  std::uint32_t SizeLimit = 0;
  // Set by a decoder that has found its packed data to be damaged (it took
  // more bytes than its encoder can have written); it then decodes nothing
  // more, and the item fails like any item whose CRC does not match.
  bool Damaged = false;
};

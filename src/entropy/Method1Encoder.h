// Method 1, encoder side: every bit of every byte, least significant first,
// through one BinaryCountModel and the arithmetic coder. The packed data is
// the coder's output alone; it is complete once Finish has run (at the
// latest when the encoder is destroyed).
#pragma once

#include <cstdint>
#include <memory>

#include "common/Coder.h"
#include "entropy/ArithmeticEncoder.h"
#include "entropy/BinaryCountModel.h"
#include "streams/Stream.h"

class Method1Encoder : public Encoder {
 public:
  Method1Encoder(InStream& source, std::uint32_t originalSize, OutStream& sink);
  void Code() override;
  // Writes the last packed bytes; errors of the sink pass through here,
  // whereas the destructor can only swallow them.
  void Finish() { Coder.Finish(); }

 private:
  void ReadBlock();

  std::uint32_t BytesRead = 0;
  std::uint32_t Size;
  std::unique_ptr<std::uint8_t[]> Block;
  ArithmeticEncoder Coder;
  BinaryCountModel Model{kMethod1CountParameter};
  InStream& Source;
  std::uint32_t BlockPosition = 0;
};

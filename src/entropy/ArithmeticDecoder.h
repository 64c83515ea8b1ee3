// Decoder side of the 15-bit integer arithmetic coder. The caller finds the
// symbol whose interval holds the code value (by its target, or by comparing
// the offset with the bounds of its candidates) and removes that interval.
// The packed bytes are read in blocks of kCoderBufferSize, never beyond the
// byte limit; past it the decoder feeds itself zero bytes, which cannot
// change what a complete stream decodes to. Each object holds its own
// registers and block; the operations are those of DecoderRegisters.
#pragma once

#include <cstdint>

#include "entropy/DecoderRegisters.h"
#include "entropy/PackedBlocks.h"
#include "streams/Stream.h"

class ArithmeticDecoder : public DecoderRegisters {
 public:
  // Reads the first block and loads 15 bits.
  ArithmeticDecoder(InStream& input, std::uint32_t byteLimit) : Blocks(input, byteLimit) { Start(Blocks, byteLimit); }
  // A copy of `from` at its point in the stream that reads the rest from
  // `input`, which must stand where from's input stands: both decode the
  // same decisions from here on.
  ArithmeticDecoder(const ArithmeticDecoder& from, InStream& input)
      : DecoderRegisters(from), Blocks(from.Blocks, input) {
    Rebind(Blocks);
  }
  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

  // The registers as a value, for a loop to decode with in a local, and
  // back; nothing else may decode through this object in between.
  DecoderRegisters Registers() const { return *this; }
  void SetRegisters(const DecoderRegisters& registers) { static_cast<DecoderRegisters&>(*this) = registers; }

 private:
  PackedBlocks Blocks;
};

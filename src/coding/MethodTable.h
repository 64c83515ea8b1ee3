// Construction of the coder of each method (0 store, 1, 2 LZ, 3 delta + LZ).
// A method whose coders this program does not hold has no factory: the
// method chain passes over it and decoding it gives result 4.
#pragma once

#include <cstdint>
#include <memory>

#include "coding/Coder.h"
#include "streams/Stream.h"

inline constexpr std::uint8_t kMethodCount = 4;

// An encoder together with the filter it reads through (method 3's delta
// stream). The coder is destroyed first: its last writes may still read.
struct EncoderStack {
  std::unique_ptr<InStream> Filter;
  std::unique_ptr<Encoder> Coder;
};

// A decoder together with the filter it writes through. The coder goes
// first, flushing its last bytes into the filter, then the filter.
struct DecoderStack {
  std::unique_ptr<OutStream> Filter;
  std::unique_ptr<Decoder> Coder;
};

bool HasEncoder(std::uint8_t method);
bool HasDecoder(std::uint8_t method);

// Empty Coder when the method has no encoder.
EncoderStack MakeEncoder(std::uint8_t method, InStream& source, std::uint32_t originalSize, OutStream& sink);
// Empty Coder when the method has no decoder.
DecoderStack MakeDecoder(std::uint8_t method, OutStream& sink, InStream& source, std::uint32_t packedSize,
                         std::uint32_t originalSize);

// Runs model code through a fresh arithmetic encoder or decoder in memory;
// the body gets the coder to code into.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "entropy/ArithmeticDecoder.h"
#include "entropy/ArithmeticEncoder.h"
#include "streams/MemoryStreams.h"
#include "support/RecordingStreams.h"

using Bytes = std::vector<std::uint8_t>;

template <class Body>
Bytes EncodeWith(Body body) {
  MemoryOutStream out;
  {
    ArithmeticEncoder coder(out);
    body(coder);
    coder.Finish();
  }
  return out.Data;
}

// Decodes from exactly `packed`: a read beyond it would throw.
template <class Body>
void DecodeWith(std::span<const std::uint8_t> packed, Body body) {
  MemoryInStream in(packed);
  ArithmeticDecoder coder(in, static_cast<std::uint32_t>(packed.size()));
  body(coder);
}

inline Bytes RandomBytes(std::size_t size, std::uint32_t seed, std::uint32_t alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % alphabet);
  return bytes;
}

// Mostly zeros with a few random bytes: about one byte in `oneIn` is set.
inline Bytes SkewedBytes(std::size_t size, std::uint32_t seed, std::uint32_t oneIn) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = rng() % oneIn == 0 ? static_cast<std::uint8_t>(rng()) : 0;
  return bytes;
}

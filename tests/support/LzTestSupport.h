// In-memory runs of the LZ coders for the tests.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "lz/LzDecoder.h"
#include "lz/LzParams.h"
#include "streams/MemoryStreams.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Counts what reaches it and keeps it.
class CollectingOutStream : public OutStream {
 public:
  void Write(std::span<const std::uint8_t> buffer) override {
    Writes.push_back(buffer.size());
    Data.insert(Data.end(), buffer.begin(), buffer.end());
  }
  std::vector<std::size_t> Writes;
  Bytes Data;
};

// Decodes from exactly `packed` (a read beyond it would throw), driving Code
// in steps of `step` bytes, until the item's size or until the decoder finds
// the stream damaged (`damaged`, when given, tells which).
inline Bytes LzUnpack(std::uint32_t dictSizeKb, std::span<const std::uint8_t> packed, std::uint32_t originalSize,
                      std::uint32_t step = 0xFFFFFFFF, bool* damaged = nullptr) {
  MemoryInStream in(packed);
  CollectingOutStream out;
  {
    LzDecoder decoder(out, in, static_cast<std::uint32_t>(packed.size()), originalSize, LzParamsFor(dictSizeKb));
    while (decoder.ProcessedSize < originalSize && !decoder.Damaged) {
      decoder.SizeLimit += std::min(step, originalSize - decoder.SizeLimit);
      decoder.Code();
    }
    decoder.Finish();
    if (damaged != nullptr) *damaged = decoder.Damaged;
  }
  return out.Data;
}

inline Bytes RandomBytes(std::size_t size, std::uint32_t seed, std::uint32_t alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % alphabet);
  return bytes;
}

inline constexpr std::uint32_t kAllDictSizesKb[] = {2, 4, 8, 16, 64, 128, 256, 512, 1024};

#include "lz/LzEncoder.h"

// Encodes in steps of `step` bytes, as the pipeline's driver does.
inline Bytes LzPack(std::uint32_t dictSizeKb, std::span<const std::uint8_t> input, std::uint32_t step = 0xFFFFFFFF) {
  MemoryInStream in(input);
  MemoryOutStream out;
  {
    const auto size = static_cast<std::uint32_t>(input.size());
    LzEncoder encoder(in, size, out, LzParamsFor(dictSizeKb));
    while (encoder.ProcessedSize < size) {
      encoder.SizeLimit += std::min(step, size - encoder.SizeLimit);
      encoder.Code();
    }
    encoder.Finish();
  }
  return out.Data;
}

// Words drawn with a skewed distribution, spaces and line breaks: text-like
// data with matches at all distances.
inline Bytes TextLike(std::size_t size, std::uint32_t seed, std::uint32_t vocabulary = 2000) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (std::uint32_t i = 0; i < vocabulary; ++i) {
    std::string word;
    for (std::uint32_t n = 1 + rng() % 9; n > 0; --n) word += static_cast<char>('a' + rng() % 26);
    words.push_back(word);
  }
  Bytes text;
  while (text.size() < size) {
    const std::uint32_t r = static_cast<std::uint32_t>(rng() % vocabulary);
    const std::string& word = words[r * r / vocabulary];
    text.insert(text.end(), word.begin(), word.end());
    text.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

inline std::string Alphabet62() {
  std::string text;
  for (char c = 'A'; c <= 'Z'; ++c) text += c;
  for (char c = 'a'; c <= 'z'; ++c) text += c;
  for (char c = 'A'; c <= 'J'; ++c) text += c;
  return text;
}

// Texts and their packed bytes with DictSizeKb 2.
struct LzVector {
  const char* Name;
  std::string Text;
  Bytes Packed;
};

inline const std::vector<LzVector>& LzVectors() {
  static const std::vector<LzVector> vectors = {
      {"OneLiteral", "a", {0x0C, 0x05}},
      {"ThreeLiterals", "abc", {0x0C, 0x19, 0x49, 0x06}},
      // a literal, then repeat number 0 (distance value 0) of length 9
      {"RepeatOfThePreviousByte", "aaaaaaaaaa", {0x0C, 0x13, 0x04}},
      // three literals, repeat number 2 (the initial distance value 2) of
      // length 11, a literal
      {"RepeatOfAnInitialDistance", "abcabcabcabcabd", {0x0C, 0x19, 0x49, 0x6E, 0x29, 0x29}},
      // eleven literals, then distance value 10 in class 0, length 8
      {"NewDistanceOfClass0",
       "abcdefghxyzabcdefgh",
       {0x0C, 0x19, 0x49, 0xBA, 0x3C, 0x31, 0xB2, 0x5F, 0xA7, 0xE0, 0x43, 0x0B}},
      // 52 literals, then distance value 51: class 1, unit 0, low part 3 of
      // 16 weighted candidates, length 10
      {"NewDistanceOfClass1WithWeightedLowBits",
       Alphabet62(),
       {0x04, 0x09, 0x31, 0x53, 0x53, 0xB9, 0x3A, 0xB5, 0xA5, 0x9A, 0x20, 0xE2, 0x94, 0x20, 0x00,
        0x22, 0x49, 0x27, 0x47, 0x1C, 0xB7, 0x30, 0xA7, 0xD0, 0x58, 0x45, 0xB3, 0xB8, 0x6E, 0x40,
        0x87, 0xEA, 0xD0, 0x8C, 0xBF, 0x5D, 0x3A, 0xAC, 0x02, 0x75, 0xDA, 0xEB, 0x07}},
  };
  return vectors;
}

// Exhaustive references for the match finders: every earlier position in
// the window is compared with the current one. Slow, exact, test-only.
#pragma once

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "lz/Hash3MatchFinder.h"

struct ReferenceMatch {
  std::uint32_t Length = 0;
  std::uint32_t Distance = 0;  // distance value: the source is Distance + 1 bytes back
};

// Number of equal bytes at the start of `a` and `b`, at most `cap`.
inline std::uint32_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t cap) {
  std::uint32_t length = 0;
  while (length + 8 <= cap) {
    std::uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) break;
    length += 8;
  }
  while (length < cap && a[length] == b[length]) ++length;
  return length;
}

// The longest common prefix of the string at `position` with the strings 1
// to `window` bytes before it, capped at min(maxLength, bytes left); among
// equally long ones the smallest distance. Length 0 when nothing is
// compared (position 0).
inline ReferenceMatch FindReferenceMatch(std::span<const std::uint8_t> data, std::uint32_t position,
                                         std::uint32_t window, std::uint32_t maxLength) {
  ReferenceMatch best;
  const std::uint32_t cap = std::min<std::uint32_t>(maxLength, static_cast<std::uint32_t>(data.size()) - position);
  const std::uint32_t reach = std::min(window, position);
  const std::uint8_t* here = data.data() + position;
  for (std::uint32_t distance = 0; distance < reach; ++distance) {
    const std::uint8_t* there = here - distance - 1;
    if (there[0] != here[0]) continue;  // cap >= 1 always
    const std::uint32_t length = CommonPrefix(here, there, cap);
    if (length > best.Length) {
      best.Length = length;
      best.Distance = distance;
      if (length == cap) break;
    }
  }
  return best;
}

// What the 3-byte hash finder must report at `position`: the latest
// position less than `maxDistance` + 1 bytes back with the same hash (the
// table keeps only that one) and, if its first two bytes are equal, 3.
inline ReferenceMatch FindReferenceHash3(std::span<const std::uint8_t> data, std::uint32_t position,
                                         std::uint32_t maxDistance) {
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  if (position + 3 > size) return {1, 0};
  const std::uint32_t h = Hash3MatchFinder::Hash(data[position], data[position + 1], data[position + 2]);
  const std::uint32_t reach = std::min(maxDistance, position);
  for (std::uint32_t distance = 0; distance < reach; ++distance) {
    const std::uint32_t q = position - distance - 1;
    if (Hash3MatchFinder::Hash(data[q], data[q + 1], data[q + 2]) != h) continue;
    if (data[q] == data[position] && data[q + 1] == data[position + 1]) return {3, distance};
    return {1, 0};
  }
  return {1, 0};
}

// Inputs of the kinds that stress a match finder.
enum class InputKind { SmallAlphabet2, SmallAlphabet4, Text, Runs, Copies, Random, NearRepeats, ZeroRecords, Periodic };

inline std::vector<std::uint8_t> MakeInput(InputKind kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data;
  data.reserve(size);
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  switch (kind) {
    case InputKind::SmallAlphabet2:
      while (data.size() < size) data.push_back(static_cast<std::uint8_t>('a' + pick(2)));
      break;
    case InputKind::SmallAlphabet4:
      while (data.size() < size) data.push_back(static_cast<std::uint8_t>('a' + pick(4)));
      break;
    case InputKind::Text: {
      static constexpr std::string_view kWords[] = {
          "the ",         "of ",      "and ",     "window ", "match ", "distance ", "length ",   "a ",    "to ", "in ",
          "is ",          "that ",    "for ",     "trie ",   "node ",  "string ",   "position ", "byte ", "\n",  ", ",
          "compression ", "encoder ", "decoder ", "THE ",    "table ", "run ",      "bits ",     ". "};
      while (data.size() < size) {
        for (char ch : kWords[pick(std::size(kWords))]) data.push_back(static_cast<std::uint8_t>(ch));
      }
      data.resize(size);
      break;
    }
    case InputKind::Runs:
      // Runs of one byte, some longer than the longest match, between short
      // stretches of other bytes.
      while (data.size() < size) {
        const std::uint8_t value = static_cast<std::uint8_t>(pick(3) == 0 ? pick(256) : 'a' + pick(3));
        const std::uint32_t runLength = pick(4) == 0 ? 200 + pick(400) : 1 + pick(12);
        data.insert(data.end(), runLength, value);
      }
      data.resize(size);
      break;
    case InputKind::Copies:
      // Random bytes with copies of earlier stretches, some near, some far,
      // some with a changed byte: long matches at every distance.
      while (data.size() < size) {
        if (data.size() < 64 || pick(3) == 0) {
          const std::uint32_t count = 1 + pick(40);
          for (std::uint32_t i = 0; i < count; ++i) data.push_back(static_cast<std::uint8_t>(pick(256)));
        } else {
          const std::uint32_t back = 1 + pick(static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 6000)));
          const std::uint32_t count = 2 + pick(pick(5) == 0 ? 600 : 30);
          const std::size_t from = data.size() - back;
          for (std::uint32_t i = 0; i < count; ++i) data.push_back(data[from + i]);  // may overlap
          if (pick(2) == 0) data.back() ^= static_cast<std::uint8_t>(1 + pick(255));
        }
      }
      data.resize(size);
      break;
    case InputKind::Random:
      while (data.size() < size) data.push_back(static_cast<std::uint8_t>(pick(256)));
      break;
    case InputKind::NearRepeats: {
      // One 240-byte record copied over and over, one byte changed per copy:
      // every string has many earlier ones sharing a long prefix.
      std::vector<std::uint8_t> record(240);
      for (auto& byte : record) byte = static_cast<std::uint8_t>(pick(256));
      while (data.size() < size) {
        record[pick(240)] = static_cast<std::uint8_t>(pick(256));
        data.insert(data.end(), record.begin(), record.end());
      }
      data.resize(size);
      break;
    }
    case InputKind::ZeroRecords:
      // Fixed-width records, mostly zeros, with a few short fields of small
      // values at fixed offsets: long runs of zeros of every length.
      while (data.size() < size) {
        std::vector<std::uint8_t> record(120, 0);
        record[pick(8)] = static_cast<std::uint8_t>(1 + pick(3));
        for (std::uint32_t i = 0, fields = pick(4); i < fields; ++i) {
          const std::uint32_t at = 16 + pick(100);
          for (std::uint32_t k = 0, n = 1 + pick(4); k < n && at + k < 120; ++k)
            record[at + k] = static_cast<std::uint8_t>('a' + pick(6));
        }
        data.insert(data.end(), record.begin(), record.end());
      }
      data.resize(size);
      break;
    case InputKind::Periodic: {
      // Periods of 1 to 300 bytes, each repeated past the longest match.
      while (data.size() < size) {
        const std::uint32_t period = 1 + pick(300);
        std::vector<std::uint8_t> unit(period);
        for (auto& byte : unit) byte = static_cast<std::uint8_t>('a' + pick(3));
        for (std::uint32_t copies = 1 + 600 / period; copies > 0; --copies)
          data.insert(data.end(), unit.begin(), unit.end());
      }
      data.resize(size);
      break;
    }
  }
  return data;
}

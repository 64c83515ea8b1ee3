// Finds the latest earlier occurrence of the next three bytes among the
// positions less than a maximum distance back, through a 4096-entry table
// indexed by a 12-bit hash of the three bytes.
#pragma once

#include <array>
#include <cstdint>

#include "lz/LzParams.h"
#include "lz/SlidingWindow.h"

class Hash3MatchFinder {
 public:
  static constexpr std::uint32_t kTableSize = 4096;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  // `maxDistance` bounds the returned distance values (below it); the
  // window must keep at least that many bytes behind the cursor.
  explicit Hash3MatchFinder(const SlidingWindow& window, std::uint32_t maxDistance = kClass2Start);

  // 3 with the distance value of a 3-byte match at the window's position,
  // or 1 (distance not written). Also enters the position into the table.
  std::uint32_t GetMatch(std::uint32_t& distance);
  // Forgets the position that is maxDistance bytes before the cursor.
  void Advance();

  static std::uint32_t Hash(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    return static_cast<std::uint32_t>(b0 ^ (b1 << 2) ^ (b2 << 4));
  }

 private:
  const SlidingWindow& Window;
  std::uint32_t MaxDistance;
  bool Full = false;
  std::array<std::uint32_t, kTableSize> Table;  // ring indexes, kEmpty when unused
};

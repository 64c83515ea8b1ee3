// The match the look-ahead keeps for one position, chosen from the answers
// of both finders. The serial parser and the finding workers choose through
// this one function, so that both hand the parser the same entries.
#pragma once

#include <cstdint>

#include "lz/Hash3MatchFinder.h"
#include "lz/LzParams.h"
#include "lz/BytePatriciaMatchFinder.h"

struct FoundMatch {
  std::uint32_t Distance = 0;  // 0 when Length is 1
  std::uint32_t Length = 1;    // 1: no usable match
  bool operator==(const FoundMatch&) const = default;
};

// 1 when L is at most 1, or too short for the class of distance D; else L.
inline std::uint32_t AcceptLength(std::uint32_t length, std::uint32_t distance) {
  if (length <= 1 || (length == 2 && distance >= kClass1Start) || (length == 3 && distance >= kClass2Start) ||
      (length == 4 && distance >= kClass5Start)) {
    return 1;
  }
  return length;
}

// Asks both finders at their window's position (which also enters the
// position into them) and keeps the Hash3 match only when it is longer, or
// one byte shorter and much nearer.
inline FoundMatch FindMatchAt(BytePatriciaMatchFinder& patricia, Hash3MatchFinder& hash3) {
  // Distances start defined: the finders write none for "no match".
  std::uint32_t patriciaDistance = 0;
  std::uint32_t patriciaLength = patricia.GetMatch(patriciaDistance);
  patriciaLength = AcceptLength(patriciaLength, patriciaDistance);
  std::uint32_t hashDistance = 0;
  std::uint32_t hashLength = hash3.GetMatch(hashDistance);
  hashLength = AcceptLength(hashLength, hashDistance);
  if (hashLength > patriciaLength ||
      (hashLength > 1 && hashLength == patriciaLength - 1 && patriciaDistance > (hashDistance + 32) * 128)) {
    return {hashDistance, hashLength};
  }
  return {patriciaLength > 1 ? patriciaDistance : 0, patriciaLength};
}

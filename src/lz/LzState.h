// The coding state that the LZ encoder and decoder update identically after
// every token, and that the look-ahead parser reads for its repeat distances.
// Each LZ encoder and decoder owns one, fresh when the coder is built.
//
// State values: 0, 2, 6, 7 follow a literal; 1, 3 follow a new-distance
// match; 4, 5 follow a repeat match.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::uint32_t kStateCount = 8;
inline constexpr std::uint32_t kRepCount = 4;

inline constexpr std::array<std::uint8_t, kStateCount> kLiteralNextState = {6, 2, 0, 2, 7, 7, 6, 0};
inline constexpr std::array<std::uint8_t, kStateCount> kMatchNextState = {1, 3, 1, 3, 3, 3, 1, 1};
inline constexpr std::array<std::uint8_t, kStateCount> kRepNextState = {4, 5, 4, 5, 5, 5, 4, 4};

struct LzState {
  std::uint32_t State = 0;
  // True after a match shorter than the maximum length: the most recent
  // distance cannot follow then, and the flags use their other column.
  bool AfterMatch = false;
  std::uint32_t LiteralContext = 0;  // 0..7 after a literal, 8..135 after a match
  // Circular; the slot RepIndex is overwritten by the next new distance, so
  // the most recent distance sits in slot (RepIndex - 1) mod 4.
  std::array<std::uint32_t, kRepCount> Reps = {3, 2, 1, 0};
  std::uint32_t RepIndex = 0;

  // Column of the flag tables: 0 after a short match, 1 otherwise.
  std::uint32_t FlagColumn() const { return AfterMatch ? 0 : 1; }

  std::uint32_t MostRecentSlot() const { return (RepIndex + kRepCount - 1) % kRepCount; }

  // Recency of a slot: 3 for the most recent distance down to 0 for the oldest.
  std::uint32_t Recency(std::uint32_t slot) const { return (slot + kRepCount - RepIndex) % kRepCount; }

  // Repeat number r names slot (RepIndex - 1 + r) mod 4: 0 the most recent
  // distance, 1 the oldest, 2 the second oldest, 3 the second most recent.
  std::uint32_t SlotOfRepeat(std::uint32_t repeat) const { return (RepIndex + kRepCount - 1 + repeat) % kRepCount; }
  std::uint32_t RepeatOfSlot(std::uint32_t slot) const { return (slot + kRepCount + 1 - RepIndex) % kRepCount; }

  // Takes the distance of a repeat match and moves it to the most recent
  // slot, shifting the slots between down by one; RepIndex stays.
  std::uint32_t TakeRepeat(std::uint32_t repeat) {
    std::uint32_t slot = SlotOfRepeat(repeat);
    const std::uint32_t distance = Reps[slot];
    const std::uint32_t front = MostRecentSlot();
    while (slot != front) {
      const std::uint32_t nextSlot = (slot + 1) % kRepCount;
      Reps[slot] = Reps[nextSlot];
      slot = nextSlot;
    }
    Reps[front] = distance;
    return distance;
  }

  void PushDistance(std::uint32_t distance) {
    Reps[RepIndex] = distance;
    RepIndex = (RepIndex + 1) % kRepCount;
  }
};

// The parameters that an item's dictionary size fixes for the LZ method: the
// distance classes in use and the window size W. Each LZ coder keeps its own
// copy.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::uint32_t kMaxMatchLength = 252;
inline constexpr std::uint32_t kMaxDistanceClasses = 6;

inline constexpr std::array<std::uint32_t, kMaxDistanceClasses> kDistanceUnitBits = {0, 4, 8, 13, 13, 13};
inline constexpr std::array<std::uint32_t, kMaxDistanceClasses> kDistanceUnitCounts = {48, 140, 85, 5, 16, 128};
inline constexpr std::array<std::uint32_t, kMaxDistanceClasses> kMinMatchLength = {2, 3, 4, 4, 4, 5};

// Starts of distance classes 1, 2 and 5, where the shortest match grows to 3,
// 4 and 5 bytes; the parser uses them by name.
inline constexpr std::uint32_t kClass1Start = 48;
inline constexpr std::uint32_t kClass2Start = 2288;
inline constexpr std::uint32_t kClass5Start = 196080;

// One distance class: distance values Start .. Start + Unit * UnitCount - 1.
// Unit indexes below Split are "low", the others "high".
struct DistanceClass {
  std::uint32_t Start = 0;
  std::uint32_t UnitBits = 0;
  std::uint32_t Unit = 1;
  std::uint32_t UnitCount = 0;
  std::uint32_t Split = 0;
  std::uint32_t HighCount = 0;
  std::uint32_t LowFull = 0;
  std::uint32_t HighStart = 0;
  std::uint32_t HighFull = 0;
};

struct LzParams {
  std::uint32_t DictSizeKb = 0;
  std::uint32_t ClassCount = 0;
  std::uint32_t WindowSize = 0;  // W: the number of distinct distance values
  std::array<DistanceClass, kMaxDistanceClasses> Classes{};
};

// True for the nine sizes 2, 4, 8, 16, 64, 128, 256, 512 and 1024.
bool IsValidDictionarySize(std::uint32_t dictSizeKb);
// Fills `params` for the size; throws TTMyExceptionMessage("Bad Dict Size")
// for any other value.
void SetDictionarySize(std::uint32_t dictSizeKb, LzParams& params);
// The same, returned.
inline LzParams LzParamsFor(std::uint32_t dictSizeKb) {
  LzParams params;
  SetDictionarySize(dictSizeKb, params);
  return params;
}

// The parameters that an item's dictionary size fixes for the LZ method: the
// distance classes in use and the window size W. Only one item is coded at a
// time, so one LzParams (gLzParams) serves the whole process.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::uint32_t kMaxMatchLength = 252;
inline constexpr std::uint32_t kMaxDistanceClasses = 6;

inline constexpr std::array<std::uint32_t, kMaxDistanceClasses> kDistanceUnitBits = {0, 4, 8, 13, 13, 13};
inline constexpr std::array<std::uint32_t, kMaxDistanceClasses> kDistanceUnitCounts = {48, 140, 85, 5, 16, 128};
inline constexpr std::array<std::uint32_t, kMaxDistanceClasses> kMinMatchLength = {2, 3, 4, 4, 4, 5};

// Starts of distance classes 1, 2 and 4, which the parser uses by name.
inline constexpr std::uint32_t kClass1Start = 48;
inline constexpr std::uint32_t kClass2Start = 2288;
inline constexpr std::uint32_t kClass4Start = 196080;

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

// The process-wide parameters of the item being coded.
extern LzParams gLzParams;

// True for the nine sizes 2, 4, 8, 16, 64, 128, 256, 512 and 1024.
bool IsValidDictionarySize(std::uint32_t dictSizeKb);
// Fills `params` for the size; throws TTMyExceptionMessage("Bad Dict Size")
// for any other value.
void SetDictionarySize(std::uint32_t dictSizeKb, LzParams& params);
// The same on the process-wide parameters.
inline void SetDictionarySize(std::uint32_t dictSizeKb) { SetDictionarySize(dictSizeKb, gLzParams); }

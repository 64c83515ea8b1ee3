// What may be coded at position P of an item: only classes, unit indexes and
// low bits that point inside the bytes already coded. Both LZ sides apply
// these limits, so they live in one place.
#pragma once

#include <cstdint>

#include "lz/LzParams.h"

// The number of distance classes whose distances can occur at P: the
// smallest i >= 1 with Start_i >= P, or all of them.
inline std::uint32_t ActiveClassCount(const LzParams& params, std::uint32_t position) {
  if (position > params.Classes[params.ClassCount - 1].Start) return params.ClassCount;
  for (std::uint32_t i = 1; i < params.ClassCount; ++i)
    if (params.Classes[i].Start >= position) return i;
  return params.ClassCount;
}

// Active symbols of the low unit-index model of a class at P > Start.
inline std::uint32_t LowUnitLimit(const DistanceClass& c, std::uint32_t position) {
  return position > c.LowFull ? c.Split : (position - c.Start - 1) / c.Unit + 1;
}

// Active symbols of the high unit-index model of a class at P > HighStart.
inline std::uint32_t HighUnitLimit(const DistanceClass& c, std::uint32_t position) {
  return position > c.HighFull ? c.HighCount : (position - c.HighStart - 1) / c.Unit + 1;
}

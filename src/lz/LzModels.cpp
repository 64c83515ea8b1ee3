#include "lz/LzModels.h"

LzModels::LzModels(const LzParams& params) : ClassModel(params.ClassCount), LengthModels(params.ClassCount + 1) {
  LowUnitModels.reserve(params.ClassCount);
  HighUnitModels.reserve(params.ClassCount);
  HighUnitFlags.reserve(params.ClassCount);
  for (std::uint32_t j = 0; j < params.ClassCount; ++j) {
    LowUnitModels.emplace_back(params.Classes[j].Split);
    HighUnitModels.emplace_back(params.Classes[j].HighCount);
    HighUnitFlags.emplace_back();
  }
}

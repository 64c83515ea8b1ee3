/*
 * Sizes the adaptive models to the distance classes in use and reports the memory they hold,
 * inline members first and then heap storage by capacity.
 */
#include "lz/LzModels.h"

LzModels::LzModels(const LzParams& params) : ClassModel(params.ClassCount), LengthModels(params.ClassCount + 1) {
  LowUnitModels.reserve(params.ClassCount);
  HighUnitModels.reserve(params.ClassCount);
  HighUnitFlags.reserve(params.ClassCount);
  // Index j is the distance class in all three vectors, so each pass appends one entry to each.
  for (std::uint32_t j = 0; j < params.ClassCount; ++j) {
    LowUnitModels.emplace_back(params.Classes[j].Split);
    HighUnitModels.emplace_back(params.Classes[j].HighCount);
    HighUnitFlags.emplace_back();
  }
}

std::size_t LzModels::HeldBytes() const {
  std::size_t bytes = sizeof(LzModels) + LengthModels.capacity() * sizeof(LengthModel) +
                      HighUnitFlags.capacity() * sizeof(ContextBitModel) + ClassModel.Counts.capacity() * 2;
  for (const std::vector<GrowingFrequencyTree>* models : {&LowUnitModels, &HighUnitModels}) {
    bytes += models->capacity() * sizeof(GrowingFrequencyTree);
    for (const GrowingFrequencyTree& model : *models) bytes += model.Counts.capacity() * sizeof(std::uint16_t);
  }
  return bytes;
}

// The adaptive models of one LZ coder. Encoder and decoder each build a fresh
// set with the same types, sizes and indexing, so that both sides pick the
// same model for every decision. "Flag" models are ContextBitModels; the
// flag tables are indexed by State and by the column of LzState::FlagColumn.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "entropy/ByteTreeModel.h"
#include "entropy/ContextBitModel.h"
#include "entropy/FrequencyTree.h"
#include "entropy/GrowingFrequencyTree.h"
#include "lz/LengthModel.h"
#include "lz/LzParams.h"
#include "lz/LzState.h"

inline constexpr std::uint32_t kLiteralContextCount = 136;  // 8 after a literal, 128 after a match

struct LzModels {
  // Built in this order: ClassModel, RepTree, RepTreeAfterMatch, MatchFlags,
  // RepZeroFlags, NewDistanceFlags, LiteralModels, LengthModels, then per
  // class its low and high unit models and its high-unit flag.
  explicit LzModels(const LzParams& params);

  // The memory of the set, its tables of every size included.
  std::size_t HeldBytes() const;

  GrowingFrequencyTree ClassModel;
  FrequencyTree<3> RepTree;                                              // repeat number - 1, not after a short match
  FrequencyTree<3> RepTreeAfterMatch;                                    // repeat number - 1 after a short match
  std::array<std::array<ContextBitModel, 2>, kStateCount> MatchFlags{};  // 1: a match follows
  std::array<ContextBitModel, kStateCount> RepZeroFlags{};               // 0: repeat number 0
  std::array<std::array<ContextBitModel, 2>, kStateCount> NewDistanceFlags{};  // 1: a new distance
  std::array<ByteTreeModel, kLiteralContextCount> LiteralModels{};
  // Entry 0 codes repeat-match lengths, entry 1 + j new-distance lengths of class j.
  std::vector<LengthModel> LengthModels;
  std::vector<GrowingFrequencyTree> LowUnitModels;   // Split_j symbols
  std::vector<GrowingFrequencyTree> HighUnitModels;  // HighCount_j symbols
  std::vector<ContextBitModel> HighUnitFlags;        // 1: the unit index is high
};

// The encoder of methods 2 and 3: takes each token from the LzParser and
// codes its decisions with the same models, in the same order and under the
// same position limits as LzDecoder reads them. A match whose distance is one
// of the Reps always goes as a repeat match. The packed data is complete once
// Finish has run (at the latest when the encoder is destroyed).
#pragma once

#include <cstdint>
#include <memory>

#include "common/Coder.h"
#include "common/TaskExecutor.h"
#include "entropy/ArithmeticEncoder.h"
#include "lz/LzModels.h"
#include "lz/LzParams.h"
#include "lz/LzParser.h"
#include "lz/LzState.h"
#include "lz/PositionMarks.h"
#include "lz/ScratchShelf.h"
#include "streams/Stream.h"

class LzEncoder : public Encoder {
 public:
  // `params` are those of the item's dictionary size (LzParamsFor).
  // `executor` may lend threads that find the matches of a large item ahead
  // (LzParser); the packed bytes do not depend on it. With a `shelf` the
  // arrays and models come from there and go back there (ScratchShelf);
  // the packed bytes do not depend on that either.
  LzEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink, const LzParams& params,
            TaskExecutor* executor = nullptr, ScratchShelf* shelf = nullptr);
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;
  ~LzEncoder() override;
  void Code() override;
  // Writes the last packed bytes; errors of the sink pass through here,
  // whereas the destructor can only swallow them.
  void Finish() { Coder.Finish(); }

 private:
  void EncodeToken();
  void EncodeLiteral();
  void EncodeRepeatMatch(const LzToken& token);
  void EncodeNewDistance(std::uint32_t position, std::uint32_t distance, std::uint32_t length);

  LzParams Params;
  ScratchShelf* Shelf;
  ArithmeticEncoder Coder;
  LzState State;
  LzParser Parser;
  PositionMarks Marks;
  std::unique_ptr<LzModels> Models;
  std::uint32_t Size;
};

// The encoder of methods 2 and 3: takes each token from the LzParser and
// codes its decisions with the same models, in the same order and under the
// same position limits as LzDecoder reads them. A match whose distance is one
// of the Reps always goes as a repeat match. The packed data is complete once
// Finish has run (at the latest when the encoder is destroyed).
#pragma once

#include <cstdint>
#include <memory>

#include "common/Coder.h"
#include "entropy/ArithmeticEncoder.h"
#include "lz/LzModels.h"
#include "lz/LzParams.h"
#include "lz/LzParser.h"
#include "lz/PositionMarks.h"
#include "streams/Stream.h"

class LzEncoder : public Encoder {
 public:
  // SetDictionarySize must have been called for the item.
  LzEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink);
  void Code() override;
  // Writes the last packed bytes; errors of the sink pass through here,
  // whereas the destructor can only swallow them.
  void Finish() { Coder.Finish(); }

 private:
  // A new distance split into the parts the decoder reads.
  struct NewDistance {
    std::uint32_t Class = 0;
    std::uint32_t Rest = 0;  // distance - Start of the class
    std::uint32_t Unit = 0;  // unit index
    std::uint32_t Base = 0;  // Start + Unit x unit size
    std::uint32_t LowBase = 0;  // Base + 256 x the direct high part, for units above 8 bits
    std::uint32_t Candidate = 0;
    std::uint32_t CandidateCount = 0;  // 0 when no weighted choice is coded
    std::uint32_t WeightBelow = 0;  // of the candidates nearer than the chosen one
    std::uint32_t Weight = 0;       // of the chosen candidate
    std::uint32_t WeightTotal = 0;
  };

  void EncodeToken();
  void EncodeLiteral();
  // False when the token breaks a rule the decoder relies on; it then goes
  // as a literal.
  bool PrepareNewDistance(std::uint32_t position, std::uint32_t distance, std::uint32_t length, NewDistance& nd);
  void EncodeNewDistance(std::uint32_t position, std::uint32_t length, const NewDistance& nd);

  LzParams Params;
  ArithmeticEncoder Coder;
  LzParser Parser;
  PositionMarks Marks;
  std::unique_ptr<LzModels> Models;
  std::uint32_t Size;
};

#include "lz/LzEncoder.h"

#include <algorithm>

#include "lz/LzState.h"
#include "lz/PositionLimits.h"

LzEncoder::LzEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink)
    : Params(gLzParams),
      Coder(sink),
      Parser(source, Params.WindowSize, originalSize, kMaxMatchLength),
      Marks(Params.WindowSize),
      Models(std::make_unique<LzModels>(Params)),
      Size(originalSize) {
  gLzState.Reset();
}

void LzEncoder::Code() {
  const std::uint32_t limit = std::min(SizeLimit, Size);
  while (ProcessedSize < limit) EncodeToken();
}

void LzEncoder::EncodeLiteral() {
  LzState& s = gLzState;
  LzModels& m = *Models;
  m.MatchFlags[s.State][s.FlagColumn()].Encode(0);
  s.State = kLiteralNextState[s.State];
  const std::uint32_t byte = Parser.CurrentByte();
  m.LiteralModels[s.LiteralContext].Encode(byte);
  s.AfterMatch = false;
  s.LiteralContext = byte >> 5;
}

void LzEncoder::EncodeToken() {
  LzState& s = gLzState;
  LzModels& m = *Models;
  const std::uint32_t position = ProcessedSize;
  const LzToken token = Parser.GetNext(s);
  std::uint32_t length = token.Length;
  const std::uint32_t distance = token.Distance;
  // The parser's tokens keep these rules; one that did not would make the
  // stream undecodable, so it goes as a literal instead.
  if (length >= 2 &&
      (distance >= position || distance >= Params.WindowSize || length > kMaxMatchLength || length > Size - position))
    length = 1;

  bool coded = false;
  if (length >= 2) {
    std::uint32_t slot = 0;
    while (slot < kRepCount && s.Reps[slot] != distance) ++slot;
    const std::uint32_t column = s.FlagColumn();
    if (slot < kRepCount) {
      const std::uint32_t repeat = s.RepeatOfSlot(slot);
      if (!(s.AfterMatch && repeat == 0)) {
        m.MatchFlags[s.State][column].Encode(1);
        m.NewDistanceFlags[s.State][column].Encode(0);
        if (s.AfterMatch) {
          m.RepTreeAfterMatch.Encode(repeat - 1);
        } else if (repeat == 0) {
          m.RepZeroFlags[s.State].Encode(0);
        } else {
          m.RepZeroFlags[s.State].Encode(1);
          m.RepTree.Encode(repeat - 1);
        }
        m.LengthModels[0].Encode(length, 2, s.State);
        s.State = kRepNextState[s.State];
        s.TakeRepeat(repeat);
        coded = true;
      }
    } else {
      NewDistance nd;
      if (PrepareNewDistance(position, distance, length, nd)) {
        m.MatchFlags[s.State][column].Encode(1);
        s.PushDistance(distance);
        m.NewDistanceFlags[s.State][column].Encode(1);
        EncodeNewDistance(position, length, nd);
        coded = true;
      }
    }
    if (coded) {
      s.LiteralContext = 8 + 8 * (Parser.MatchNextByte() >> 4) + (Parser.MatchLastByte() >> 5);
      s.AfterMatch = length != kMaxMatchLength;
    }
  }
  if (!coded) {
    EncodeLiteral();
    length = 1;
  }
  Parser.Advance(length);
  Marks.Update(position, length >= 2 ? distance : 0, length);
  ProcessedSize = position + length;
}

bool LzEncoder::PrepareNewDistance(std::uint32_t position, std::uint32_t distance, std::uint32_t length,
                                   NewDistance& nd) {
  // The class walk: subtract each class's size until the rest fits.
  std::uint32_t j = 0;
  std::uint32_t rest = distance;
  while (rest >= Params.Classes[j].Unit * Params.Classes[j].UnitCount) {
    rest -= Params.Classes[j].Unit * Params.Classes[j].UnitCount;
    ++j;
  }
  if (length < kMinMatchLength[j]) return false;
  const DistanceClass& c = Params.Classes[j];
  nd.Class = j;
  nd.Rest = rest;
  nd.Unit = rest >> c.UnitBits;
  nd.Base = c.Start + nd.Unit * c.Unit;
  if (c.UnitBits == 0) return true;
  const std::uint32_t low = rest & (c.Unit - 1);
  std::uint32_t lowBits = c.UnitBits;
  nd.LowBase = nd.Base;
  if (lowBits > 8) {
    nd.LowBase += 256 * (low >> 8);
    lowBits = 8;
  }
  nd.Candidate = low & ((1u << lowBits) - 1);
  if (position <= nd.LowBase) return true;
  nd.CandidateCount = std::min(position, nd.LowBase + (1u << lowBits)) - nd.LowBase;
  nd.Weight = Marks.WeightAt(position, nd.LowBase, nd.Candidate, length);
  // A candidate of weight 0 cannot be coded.
  if (nd.Weight == 0) return false;
  nd.WeightBelow = Marks.WeightSum(position, nd.LowBase, nd.Candidate, length);
  nd.WeightTotal = nd.WeightBelow + nd.Weight +
                   Marks.WeightSum(position, nd.LowBase + nd.Candidate + 1, nd.CandidateCount - nd.Candidate - 1, length);
  return true;
}

void LzEncoder::EncodeNewDistance(std::uint32_t position, std::uint32_t length, const NewDistance& nd) {
  LzState& s = gLzState;
  LzModels& m = *Models;
  const std::uint32_t j = nd.Class;
  const DistanceClass& c = Params.Classes[j];
  m.ClassModel.Encode(j, ActiveClassCount(Params, position));
  m.LengthModels[1 + j].Encode(length, kMinMatchLength[j], s.State);
  s.State = kMatchNextState[s.State];
  if (nd.Unit < c.Split) {
    if (position > c.HighStart) m.HighUnitFlags[j].Encode(0);
    m.LowUnitModels[j].Encode(nd.Unit, LowUnitLimit(c, position));
  } else {
    m.HighUnitFlags[j].Encode(1);
    m.HighUnitModels[j].Encode(nd.Unit - c.Split, HighUnitLimit(c, position));
  }
  if (c.UnitBits == 0) return;
  if (c.UnitBits > 8) ArithmeticEncoder::EncodeDirectBits((nd.Rest & (c.Unit - 1)) >> 8, c.UnitBits - 8);
  if (nd.CandidateCount == 0) return;
  ArithmeticEncoder::Encode(nd.WeightBelow, nd.WeightBelow + nd.Weight, nd.WeightTotal);
}

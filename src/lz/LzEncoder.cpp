#include "lz/LzEncoder.h"

#include <algorithm>
#include <cassert>

#include "lz/PositionLimits.h"

LzEncoder::LzEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink, const LzParams& params,
                     TaskExecutor* executor, ScratchShelf* shelf)
    : Params(params),
      Shelf(shelf),
      Coder(sink),
      Parser(source, Params.WindowSize, originalSize, kMaxMatchLength, executor, shelf),
      Marks(Params.WindowSize, shelf),
      Models(shelf != nullptr ? shelf->TakeModels(Params) : std::make_unique<LzModels>(Params)),
      Size(originalSize) {}

LzEncoder::~LzEncoder() {
  if (Shelf != nullptr) Shelf->GiveModels(std::move(Models), Params);
}

void LzEncoder::Code() {
  const std::uint32_t limit = std::min(SizeLimit, Size);
  while (ProcessedSize < limit) EncodeToken();
}

void LzEncoder::EncodeLiteral() {
  LzState& s = State;
  LzModels& m = *Models;
  m.MatchFlags[s.State][s.FlagColumn()].Encode(Coder, 0);
  s.State = kLiteralNextState[s.State];
  const std::uint32_t byte = Parser.CurrentByte();
  m.LiteralModels[s.LiteralContext].Encode(Coder, byte);
  s.AfterMatch = false;
  s.LiteralContext = byte >> 5;
}

void LzEncoder::EncodeRepeatMatch(const LzToken& token) {
  LzState& s = State;
  LzModels& m = *Models;
  // The parser names the repeat; right after a short match the most recent
  // distance cannot repeat (the byte after a full match differs).
  assert(s.Reps[token.RepSlot] == token.Distance && token.RepNumber == s.RepeatOfSlot(token.RepSlot));
  assert(!(s.AfterMatch && token.RepNumber == 0));
  const std::uint32_t column = s.FlagColumn();
  m.MatchFlags[s.State][column].Encode(Coder, 1);
  m.NewDistanceFlags[s.State][column].Encode(Coder, 0);
  if (s.AfterMatch) {
    m.RepTreeAfterMatch.Encode(Coder, token.RepNumber - 1);
  } else if (token.RepNumber == 0) {
    m.RepZeroFlags[s.State].Encode(Coder, 0);
  } else {
    m.RepZeroFlags[s.State].Encode(Coder, 1);
    m.RepTree.Encode(Coder, token.RepNumber - 1);
  }
  m.LengthModels[0].Encode(Coder, token.Length, 2, s.State);
  s.State = kRepNextState[s.State];
  s.TakeRepeat(token.RepNumber);
}

void LzEncoder::EncodeToken() {
  LzState& s = State;
  const std::uint32_t position = ProcessedSize;
  const LzToken token = Parser.GetNext(s);
  // The parser's matches point inside the bytes already coded and within the
  // window, and never run past the item.
  assert(token.Kind == LzTokenKind::Literal ||
         (token.Length >= 2 && token.Distance < position && token.Distance < Params.WindowSize &&
          token.Length <= kMaxMatchLength && token.Length <= Size - position));
  switch (token.Kind) {
    case LzTokenKind::Literal:
      EncodeLiteral();
      break;
    case LzTokenKind::RepeatMatch:
      EncodeRepeatMatch(token);
      break;
    case LzTokenKind::Match:
      EncodeNewDistance(position, token.Distance, token.Length);
      break;
  }
  if (token.Kind != LzTokenKind::Literal) {
    s.LiteralContext = 8 + 8 * (Parser.MatchNextByte() >> 4) + (Parser.MatchLastByte() >> 5);
    s.AfterMatch = token.Length != kMaxMatchLength;
  }
  Parser.Advance(token.Length);
  Marks.Update(position, token.Distance, token.Length);
  ProcessedSize = position + token.Length;
}

void LzEncoder::EncodeNewDistance(std::uint32_t position, std::uint32_t distance, std::uint32_t length) {
  LzState& s = State;
  LzModels& m = *Models;
  // The class walk: subtract each class's size until the rest fits.
  std::uint32_t j = 0;
  std::uint32_t rest = distance;
  while (rest >= Params.Classes[j].Unit * Params.Classes[j].UnitCount) {
    rest -= Params.Classes[j].Unit * Params.Classes[j].UnitCount;
    ++j;
  }
  // The parser's AcceptLength keeps every new distance at least as long as
  // its class's shortest match.
  assert(length >= kMinMatchLength[j]);
  const DistanceClass& c = Params.Classes[j];
  const std::uint32_t unit = rest >> c.UnitBits;

  const std::uint32_t column = s.FlagColumn();
  m.MatchFlags[s.State][column].Encode(Coder, 1);
  s.PushDistance(distance);
  m.NewDistanceFlags[s.State][column].Encode(Coder, 1);
  m.ClassModel.Encode(Coder, j, ActiveClassCount(Params, position));
  m.LengthModels[1 + j].Encode(Coder, length, kMinMatchLength[j], s.State);
  s.State = kMatchNextState[s.State];
  if (unit < c.Split) {
    if (position > c.HighStart) m.HighUnitFlags[j].Encode(Coder, 0);
    m.LowUnitModels[j].Encode(Coder, unit, LowUnitLimit(c, position));
  } else {
    m.HighUnitFlags[j].Encode(Coder, 1);
    m.HighUnitModels[j].Encode(Coder, unit - c.Split, HighUnitLimit(c, position));
  }
  if (c.UnitBits == 0) return;

  // The low bits: above the low 8 as direct bits, the low 8 as a choice
  // among the candidates weighted by the PositionMarks of their sources.
  const std::uint32_t low = rest & (c.Unit - 1);
  std::uint32_t lowBits = c.UnitBits;
  std::uint32_t lowBase = c.Start + unit * c.Unit;
  if (lowBits > 8) {
    Coder.EncodeDirectBits(low >> 8, lowBits - 8);
    lowBase += 256 * (low >> 8);
    lowBits = 8;
  }
  if (position <= lowBase) return;
  const std::uint32_t candidate = low & ((1u << lowBits) - 1);
  const std::uint32_t count = std::min(position, lowBase + (1u << lowBits)) - lowBase;
  // One pass over the candidates' marks: the total and the block sums,
  // from which the weight below the chosen one follows.
  PositionMarks::Scan scan;
  Marks.Weigh(position, lowBase, count, length, scan);
  const std::uint32_t weight = PositionMarks::WeightOf(scan, candidate);
  // The finders report the nearest of equally long matches, so no earlier
  // match copied this many bytes from the chosen source: its weight is not 0.
  assert(weight != 0);
  const std::uint32_t below = PositionMarks::Below(scan, candidate);
  const std::uint32_t total = scan.Total;
  Coder.Encode(below, below + weight, total);
}

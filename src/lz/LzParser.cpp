#include "lz/LzParser.h"

#include <algorithm>
#include <cassert>

#include "lz/MatchLength.h"

namespace {

// A repeat distance at recency `recency` wins over a new distance `distance`
// one byte longer when the new distance is far enough.
inline bool RepeatBeatsLonger(std::uint32_t recency, std::uint32_t distance) {
  switch (recency) {
    case 3:
      return distance > 48;
    case 2:
      return distance > 96;
    default:
      return distance > 128;
  }
}

// The chunked finder for an item that pays for it, on the threads the
// executor has free now, but two at least where it has them: a machine busy
// elsewhere still gets the two-chunk split, which halves the time on two
// processors of their own.
std::unique_ptr<ParallelMatchFinder> FinderAhead(InStream& source, std::uint32_t windowSize, std::uint32_t itemSize,
                                                 std::uint32_t maxLength, TaskExecutor* executor) {
  if (executor == nullptr) return nullptr;
  const std::uint32_t threads = std::min(executor->ThreadCount(), std::max(2u, executor->FreeThreads()));
  if (!FindsInParallel(itemSize, windowSize, threads)) return nullptr;
  return std::make_unique<ParallelMatchFinder>(source, itemSize, windowSize, maxLength, executor, threads);
}

}  // namespace

// Debug check of a finder's result against the bytes themselves.
bool LzParser::MatchIsReal(std::uint32_t distance, std::uint32_t length) const {
  if (distance >= Filled || distance >= Window.WindowSize || length > Total - Filled) return false;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::int32_t offset = static_cast<std::int32_t>(i);
    if (Window.ByteAt(offset) != Window.ByteAt(offset - static_cast<std::int32_t>(distance) - 1)) return false;
  }
  return true;
}

LzParser::LzParser(InStream& source, std::uint32_t windowSize, std::uint32_t itemSize, std::uint32_t maxLength,
                   TaskExecutor* executor, ScratchShelf* shelf)
    : Ahead(FinderAhead(source, windowSize, itemSize, maxLength, executor)),
      Window(Ahead ? Ahead->Bytes() : source, itemSize, maxLength, windowSize, shelf),
      Total(itemSize) {
  if (!Ahead) {
    Patricia.emplace(Window, shelf);
    Hash3.emplace(Window);
  }
  Fill(kLookahead);
}

inline void LzParser::Store(FoundMatch match) {
  LookaheadEntry& entry = Ring[FillIndex];
  entry.Distance = match.Distance;
  entry.Length = match.Length;
  assert(entry.Length < 2 || MatchIsReal(entry.Distance, entry.Length));
  entry.CurrentByte = Window.ByteAt(0);
  entry.LastByte = Window.ByteAt(static_cast<std::int32_t>(entry.Length) - 1);
  entry.NextByte =
      Window.ByteAt(static_cast<std::int32_t>(entry.Length) - static_cast<std::int32_t>(entry.Distance) - 1);
}

void LzParser::Fill(std::uint32_t count) {
  if (Ahead) {
    FillAhead(count);
    return;
  }
  BytePatriciaMatchFinder& patricia = *Patricia;
  Hash3MatchFinder& hash3 = *Hash3;
  for (; count > 0 && Filled < Total; --count) {
    Store(FindMatchAt(patricia, hash3));
    patricia.Advance();
    hash3.Advance();
    Window.Advance();
    if (++FillIndex == kLookahead) FillIndex = 0;
    ++Filled;
  }
}

void LzParser::FillAhead(std::uint32_t count) {
  ParallelMatchFinder& ahead = *Ahead;
  for (; count > 0 && Filled < Total; --count) {
    Store(ahead.Next());
    Window.Advance();
    if (++FillIndex == kLookahead) FillIndex = 0;
    ++Filled;
  }
}

LzParser::RepMatch LzParser::LongestRepMatch(std::uint32_t position, const LzState& state) const {
  RepMatch best;
  const std::uint32_t limit = std::min(Window.MaxLength, Total - position);
  const std::uint8_t* ring = Window.Data();
  const std::uint8_t* here = ring + Window.IndexAt(static_cast<std::int32_t>(position - Filled));
  std::uint32_t slot = state.RepIndex;
  for (std::uint32_t i = 0; i < kRepCount; ++i) {
    slot = (slot + kRepCount - 1) % kRepCount;  // most recent first
    const std::uint32_t distance = state.Reps[slot];
    if (distance >= position) continue;
    // Both strings are read forward through the mirror behind the ring.
    const std::uint8_t* there = ring + Window.IndexAt(static_cast<std::int32_t>(position - distance - 1 - Filled));
    const std::uint32_t length = MatchLength(here, there, limit);
    if (length > best.Length) {
      best.Length = length;
      best.Slot = slot;
    }
  }
  return best;
}

// A repeat distance takes the place of the finders' match at `position`
// when it is at least as long, or one byte shorter while the finders'
// distance is far enough for the repeat's recency.
LzParser::Choice LzParser::WithRepeat(std::uint32_t position, const LookaheadEntry& found, const LzState& state) const {
  Choice choice{found.Distance, found.Length, false, 0};
  const RepMatch rep = LongestRepMatch(position, state);
  choice.Recency = state.Recency(rep.Slot);
  if (rep.Length >= 2 && (rep.Length >= found.Length ||
                          (rep.Length + 1 == found.Length && RepeatBeatsLonger(choice.Recency, found.Distance)))) {
    choice.Distance = state.Reps[rep.Slot];
    choice.Length = rep.Length;
    choice.IsRep = true;
  }
  return choice;
}

// Rules 2 to 8: 1 (send a literal first) or the length of the match at P.
inline std::uint32_t LzParser::ChooseLength(const Choice& atP, const LzState& state) const {
  const std::uint32_t p = ReadPosition;
  const std::uint32_t d0 = atP.Distance;
  const std::uint32_t l0 = atP.Length;
  const bool isRep1 = atP.IsRep;

  // 2. A literal, or the last position of the item.
  if (l0 <= 1 || Filled - p <= 1) return l0;

  // 3. What P + 1 offers, with a repeat distance there too.
  const Choice atNext = WithRepeat(p + 1, EntryAhead(1), state);
  const std::uint32_t d1 = atNext.Distance;
  const std::uint32_t l1 = atNext.Length;
  const bool isRep2 = atNext.IsRep;

  // 4. What follows this match.
  const std::uint32_t m = EntryAhead(l0).Length;

  // 5. Equal lengths with a literal after the match. Without a repeat
  // distance at P + 1 the rule decides only under its condition;
  // otherwise the next rules apply.
  if (l1 == l0 && m == 1) {
    if (isRep2) {
      if (!isRep1) return 1;
      return atNext.Recency < atP.Recency ? l0 : 1;
    }
    if (d0 >= d1 && !isRep1) return 1;
  }
  // 6. A longer match at P + 1.
  if (l1 > l0 && !isRep1 && (l1 > m || (l1 == m && isRep2))) return 1;
  // 7. A nearly as long match at P + 1 that is much nearer.
  if (l1 >= 2 && l1 + 1 >= l0 && !isRep1) {
    if (isRep2 && RepeatBeatsLonger(atNext.Recency, d0)) return 1;
    if (d0 > (d1 + 32) * 256) return 1;
  }
  // 8. Literals around: look at P + 2.
  if (m == 1 && l1 == 1) {
    const std::uint32_t m2 = EntryAhead(l0 + 1).Length;
    const LookaheadEntry& second = EntryAhead(2);
    if (second.Length > l0 && second.Length > m2) return 1;
    if (m2 == 1 && second.Length == l0 && d0 >= second.Distance) return 1;
  }
  return l0;
}

LzToken LzParser::GetNext(const LzState& state) {
  LookaheadEntry& current = Ring[ReadIndex];
  const std::uint32_t p = ReadPosition;

  // 1. A repeat distance at P; the entry then describes it.
  const Choice atP = WithRepeat(p, current, state);
  if (atP.IsRep) {
    current.Distance = atP.Distance;
    current.Length = atP.Length;
    current.LastByte = ByteAtPosition(p + atP.Length - 1);
    current.NextByte = ByteAtPosition(p + atP.Length - atP.Distance - 1);
  }

  LzToken token;
  const std::uint32_t length = ChooseLength(atP, state);
  if (length <= 1) return token;
  token.Length = length;
  token.Distance = atP.Distance;
  token.Kind = LzTokenKind::Match;
  for (std::uint32_t slot = 0; slot < kRepCount; ++slot) {
    if (state.Reps[slot] == atP.Distance) {
      token.Kind = LzTokenKind::RepeatMatch;
      token.RepSlot = slot;
      token.RepNumber = state.RepeatOfSlot(slot);
      break;
    }
  }
  return token;
}

void LzParser::Advance(std::uint32_t length) {
  ReadIndex = (ReadIndex + length) % kLookahead;
  ReadPosition += length;
  Fill((ReadIndex + kLookahead - FillIndex) % kLookahead);
}

// The look-ahead parser of the LZ encoder: runs both match finders 300
// positions ahead of the encoder, keeps their preferred match for each of
// those positions in a ring, and at the encoder's position chooses the token
// to send, weighing it against the repeat distances and against what the
// next positions offer (one step of lazy evaluation).
//
// Use, for an item of `itemSize` bytes read from `source`:
//   LzParser parser(source, W, itemSize);
//   while (position < itemSize) {
//     LzToken token = parser.GetNext(state);  // the coder's LzState
//     ... code the token, using parser.CurrentByte() for a literal and
//     MatchLastByte() / MatchNextByte() for the literal context after a
//     match ...
//     parser.Advance(token.Length);
//     position += token.Length;
//   }
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "lz/FoundMatch.h"
#include "lz/Hash3MatchFinder.h"
#include "lz/LzParams.h"
#include "lz/LzState.h"
#include "lz/BytePatriciaMatchFinder.h"
#include "lz/ParallelMatchFinder.h"
#include "common/TaskExecutor.h"
#include "lz/SlidingWindow.h"
#include "streams/Stream.h"

enum class LzTokenKind : std::uint8_t {
  Literal,      // one byte: CurrentByte()
  Match,        // a distance that is not among the Reps
  RepeatMatch,  // a distance held in Reps[RepSlot]
};

struct LzToken {
  LzTokenKind Kind = LzTokenKind::Literal;
  // 1 for a literal; 2..252 for a match (never beyond the item's end).
  std::uint32_t Length = 1;
  // Distance value: the match copies from Distance + 1 bytes back. Below the
  // position and below W. 0 for a literal.
  std::uint32_t Distance = 0;
  // RepeatMatch only: the slot of Reps that holds Distance, and the repeat
  // number coded for it, (RepSlot - RepIndex + 1) mod 4 (0: the most recent
  // distance; never 0 right after a match shorter than 252).
  std::uint32_t RepSlot = 0;
  std::uint32_t RepNumber = 0;
};

// One position of the look-ahead.
struct LookaheadEntry {
  std::uint32_t Distance = 0;    // of the chosen match; 0 for a literal
  std::uint32_t Length = 1;      // 1: no usable match
  std::uint8_t CurrentByte = 0;  // the byte at this position
  std::uint8_t LastByte = 0;     // the byte at position + Length - 1
  std::uint8_t NextByte = 0;     // the byte at position + Length - Distance - 1
};

class LzParser {
 public:
  static constexpr std::uint32_t kLookahead = 300;

  // Reads the item through `source` (not owned) and fills the look-ahead at
  // once. `windowSize` is W of the item's dictionary size. An item that
  // FindsInParallel with the threads `executor` has free gets its matches
  // found ahead on them (ParallelMatchFinder); the tokens are the same.
  // The window's and the finders' arrays come from `shelf` when there is
  // one (ScratchShelf).
  LzParser(InStream& source, std::uint32_t windowSize, std::uint32_t itemSize,
           std::uint32_t maxLength = kMaxMatchLength, TaskExecutor* executor = nullptr, ScratchShelf* shelf = nullptr);

  LzParser(const LzParser&) = delete;
  LzParser& operator=(const LzParser&) = delete;

  // The token at the encoder's position, chosen against the repeat
  // distances of `state` as they stand now (state is only read).
  LzToken GetNext(const LzState& state);

  // Bytes of the entry at the encoder's position, valid after GetNext for
  // the token it returned: the literal byte, and for a match the last byte
  // it copies and the byte after its source.
  std::uint8_t CurrentByte() const { return Ring[ReadIndex].CurrentByte; }
  std::uint8_t MatchLastByte() const { return Ring[ReadIndex].LastByte; }
  std::uint8_t MatchNextByte() const { return Ring[ReadIndex].NextByte; }

  // Consumes `length` positions (the token's length) and runs the finders
  // over as many new positions.
  void Advance(std::uint32_t length);

  // The encoder's position in the item.
  std::uint32_t Position() const { return ReadPosition; }

  // 1 when L is at most 1, or too short for the class of distance D; else L.
  static std::uint32_t AcceptLength(std::uint32_t length, std::uint32_t distance) {
    return ::AcceptLength(length, distance);
  }

  // The look-ahead entry `ahead` positions after the encoder's (ahead below
  // 300); positions the finders have not reached read as literals.
  const LookaheadEntry& Lookahead(std::uint32_t ahead) const { return EntryAhead(ahead); }

  struct RepMatch {
    std::uint32_t Length = 0;  // 0 when no repeat distance applies
    std::uint32_t Slot = 0;
  };
  // The longest match at `position` at one of the Reps, ties going to the
  // more recent distance.
  RepMatch LongestRepMatch(std::uint32_t position, const LzState& state) const;

 private:
  // A match the parser weighs at one position: the finders' match, or the
  // repeat distance that took its place.
  struct Choice {
    std::uint32_t Distance = 0;
    std::uint32_t Length = 1;
    bool IsRep = false;         // Distance is one of the Reps
    std::uint32_t Recency = 0;  // of the longest repeat match there
  };
  // The finders' match `found` at `position`, or the repeat match that
  // takes its place.
  Choice WithRepeat(std::uint32_t position, const LookaheadEntry& found, const LzState& state) const;
  // The length to send at the encoder's position, `atP` the choice there:
  // its length, or 1 when a literal goes first (one step of lazy evaluation
  // against P + 1 and P + 2).
  std::uint32_t ChooseLength(const Choice& atP, const LzState& state) const;

  void Fill(std::uint32_t count);
  // Fill from the answers found ahead.
  void FillAhead(std::uint32_t count);
  // Writes the entry of the position the window stands at and moves on.
  void Store(FoundMatch match);
  bool MatchIsReal(std::uint32_t distance, std::uint32_t length) const;
  // The entry `ahead` positions after the encoder's; positions that the
  // finders have not reached (only near the end of the item) read as
  // literals.
  const LookaheadEntry& EntryAhead(std::uint32_t ahead) const {
    static constexpr LookaheadEntry kLiteral{};
    if (ahead >= Filled - ReadPosition) return kLiteral;
    std::uint32_t slot = ReadIndex + ahead;
    if (slot >= kLookahead) slot -= kLookahead;
    return Ring[slot];
  }
  // The byte at position `position` of the item, which lies within W + 300
  // bytes behind the finders or less than 252 bytes ahead of them.
  std::uint8_t ByteAtPosition(std::uint32_t position) const {
    return Window.ByteAt(static_cast<std::int32_t>(position - Filled));
  }

  // Present when the matches are found ahead; then it reads the source and
  // the window reads through it, and the parser holds no finders.
  std::unique_ptr<ParallelMatchFinder> Ahead;
  SlidingWindow Window;
  std::optional<BytePatriciaMatchFinder> Patricia;
  std::optional<Hash3MatchFinder> Hash3;
  std::array<LookaheadEntry, kLookahead> Ring{};
  std::uint32_t ReadIndex = 0;
  std::uint32_t FillIndex = 0;
  std::uint32_t Filled = 0;
  std::uint32_t Total = 0;
  std::uint32_t ReadPosition = 0;
};

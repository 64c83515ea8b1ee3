#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "support/LzTestSupport.h"
#include "lz/LengthModel.h"
#include "lz/LzState.h"
#include "lz/MatchLength.h"
#include "lz/OutWindow.h"
#include "lz/PositionLimits.h"
#include "lz/PositionMarks.h"

namespace {

TEST(LzState, TransitionTables) {
  // state: literal, match, repeat
  const std::uint8_t table[8][3] = {{6, 1, 4}, {2, 3, 5}, {0, 1, 4}, {2, 3, 5},
                                    {7, 3, 5}, {7, 3, 5}, {6, 1, 4}, {0, 1, 4}};
  for (std::uint32_t s = 0; s < 8; ++s) {
    EXPECT_EQ(kLiteralNextState[s], table[s][0]) << s;
    EXPECT_EQ(kMatchNextState[s], table[s][1]) << s;
    EXPECT_EQ(kRepNextState[s], table[s][2]) << s;
  }
}

struct RepeatCase {
  std::uint32_t Repeat;
  std::uint32_t Distance;
  std::array<std::uint32_t, 4> RepsAfter;
};

// Reps {3, 2, 1, 0} after pushing 10 (RepIndex 1): most recent 10, then 0,
// 1, 2 going back; repeat number 0 is 10, 1 the oldest (2), 2 the second
// oldest (1), 3 the second most recent (0).
TEST(LzState, RepeatNumbersMoveTheirDistanceToTheFront) {
  const RepeatCase cases[] = {
      {0, 10, {10, 2, 1, 0}}, {1, 2, {2, 1, 0, 10}}, {2, 1, {1, 2, 0, 10}}, {3, 0, {0, 2, 1, 10}}};
  for (const RepeatCase& c : cases) {
    LzState state;
    state.PushDistance(10);
    EXPECT_EQ(state.RepeatOfSlot(state.SlotOfRepeat(c.Repeat)), c.Repeat);
    EXPECT_EQ(state.TakeRepeat(c.Repeat), c.Distance) << c.Repeat;
    EXPECT_EQ(state.RepIndex, 1u);
    EXPECT_EQ(state.Reps, c.RepsAfter) << c.Repeat;
    EXPECT_EQ(state.Reps[state.MostRecentSlot()], c.Distance);
  }
}

TEST(LzState, FreshStateRepeatsThePreviousByteFirst) {
  LzState state;
  EXPECT_EQ(state.Reps[state.SlotOfRepeat(0)], 0u);
  EXPECT_EQ(state.Recency(state.MostRecentSlot()), 3u);
  EXPECT_EQ(state.FlagColumn(), 1u);
}

struct MarkCase {
  const char* Name;
  std::uint32_t Position, Distance, Length;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> Expected;  // position, mark
};

// Marks after "abcd" (four literals) and one more token.
TEST(PositionMarks, UpdateResetsTheNewBytesBeforeRaisingTheSources) {
  const MarkCase cases[] = {
      {"Literal", 4, 0, 1, {{4, 0x0001}, {3, 0x0001}}},
      // copies 3 bytes from position 0: CopyReach 3, 2 at positions 0, 1
      {"Match", 4, 3, 3, {{4, 0x0301}, {5, 0x0001}, {6, 0x0001}, {0, 0x0003}, {1, 0x0002}, {2, 0x0001}}},
      // distance 0, length 5 overlaps its own bytes: the source 3..7 is
      // raised after the new bytes 4..8 were reset.
      {"Overlapping", 4, 0, 5, {{3, 0x0005}, {4, 0x0504}, {5, 0x0003}, {6, 0x0002}, {7, 0x0001}, {8, 0x0001}}},
  };
  for (const MarkCase& c : cases) {
    PositionMarks marks(2288);
    for (std::uint32_t p = 0; p < 4; ++p) marks.Update(p, 0, 1);
    marks.Update(c.Position, c.Distance, c.Length);
    for (const auto& [position, mark] : c.Expected) EXPECT_EQ(marks.At(position), mark) << c.Name << " " << position;
  }
}

TEST(PositionMarks, WeightsFollowStartLengthAndCopyReach) {
  PositionMarks marks(2288);
  for (std::uint32_t p = 0; p < 10; ++p) marks.Update(p, 0, 1);
  marks.Update(10, 9, 4);  // starts a match of 4 at 10, copies 4 bytes from 0
  // 14 bytes so far; candidates from base 0 at position 14: sources 13 down to 0.
  const std::vector<std::uint32_t> expected = {1, 1, 1, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  for (std::uint32_t k = 0; k < 14; ++k) EXPECT_EQ(marks.WeightAt(14, 0, k, 4), expected[k]) << k;
  EXPECT_EQ(marks.WeightSum(14, 0, 14, 4), 18u);
  EXPECT_EQ(marks.WeightSum(14, 0, 4, 4), 9u);
  std::uint32_t below = 0;
  std::uint32_t weight = 0;
  EXPECT_EQ(marks.FindCandidate(14, 0, 4, 3, below, weight), 3u);  // 3 lies in [3, 9)
  EXPECT_EQ(below, 3u);
  EXPECT_EQ(weight, 6u);
  EXPECT_EQ(marks.FindCandidate(14, 0, 4, 17, below, weight), 12u);
}

// Near a multiple of the table size the candidates wrap around its end.
TEST(PositionMarks, WeightSumAcrossTheWrapEqualsTheSingleWeights) {
  PositionMarks marks(2288);  // 2588 entries
  std::mt19937 rng(5);
  std::uint32_t position = 0;
  while (position < 2700) {
    const std::uint32_t length = rng() % 3 == 0 ? 1 : 2 + rng() % 8;
    marks.Update(position, position > 300 ? rng() % 300 : 0, length);
    position += length;
  }
  for (std::uint32_t base : {0u, 40u, 150u, 200u}) {
    for (std::uint32_t length : {2u, 3u, 5u}) {
      std::uint32_t sum = 0;
      for (std::uint32_t k = 0; k < 256; ++k) sum += marks.WeightAt(position, base, k, length);
      EXPECT_EQ(marks.WeightSum(position, base, 256, length), sum) << base << " " << length;
    }
  }
}

struct LimitCase {
  std::uint32_t DictSizeKb, Position, Classes;
};

TEST(PositionLimits, ClassesBecomePossibleAfterTheirStart) {
  const LimitCase cases[] = {{2, 1, 1},       {2, 48, 1},      {2, 49, 2},        {2, 100000, 2},
                             {1024, 2288, 2}, {1024, 2289, 3}, {1024, 196080, 5}, {1024, 196081, 6},
                             {64, 24048, 3},  {64, 24049, 4},  {64, 1u << 30, 4}};
  for (const LimitCase& c : cases) {
    LzParams params;
    SetDictionarySize(c.DictSizeKb, params);
    EXPECT_EQ(ActiveClassCount(params, c.Position), c.Classes) << c.DictSizeKb << " " << c.Position;
  }
}

TEST(PositionLimits, UnitIndexesOfClass0FollowThePosition) {
  LzParams params;
  SetDictionarySize(2, params);
  const DistanceClass& c = params.Classes[0];
  EXPECT_EQ(c.HighStart, 16u);
  EXPECT_EQ(LowUnitLimit(c, 1), 1u);
  EXPECT_EQ(LowUnitLimit(c, 15), 15u);
  EXPECT_EQ(LowUnitLimit(c, 16), 16u);  // the last position without a high flag
  EXPECT_EQ(HighUnitLimit(c, 17), 1u);
  EXPECT_EQ(HighUnitLimit(c, 48), 32u);
  EXPECT_EQ(HighUnitLimit(c, 1000), 32u);
}

// Every length of every minimum goes through the length model and back.
TEST(LengthModel, EveryLengthRoundTrips) {
  for (std::uint32_t minimum : {2u, 3u, 4u, 5u}) {
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t l = minimum; l <= kMaxMatchLength; ++l) lengths.push_back(l);
    for (std::uint32_t l = kMaxMatchLength; l >= minimum; --l) lengths.push_back(l);
    MemoryOutStream out;
    {
      ArithmeticEncoder coder(out);
      LengthModel model;
      for (std::size_t i = 0; i < lengths.size(); ++i) model.Encode(coder, lengths[i], minimum, i % 8);
      coder.Finish();
    }
    MemoryInStream in(out.Data);
    ArithmeticDecoder coder(in, static_cast<std::uint32_t>(out.Data.size()));
    LengthModel model;
    for (std::size_t i = 0; i < lengths.size(); ++i)
      ASSERT_EQ(model.Decode(coder, minimum, i % 8), lengths[i]) << "minimum " << minimum;
  }
}

// 252 goes through the escape of Tree8Upper, even where the buckets reach it.
TEST(LengthModel, MaximumLengthTakesTheEscape) {
  for (std::uint32_t minimum : {2u, 5u}) {
    MemoryOutStream out;
    LengthModel model;
    {
      ArithmeticEncoder coder(out);
      model.Encode(coder, kMaxMatchLength, minimum, 0);
      coder.Finish();
    }
    EXPECT_EQ(model.Tree8Upper.Counts[8 + 0], 2);
    EXPECT_EQ(model.BucketTree.Counts[1], 10);
  }
}

class WriteLog : public OutStream {
 public:
  void Write(std::span<const std::uint8_t> buffer) override { Pieces.emplace_back(buffer.begin(), buffer.end()); }
  std::vector<Bytes> Pieces;
};

// The first differing byte at every offset of the first three words and
// every cap around them: the word compare must stop at the byte that
// differs and never count past the cap, even when the bytes after it agree.
TEST(MatchLength, StopsAtTheFirstDifferenceOrTheCap) {
  std::array<std::uint8_t, 32> a;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(0x30 + i);
  for (std::uint32_t differs = 0; differs <= a.size(); ++differs) {
    std::array<std::uint8_t, 32> b = a;
    if (differs < b.size()) b[differs] ^= 0x80;
    for (std::uint32_t cap = 0; cap <= 25; ++cap) {
      EXPECT_EQ(MatchLength(a.data(), b.data(), cap), std::min(differs, cap))
          << "differs " << differs << ", cap " << cap;
    }
  }
}

TEST(OutWindow, FlushesWhenAtMost252BytesAreFreeAndWrapsInTwoPieces) {
  WriteLog log;
  OutWindow window(log, 1000);
  for (int i = 0; i < 747; ++i) window.Put(static_cast<std::uint8_t>(i));
  EXPECT_TRUE(log.Pieces.empty());  // 253 free
  window.Put(0xAA);                 // 252 free
  ASSERT_EQ(log.Pieces.size(), 1u);
  EXPECT_EQ(log.Pieces[0].size(), 748u);
  for (int i = 0; i < 800; ++i) window.Put(static_cast<std::uint8_t>(i));
  window.Flush();
  ASSERT_EQ(log.Pieces.size(), 4u);
  // the next flush after 748 more bytes: 252 to the end of the ring and 496
  // from its start; then the 52 left
  EXPECT_EQ(log.Pieces[1].size(), 252u);
  EXPECT_EQ(log.Pieces[2].size(), 496u);
  EXPECT_EQ(log.Pieces[3].size(), 52u);
}

TEST(OutWindow, OverlappingCopyRepeatsThePattern) {
  CollectingOutStream out;
  OutWindow window(out, 1000);
  for (std::uint8_t b : ToBytes("xab")) window.Put(b);
  const OutWindow::CopyEnds ends = window.Copy(1, 7);  // from 2 back: "ab" again and again
  EXPECT_EQ(ends.Last, 'a');
  EXPECT_EQ(ends.Next, 'b');
  window.Flush();
  EXPECT_EQ(out.Data, ToBytes("xababababa"));
}

// A distance before the first byte copies the window's initial zeros.
TEST(OutWindow, DistanceBeforeTheStartCopiesZeros) {
  CollectingOutStream out;
  OutWindow window(out, 1000);
  window.Put('q');
  window.Copy(5, 3);
  window.Flush();
  EXPECT_EQ(out.Data, (Bytes{'q', 0, 0, 0}));
}

// Random puts and copies against the byte-by-byte definition, through a
// small ring (copies across its end, flushes between them): short copies
// and long ones, sources that end just before the target, overlapping ones,
// and distances up to the largest allowed.
TEST(OutWindow, CopiesEqualTheByteByByteDefinition) {
  constexpr std::uint32_t kCapacity = 1500;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    CollectingOutStream out;
    OutWindow window(out, kCapacity);
    Bytes expected;
    std::mt19937 rng(seed);
    while (expected.size() < 20 * kCapacity) {
      if (expected.empty() || rng() % 4 == 0) {
        const auto byte = static_cast<std::uint8_t>(rng());
        window.Put(byte);
        expected.push_back(byte);
        continue;
      }
      const std::uint32_t kind = rng() % 4;
      const auto length = static_cast<std::uint32_t>(kind == 0 ? 1 + rng() % kMaxMatchLength : 1 + rng() % 20);
      const std::uint32_t reach = std::min<std::uint32_t>(static_cast<std::uint32_t>(expected.size()), kCapacity - 17);
      std::uint32_t distance = static_cast<std::uint32_t>(rng() % reach);
      // Near ones, overlapping below length - 1; and the source ending at
      // the target, or about.
      if (kind == 1) distance = static_cast<std::uint32_t>(rng() % std::min(reach, 20u));
      if (kind == 2)
        distance = std::min(reach - 1, (length >= 2 ? length - 2 : 0) + static_cast<std::uint32_t>(rng() % 3));
      const std::size_t from = expected.size() - distance - 1;
      for (std::uint32_t i = 0; i < length; ++i) expected.push_back(expected[from + i]);
      const OutWindow::CopyEnds ends = window.Copy(distance, length);
      ASSERT_EQ(ends.Last, expected.back()) << "seed " << seed << " at " << expected.size();
      ASSERT_EQ(ends.Next, expected[from + length]) << "seed " << seed << " at " << expected.size();
    }
    window.Flush();
    EXPECT_TRUE(out.Data == expected) << "seed " << seed;
  }
}

}  // namespace

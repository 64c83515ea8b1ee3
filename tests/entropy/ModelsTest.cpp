/*
 * Checks the adaptive models against intervals and counts worked out by hand, then runs them
 * together through one coder. EncodeWith packs what its callback codes and DecodeWith reads it
 * back; RawInterval gives the bytes for one known interval, to compare with what a fresh model
 * produces. Other tests read the models' counts after coding, and the last one codes a long mixed
 * sequence in which encoder and decoder must adapt in step.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/CoderHarness.h"
#include "entropy/BitModel.h"
#include "entropy/ByteTreeModel.h"
#include "entropy/ContextBitModel.h"
#include "entropy/FrequencyTree.h"
#include "entropy/GrowingFrequencyTree.h"

namespace {

Bytes RawInterval(std::uint32_t low, std::uint32_t high, std::uint32_t total) {
  return EncodeWith([&](ArithmeticEncoder& coder) { coder.Encode(low, high, total); });
}

TEST(BitModel, FreshModelSplitsTheTotalInHalves) {
  EXPECT_EQ(EncodeWith([](ArithmeticEncoder& coder) { BitModel().Encode(coder, 0); }), RawInterval(0, 4096, 8192));
  EXPECT_EQ(EncodeWith([](ArithmeticEncoder& coder) { BitModel().Encode(coder, 1); }), RawInterval(4096, 8192, 8192));
}

TEST(BitModel, FirstUpdateMovesTheProbability) {
  BitModel zero;
  zero.Update(0);
  // Probability is that of a one, in 8192ths, and starts at 4096 with Count 5 and rate 1638. A
  // zero gives (6554 * 4096 + 4096) / 8192 = 3277; a one adds the rate to that, 4915.
  EXPECT_EQ(zero.Probability, 3277u);
  BitModel one;
  one.Update(1);
  EXPECT_EQ(one.Probability, 4915u);
  EXPECT_EQ(one.Rate, 8192 / 6);
}

TEST(BitModel, RateSettlesAt170AtCount48) {
  BitModel model;
  // Count starts at 5, so 42 updates bring it to 47 and the rate to 8192 / 47 = 174. The next
  // gives 8192 / 48 = 170, after which neither moves.
  for (int i = 0; i < 42; ++i) model.Update(i & 1);
  EXPECT_GT(model.Rate, 170);
  model.Update(0);
  EXPECT_EQ(model.Count, 48);
  EXPECT_EQ(model.Rate, 170);
  for (int i = 0; i < 100; ++i) model.Update(1);
  EXPECT_EQ(model.Count, 48);
  EXPECT_EQ(model.Rate, 170);
}

TEST(BitModel, RunsSettleAtTheExtremes) {
  BitModel zeros;
  BitModel ones;
  for (int i = 0; i < 2000; ++i) {
    zeros.Update(0);
    ones.Update(1);
  }
  // Rounding stops the drift: at 24 another zero gives (8022 * 24 + 4096) / 8192 = 24 again, and
  // 8168 is its mirror. Neither end reaches 0 or 8192, so both bits keep a nonempty interval.
  EXPECT_EQ(zeros.Probability, 24u);
  EXPECT_EQ(ones.Probability, 8168u);
}

// The model used for each bit, by the bits coded before it.
TEST(ContextBitModel, ContextIsTheNumberOfOnesAmongTheLastTwoBits) {
  struct Case {
    std::vector<std::uint32_t> Before;
    std::size_t ModelUsed;
  };
  const Case cases[] = {{{}, 0}, {{1, 0}, 1}, {{0, 1}, 1}, {{1, 1}, 2}, {{1, 1, 0}, 1}, {{1, 1, 0, 0}, 0}};
  for (const Case& c : cases) {
    ContextBitModel model;
    EncodeWith([&](ArithmeticEncoder& coder) {
      for (std::uint32_t bit : c.Before) model.Encode(coder, bit);
    });
    // Coding one more bit must move the probability of the expected model away from this snapshot
    // and leave the other two as they were.
    const ContextBitModel before = model;
    EncodeWith([&](ArithmeticEncoder& coder) { model.Encode(coder, 1); });
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(model.Models[i].Probability != before.Models[i].Probability, i == c.ModelUsed) << c.ModelUsed;
  }
}

TEST(ContextBitModel, HistoryFollowsTheCodedBits) {
  ContextBitModel model;
  EncodeWith([&](ArithmeticEncoder& coder) {
    model.Encode(coder, 1);
    model.Encode(coder, 0);
  });
  EXPECT_EQ(model.History, 2u);
}

// On first use every count is 1, so the k-th symbol of the cumulative order
// has the interval [k, k + 1) of n.
template <std::uint32_t N>
void ExpectCumulativeOrder(const std::vector<std::uint32_t>& order) {
  for (std::uint32_t k = 0; k < N; ++k) {
    EXPECT_EQ(EncodeWith([&](ArithmeticEncoder& coder) { FrequencyTree<N>().Encode(coder, order[k]); }),
              RawInterval(k, k + 1, N))
        << "n " << N << " symbol " << order[k];
    const Bytes packed = RawInterval(k, k + 1, N);
    DecodeWith(packed, [&](ArithmeticDecoder& coder) { EXPECT_EQ(FrequencyTree<N>().Decode(coder), order[k]); });
  }
}

// The leaf of symbol s is node n + s, and node i has the children 2i and 2i + 1. With n = 5 the
// leaves are nodes 5 to 9; 8 and 9 lie one level deeper and leftmost, so symbols 3 and 4 come
// before 0, 1 and 2.
TEST(FrequencyTree, DeeperLeavesComeFirstInTheCumulativeOrder) {
  ExpectCumulativeOrder<3>({1, 2, 0});
  ExpectCumulativeOrder<4>({0, 1, 2, 3});
  ExpectCumulativeOrder<5>({3, 4, 0, 1, 2});
  ExpectCumulativeOrder<10>({6, 7, 8, 9, 0, 1, 2, 3, 4, 5});
}

TEST(FrequencyTree, CountsAreHalvedWhenTheTotalReaches48) {
  FrequencyTree<4> tree;
  EXPECT_EQ(tree.Counts[1], 4);
  EXPECT_EQ(tree.RescaleLimit, 48);
  EncodeWith([&](ArithmeticEncoder& coder) {
    // symbol 0 up to 21, symbol 1 up to 24: total 47, one short of the limit
    for (int i = 0; i < 20; ++i) tree.Encode(coder, 0);
    for (int i = 0; i < 23; ++i) tree.Encode(coder, 1);
    EXPECT_EQ(tree.Counts[1], 47);
    tree.Encode(coder, 1);
  });
  // 21, 25, 1, 1 halved, rounding up
  EXPECT_EQ((std::vector<std::uint16_t>(tree.Counts.begin() + 4, tree.Counts.end())),
            (std::vector<std::uint16_t>{11, 13, 1, 1}));
  // Inner nodes are the sums of the halved leaves, not halves of their old values: the root is 24
  // + 2 = 26, where 48 / 2 would give 24 and no longer match its children.
  EXPECT_EQ(tree.Counts[2], 24);
  EXPECT_EQ(tree.Counts[3], 2);
  EXPECT_EQ(tree.Counts[1], 26);
}

TEST(GrowingFrequencyTree, GrowsWithCountOneLeavesKeepingWhatWasLearned) {
  GrowingFrequencyTree tree(5);
  // No symbol is active yet. The limit is 12 per active symbol, so it moves to 12, 24 and 60
  // below.
  EXPECT_EQ(tree.RescaleLimit, 0);
  EncodeWith([&](ArithmeticEncoder& coder) {
    tree.Encode(coder, 0, 1);
    tree.Encode(coder, 0, 1);
    EXPECT_EQ(tree.Counts[5], 3);  // leaf of symbol 0
    EXPECT_EQ(tree.RescaleLimit, 12);
    tree.Encode(coder, 1, 2);
    EXPECT_EQ(tree.Counts[5], 3);
    EXPECT_EQ(tree.Counts[6], 2);
    EXPECT_EQ(tree.Counts[7], 0);
    EXPECT_EQ(tree.RescaleLimit, 24);
    // Without an active count all five symbols become active: 2, 3 and 4 enter with count 1, and
    // the coded symbol 4 then rises to 2.
    tree.Encode(coder, 4);
  });
  EXPECT_EQ((std::vector<std::uint16_t>(tree.Counts.begin() + 5, tree.Counts.end())),
            (std::vector<std::uint16_t>{3, 2, 1, 1, 2}));
  EXPECT_EQ(tree.Counts[1], 9);
  EXPECT_EQ(tree.RescaleLimit, 60);
  EXPECT_EQ(tree.ActiveCount, 5u);
}

// A symbol activated alone codes at no cost: the interval is the whole total.
TEST(GrowingFrequencyTree, OneActiveSymbolCodesTheWholeInterval) {
  EXPECT_EQ(EncodeWith([](ArithmeticEncoder& coder) { GrowingFrequencyTree(6).Encode(coder, 0, 1); }),
            RawInterval(0, 1, 1));
}

// The path of a byte through a heap where node k leads to 2k or 2k + 1 by the next bit, highest
// first. 0x96 is 10010110: nodes 1, 3, 6, 12, 25, 50, then 101 after six bits, whose four-symbol
// tree codes the last two bits, 10, as symbol 2.
struct PathCase {
  std::uint32_t Value;
  std::vector<std::uint32_t> ContextNodes;  // heap numbers of the nodes 1..15 used
  std::vector<std::uint32_t> BitNodes;      // 16..63
  std::uint32_t TreeNode;                   // 64..127
  std::uint32_t TreeSymbol;
};

TEST(ByteTreeModel, CodesTheValueAlongItsHeapPath) {
  const PathCase cases[] = {{0x00, {1, 2, 4, 8}, {16, 32}, 64, 0},
                            {0xFF, {1, 3, 7, 15}, {31, 63}, 127, 3},
                            {0x96, {1, 3, 6, 12}, {25, 50}, 101, 2}};
  for (const PathCase& c : cases) {
    ByteTreeModel model;
    const Bytes packed = EncodeWith([&](ArithmeticEncoder& coder) { model.Encode(coder, c.Value); });
    for (std::uint32_t node = 1; node < 16; ++node) {
      const bool used = std::find(c.ContextNodes.begin(), c.ContextNodes.end(), node) != c.ContextNodes.end();
      // A fresh BitModel has Count 5, so another value marks the node as used. Models[0] is enough
      // to look at because each node keeps its own history, still zero at its first bit.
      EXPECT_EQ(model.ContextNodes[node - 1].Models[0].Count != 5, used) << "value " << c.Value << " node " << node;
    }
    for (std::uint32_t node = 16; node < 64; ++node) {
      const bool used = std::find(c.BitNodes.begin(), c.BitNodes.end(), node) != c.BitNodes.end();
      EXPECT_EQ(model.BitNodes[node - 16].Count != 5, used) << "value " << c.Value << " node " << node;
    }
    for (std::uint32_t node = 64; node < 128; ++node)
      EXPECT_EQ(model.TreeNodes[node - 64].Counts[1], node == c.TreeNode ? 5 : 4) << "node " << node;
    EXPECT_EQ(model.TreeNodes[c.TreeNode - 64].Counts[4 + c.TreeSymbol], 2);
    DecodeWith(packed, [&](ArithmeticDecoder& coder) { EXPECT_EQ(ByteTreeModel().Decode(coder), c.Value); });
  }
}

// Every model, long random and skewed sequences, through one coder.
TEST(Models, MixedSequencesRoundTrip) {
  for (std::uint32_t alphabet : {2u, 256u}) {
    const Bytes data = RandomBytes(40000, alphabet, alphabet);
    const Bytes skew = SkewedBytes(40000, 5, 9);
    struct Set {
      BitModel Bit;
      ContextBitModel Context;
      FrequencyTree<3> Three;
      FrequencyTree<10> Ten;
      GrowingFrequencyTree Growing{94};
      ByteTreeModel Byte;
    };
    // Both directions go through this one lambda, so they visit the models in the same order with
    // the same active counts; only the callbacks differ, coding a symbol or comparing the decoded
    // one.
    auto run = [&](Set& m, auto bit, auto sym3, auto sym10, auto grow, auto byte) {
      for (std::size_t i = 0; i < data.size(); ++i) {
        // Grows by one every 300 steps and reaches 94 at step 27900. The growing tree's symbol is
        // taken modulo this value, since an inactive symbol has no interval.
        const std::uint32_t active = std::min<std::uint32_t>(94, 1 + static_cast<std::uint32_t>(i / 300));
        bit(m.Bit, data[i] & 1);
        bit(m.Context, skew[i] & 1);
        sym3(m.Three, data[i] % 3);
        sym10(m.Ten, skew[i] % 10);
        grow(m.Growing, data[i] % active, active);
        byte(m.Byte, i % 2 ? data[i] : skew[i]);
      }
    };
    Set enc;
    const Bytes packed = EncodeWith([&](ArithmeticEncoder& coder) {
      run(
          enc, [&](auto& m, std::uint32_t b) { m.Encode(coder, b); },
          [&](auto& m, std::uint32_t s) { m.Encode(coder, s); }, [&](auto& m, std::uint32_t s) { m.Encode(coder, s); },
          [&](auto& m, std::uint32_t s, std::uint32_t a) { m.Encode(coder, s, a); },
          [&](auto& m, std::uint32_t v) { m.Encode(coder, v); });
    });
    Set dec;
    bool ok = true;
    DecodeWith(packed, [&](ArithmeticDecoder& coder) {
      run(
          dec, [&](auto& m, std::uint32_t b) { ok &= m.Decode(coder) == b; },
          [&](auto& m, std::uint32_t s) { ok &= m.Decode(coder) == s; },
          [&](auto& m, std::uint32_t s) { ok &= m.Decode(coder) == s; },
          [&](auto& m, std::uint32_t s, std::uint32_t a) { ok &= m.Decode(coder, a) == s; },
          [&](auto& m, std::uint32_t v) { ok &= m.Decode(coder) == v; });
    });
    EXPECT_TRUE(ok) << "alphabet " << alphabet;
    // The counts must end equal too, as a sign that both sides activated and halved at the same
    // points.
    EXPECT_EQ(dec.Growing.Counts, enc.Growing.Counts);
  }
}

}  // namespace

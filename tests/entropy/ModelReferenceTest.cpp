// The adaptive models against plain restatements of their rules: every
// symbol of a long sequence must reach the coder as the interval that the
// reference computes, so the packed bytes are equal, and the decoder must
// restore the sequence from them. The references keep their counts in symbol
// order and find the cumulative order of a tree from its shape alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "support/CoderHarness.h"
#include "entropy/BitModel.h"
#include "entropy/FrequencyTree.h"
#include "entropy/GrowingFrequencyTree.h"
#include "entropy/Method1Encoder.h"

namespace {

// Counts of n symbols, halved at 12 per active symbol. The leaves of an
// implicit tree of n leaves lie at two depths; with m the smallest power of
// two >= n, the deeper ones (symbols m - n .. n - 1) come first.
class ReferenceFrequencies {
 public:
  ReferenceFrequencies(std::uint32_t n, std::uint32_t active) : Counts(n, 0), Order(n) {
    std::uint32_t m = 1;
    while (m < n) m *= 2;
    std::iota(Order.begin(), Order.end(), 0);
    std::rotate(Order.begin(), Order.begin() + (m - n), Order.end());
    Activate(active);
  }

  void Activate(std::uint32_t active) {
    if (active == Active) return;
    for (std::uint32_t s = Active; s < active; ++s) Counts[s] = 1;
    Active = active;
  }

  // Codes `symbol` as the raw interval and learns from it.
  void Encode(ArithmeticEncoder& coder, std::uint32_t symbol) {
    std::uint32_t low = 0;
    for (std::uint32_t s : Order) {
      if (s == symbol) break;
      low += Counts[s];
    }
    const std::uint32_t total = std::accumulate(Counts.begin(), Counts.end(), 0u);
    coder.Encode(low, low + Counts[symbol], total);
    Counts[symbol] += 1;
    if (total + 1 >= 12 * Active)
      for (auto& c : Counts) c = (c + 1) / 2;
  }

 private:
  std::vector<std::uint32_t> Counts;
  std::vector<std::uint32_t> Order;
  std::uint32_t Active = 0;
};

// Symbols with a drifting, uneven distribution over `n`.
std::vector<std::uint32_t> Symbols(std::size_t count, std::uint32_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> symbols(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t favourite = static_cast<std::uint32_t>(i / 5000) % n;
    symbols[i] = rng() % 3 == 0 ? static_cast<std::uint32_t>(rng() % n) : (favourite + rng() % 2) % n;
  }
  return symbols;
}

template <std::uint32_t N>
void ExpectTreeAsReference() {
  const std::vector<std::uint32_t> symbols = Symbols(20000, N, N);
  ReferenceFrequencies reference(N, N);
  const Bytes expected = EncodeWith([&](ArithmeticEncoder& coder) {
    for (std::uint32_t s : symbols) reference.Encode(coder, s);
  });
  FrequencyTree<N> encoderTree;
  EXPECT_EQ(EncodeWith([&](ArithmeticEncoder& coder) {
              for (std::uint32_t s : symbols) encoderTree.Encode(coder, s);
            }),
            expected)
      << "n " << N;
  FrequencyTree<N> decoderTree;
  std::size_t wrong = 0;
  DecodeWith(expected, [&](ArithmeticDecoder& coder) {
    for (std::uint32_t s : symbols) wrong += decoderTree.Decode(coder) != s;
  });
  EXPECT_EQ(wrong, 0u) << "n " << N;
  EXPECT_EQ(decoderTree.Counts, encoderTree.Counts) << "n " << N;
}

// Every alphabet size the LZ models use, and the powers of two around them.
TEST(FrequencyTreeReference, CodesEveryAlphabetSizeAsTheReference) {
  ExpectTreeAsReference<2>();
  ExpectTreeAsReference<3>();
  ExpectTreeAsReference<4>();
  ExpectTreeAsReference<5>();
  ExpectTreeAsReference<6>();
  ExpectTreeAsReference<7>();
  ExpectTreeAsReference<8>();
  ExpectTreeAsReference<9>();
  ExpectTreeAsReference<10>();
  ExpectTreeAsReference<16>();
  ExpectTreeAsReference<17>();
}

// The alphabet grows at irregular steps (as the unit indexes of a distance
// class do with the position), sometimes by many symbols at once.
TEST(GrowingFrequencyTreeReference, CodesAGrowingAlphabetAsTheReference) {
  for (std::uint32_t n : {2u, 3u, 5u, 6u, 16u, 42u, 46u, 52u, 94u, 140u}) {
    std::mt19937 rng(n);
    std::vector<std::uint32_t> actives;
    std::vector<std::uint32_t> symbols;
    std::uint32_t active = 1;
    for (int i = 0; i < 30000; ++i) {
      if (active < n && rng() % 200 == 0)
        active = std::min(n, active + 1 + static_cast<std::uint32_t>(rng() % (i < 15000 ? 2 : 30)));
      actives.push_back(active);
      symbols.push_back(rng() % 4 == 0 ? static_cast<std::uint32_t>(rng() % active)
                                       : active - 1 - static_cast<std::uint32_t>(rng() % std::min(active, 3u)));
    }
    ReferenceFrequencies reference(n, 0);
    const Bytes expected = EncodeWith([&](ArithmeticEncoder& coder) {
      for (std::size_t i = 0; i < symbols.size(); ++i) {
        reference.Activate(actives[i]);
        reference.Encode(coder, symbols[i]);
      }
    });
    GrowingFrequencyTree encoderTree(n);
    EXPECT_EQ(EncodeWith([&](ArithmeticEncoder& coder) {
                for (std::size_t i = 0; i < symbols.size(); ++i) encoderTree.Encode(coder, symbols[i], actives[i]);
              }),
              expected)
        << "n " << n;
    GrowingFrequencyTree decoderTree(n);
    std::size_t wrong = 0;
    DecodeWith(expected, [&](ArithmeticDecoder& coder) {
      for (std::size_t i = 0; i < symbols.size(); ++i) wrong += decoderTree.Decode(coder, actives[i]) != symbols[i];
    });
    EXPECT_EQ(wrong, 0u) << "n " << n;
    EXPECT_EQ(decoderTree.Counts, encoderTree.Counts) << "n " << n;
  }
}

// The probability update with the rate schedule 8192 / Count down to 170.
TEST(BitModelReference, CodesLongSequencesAsTheReference) {
  for (std::uint32_t oneIn : {2u, 7u, 300u}) {
    std::mt19937 rng(oneIn);
    std::vector<std::uint32_t> bits(61440);
    for (auto& b : bits) b = rng() % oneIn == 0;
    std::uint32_t probability = 4096, count = 5, rate = 1638;
    const Bytes expected = EncodeWith([&](ArithmeticEncoder& coder) {
      for (std::uint32_t bit : bits) {
        const std::uint32_t p0 = 8192 - probability;
        coder.Encode(bit ? p0 : 0, bit ? 8192 : p0, 8192);
        probability = ((8192 - rate) * probability + 4096) / 8192 + (bit ? rate : 0);
        if (rate > 170) rate = 8192 / ++count;
      }
    });
    BitModel encoderModel;
    EXPECT_EQ(EncodeWith([&](ArithmeticEncoder& coder) {
                for (std::uint32_t bit : bits) encoderModel.Encode(coder, bit);
              }),
              expected)
        << "one in " << oneIn;
    BitModel decoderModel;
    std::size_t wrong = 0;
    DecodeWith(expected, [&](ArithmeticDecoder& coder) {
      for (std::uint32_t bit : bits) wrong += decoderModel.Decode(coder) != bit;
    });
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(decoderModel.Probability, probability);
  }
}

// Method 1 is one pair of counts over all bits, least significant bit first,
// halved when their sum reaches 2000.
TEST(Method1Reference, PacksAsTheCountPairCodesTheBits) {
  for (const Bytes& input : {RandomBytes(61441, 21), SkewedBytes(61440, 22, 7), SkewedBytes(130000, 23, 60)}) {
    std::uint32_t zeros = 1, ones = 1;
    const Bytes expected = EncodeWith([&](ArithmeticEncoder& coder) {
      for (std::uint8_t byte : input) {
        for (int i = 0; i < 8; ++i) {
          const std::uint32_t bit = (byte >> i) & 1;
          const std::uint32_t total = zeros + ones;
          coder.Encode(bit ? zeros : 0, bit ? total : zeros, total);
          (bit ? ones : zeros) += 1;
          if (total + 1 >= 2000) {
            zeros = (zeros + 1) / 2;
            ones = (ones + 1) / 2;
          }
        }
      }
    });
    MemoryInStream in(input);
    MemoryOutStream out;
    {
      Method1Encoder encoder(in, static_cast<std::uint32_t>(input.size()), out);
      encoder.SizeLimit = static_cast<std::uint32_t>(input.size());
      encoder.Code();
      encoder.Finish();
    }
    EXPECT_TRUE(out.Data == expected) << "size " << input.size();
  }
}

}  // namespace

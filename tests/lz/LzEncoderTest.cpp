/*
 * Checks the LZ encoder from two sides: the vectors must pack to known bytes, and larger generated
 * inputs must decode back to themselves. The generators, each driven by a seed or a counter, fill
 * a table of inputs that is crossed with every dictionary size. The remaining tests vary the step
 * size, require a real gain on text, and feed damaged encoder output to the decoder.
 */
#include <gtest/gtest.h>

#include "support/LzTestSupport.h"

namespace {

class LzEncoderVector : public ::testing::TestWithParam<LzVector> {};

TEST_P(LzEncoderVector, PacksToTheKnownBytes) { EXPECT_EQ(LzPack(2, ToBytes(GetParam().Text)), GetParam().Packed); }

TEST_P(LzEncoderVector, PacksTheSameInSingleByteSteps) {
  EXPECT_EQ(LzPack(2, ToBytes(GetParam().Text), 1), GetParam().Packed);
}

INSTANTIATE_TEST_SUITE_P(DictSize2, LzEncoderVector, ::testing::ValuesIn(LzVectors()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LzEncoder, EmptyItemPacksToTheEmptyCoderStream) { EXPECT_EQ(LzPack(2, Bytes{}), (Bytes{0x02})); }

struct RoundTripCase {
  const char* Name;
  Bytes Input;
};

// Runs of 1 to 700 bytes over four values. Neighbouring runs may draw the same value and merge
// into a longer one; the last run may overshoot, so the result is cut to size.
Bytes Runs(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes;
  while (bytes.size() < size) bytes.insert(bytes.end(), 1 + rng() % 700, static_cast<std::uint8_t>(rng() % 4));
  bytes.resize(size);
  return bytes;
}

// Records of a table: fixed fields with slowly changing numbers, so that
// matches come at one distance again and again (repeat matches).
Bytes Records(std::size_t size) {
  Bytes bytes;
  for (std::uint32_t i = 0; bytes.size() < size; ++i) {
    // The product wraps modulo 2^32, which scatters the value field while the id climbs steadily:
    // row 1 has id 7 and value 761, row 2 has id 14 and value 226.
    const std::string row = "id=" + std::to_string(i * 7) + ";name=item" + std::to_string(i % 13) +
                            ";value=" + std::to_string((i * 2654435761u) % 1000) + "\n";
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  // Whole rows are appended, so the last one may be cut in the middle.
  bytes.resize(size);
  return bytes;
}

// Random blocks repeated at far distances: matches in the high classes.
Bytes FarRepeats(std::size_t size, std::uint32_t seed) {
  const Bytes pool = RandomBytes(300000, seed);
  std::mt19937 rng(seed);
  Bytes bytes(pool.begin(), pool.begin() + std::min<std::size_t>(size, 30000));
  while (bytes.size() < size) {
    // The loop is entered only when size exceeds 30000, so the divisor cannot be zero, and at
    // least two bytes follow from.
    const std::size_t from = rng() % (bytes.size() - 1);
    // The block is 1 to 400 bytes, limited by what exists after from and by the room left. None of
    // the three limits can be 0 here, so each round makes progress.
    const std::size_t n = std::min<std::size_t>({1 + rng() % 400, bytes.size() - from, size - bytes.size()});
    bytes.insert(bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
    // Up to 29 bytes separate the copies, taken from the start of the pool each time. The cap by
    // the remaining room makes the result exactly size bytes long, without a final resize.
    const std::size_t fresh = std::min<std::size_t>(rng() % 30, size - bytes.size());
    bytes.insert(bytes.end(), pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(fresh));
  }
  return bytes;
}

const RoundTripCase kRoundTrips[] = {
    {"OneByte", {0x41}},
    {"TwoEqualBytes", {7, 7}},
    {"Text251", TextLike(251, 1)},
    {"Text252", TextLike(252, 2)},
    {"Text253", TextLike(253, 3)},
    {"Run299", Bytes(299, 'x')},
    {"Run300", Bytes(300, 0)},
    {"Run301", Bytes(301, 0xFF)},
    {"Text61440", TextLike(61440, 4)},
    {"Runs61441", Runs(61441, 5)},
    {"SmallAlphabet40000", RandomBytes(40000, 6, 3)},
    {"Random20000", RandomBytes(20000, 7)},
    {"Records100000", Records(100000)},
    {"Text140000", TextLike(140000, 8, 8000)},
    {"FarRepeats200000", FarRepeats(200000, 9)},
};

class LzRoundTrip : public ::testing::TestWithParam<std::tuple<std::uint32_t, RoundTripCase>> {};

TEST_P(LzRoundTrip, DecodesToTheInput) {
  const auto& [dict, c] = GetParam();
  const Bytes packed = LzPack(dict, c.Input);
  const Bytes unpacked = LzUnpack(dict, packed, static_cast<std::uint32_t>(c.Input.size()));
  ASSERT_EQ(unpacked.size(), c.Input.size());
  EXPECT_TRUE(unpacked == c.Input);
}

INSTANTIATE_TEST_SUITE_P(AllSizes, LzRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kAllDictSizesKb), ::testing::ValuesIn(kRoundTrips)),
                         [](const auto& info) {
                           // GoogleTest requires unique names of letters, digits and underscores,
                           // so the names in the table must keep to that too.
                           return std::string(std::get<1>(info.param).Name) + "Dict" +
                                  std::to_string(std::get<0>(info.param));
                         });

TEST(LzEncoder, SmallCodeStepsGiveTheSameBytes) {
  const Bytes input = Records(70000);
  EXPECT_EQ(LzPack(64, input, 1000), LzPack(64, input));
}

// Text compresses; the decoder sees only the packed bytes.
TEST(LzEncoder, TextBecomesSmaller) {
  const Bytes input = TextLike(100000, 10);
  EXPECT_LT(LzPack(1024, input).size(), input.size() / 2);
}

// Mutated streams written by the encoder, at every dictionary size: decoding
// always ends, never writes more than the item's size, and writes all of it
// unless the decoder found the damage.
TEST(LzDecoder, MutatedEncoderStreamsStayWithinTheItem) {
  std::mt19937 rng(77);
  const Bytes input = FarRepeats(40000, 11);
  for (std::uint32_t dict : kAllDictSizesKb) {
    const Bytes packed = LzPack(dict, input);
    for (int round = 0; round < 4; ++round) {
      Bytes damaged = packed;
      // Round 0 flips one bit and round 3 four. The generator runs on across rounds and dictionary
      // sizes, so the flips differ between them but repeat from run to run.
      for (int flips = 1 + round; flips > 0; --flips) damaged[rng() % damaged.size()] ^= 1u << (rng() % 8);
      // The last round also loses the second half of its stream, so damage and truncation are
      // tested together.
      if (round == 3) damaged.resize(damaged.size() / 2);
      bool found = false;
      const Bytes out = LzUnpack(dict, damaged, static_cast<std::uint32_t>(input.size()), 5000, &found);
      if (found)
        EXPECT_LT(out.size(), input.size());
      else
        EXPECT_EQ(out.size(), input.size());
      // Even a full-length result must differ from the input. This depends on the flips drawn from
      // the seed: two on the same bit would cancel out and leave the stream intact.
      EXPECT_FALSE(out == input) << "dict " << dict << " round " << round;
    }
  }
}

}  // namespace

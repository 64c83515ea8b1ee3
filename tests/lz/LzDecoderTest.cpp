#include <gtest/gtest.h>

#include "support/LzTestSupport.h"

namespace {

class LzDecoderVector : public ::testing::TestWithParam<LzVector> {
 protected:
  static std::uint32_t Size() { return static_cast<std::uint32_t>(GetParam().Text.size()); }
};

TEST_P(LzDecoderVector, DecodesFromExactlyThePackedBytes) {
  EXPECT_EQ(LzUnpack(2, GetParam().Packed, Size()), ToBytes(GetParam().Text));
}

TEST_P(LzDecoderVector, DecodesTheSameInSingleByteSteps) {
  EXPECT_EQ(LzUnpack(2, GetParam().Packed, Size(), 1), ToBytes(GetParam().Text));
}

TEST_P(LzDecoderVector, TrailingBytesDecodeTheSame) {
  for (std::uint8_t fill : {0x00, 0xFF, 0x3C}) {
    Bytes packed = GetParam().Packed;
    packed.insert(packed.end(), 16, fill);
    EXPECT_EQ(LzUnpack(2, packed, Size()), ToBytes(GetParam().Text));
  }
}

INSTANTIATE_TEST_SUITE_P(DictSize2, LzDecoderVector, ::testing::ValuesIn(LzVectors()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LzDecoder, EmptyItemWritesNothing) {
  const Bytes packed = {0x02};
  MemoryInStream in(packed);
  CollectingOutStream out;
  {
    LzDecoder decoder(out, in, 1, 0, LzParamsFor(2));
    decoder.Code();
  }
  EXPECT_TRUE(out.Writes.empty());
}

// Damaged or hostile packed data, at every dictionary size: decoding always
// ends and never produces more than the item's size.
TEST(LzDecoder, DamagedStreamsStayWithinTheItem) {
  std::mt19937 rng(2024);
  for (std::uint32_t dict : kAllDictSizesKb) {
    for (int round = 0; round < 12; ++round) {
      Bytes packed;
      if (round % 3 == 0) {
        packed = RandomBytes(1 + rng() % 3000, static_cast<std::uint32_t>(rng()));
      } else {
        packed = LzVectors()[rng() % LzVectors().size()].Packed;
        for (int flips = 1 + round % 4; flips > 0; --flips) packed[rng() % packed.size()] ^= 1u << (rng() % 8);
      }
      const std::uint32_t size = round % 2 ? 1 + rng() % 200 : 1 + rng() % 60000;
      // The whole item, or less once the decoder has found the damage.
      bool damaged = false;
      const Bytes out = LzUnpack(dict, packed, size, 1 + rng() % 5000, &damaged);
      if (damaged)
        EXPECT_LT(out.size(), size) << "dict " << dict << " round " << round;
      else
        EXPECT_EQ(out.size(), size) << "dict " << dict << " round " << round;
    }
  }
}

// A stream of only 0xFF bytes decodes matches everywhere, from position 0 on,
// with the longest lengths and the largest distances.
TEST(LzDecoder, AllOnesStreamStaysWithinTheItem) {
  for (std::uint32_t dict : kAllDictSizesKb) {
    const Bytes packed(4000, 0xFF);
    bool damaged = false;
    const std::size_t size = LzUnpack(dict, packed, 100000, 0xFFFFFFFF, &damaged).size();
    EXPECT_TRUE(damaged ? size < 100000u : size == 100000u) << dict;
  }
}

}  // namespace

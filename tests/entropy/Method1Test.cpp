/*
 * Packs and unpacks byte arrays with the method 1 coder and checks the packed bytes, the block
 * handling and the state a copied decoder carries. Pack and Unpack raise SizeLimit and call Code
 * until ProcessedSize reaches the size; the encoder then needs Finish. Known vectors pin the
 * format, round trips cover sizes around the 61440-byte block, and recording streams show how the
 * source is read and when output is written.
 */
#include <gtest/gtest.h>

#include "support/CoderHarness.h"
#include "entropy/Method1Decoder.h"
#include "entropy/Method1Encoder.h"
#include "support/DecoderCopy.h"
#include "support/RecordingStreams.h"

namespace {

// Runs the encoder in steps of `step` bytes, as the pipeline's driver does.
Bytes Pack(const Bytes& input, std::uint32_t step = 0xFFFFFFFF) {
  MemoryInStream in(input);
  MemoryOutStream out;
  {
    const auto size = static_cast<std::uint32_t>(input.size());
    Method1Encoder encoder(in, size, out);
    // An empty input never enters this loop, yet Finish still writes a byte: the Empty vector
    // packs to 02.
    while (encoder.ProcessedSize < size) {
      // Adding at most what remains keeps the sum from overflowing with the default step of
      // 0xFFFFFFFF. With 61441 bytes and a step of 997, the last raise is 624, from 60817.
      encoder.SizeLimit = encoder.SizeLimit + std::min(step, size - encoder.SizeLimit);
      encoder.Code();
    }
    encoder.Code();  // SizeLimit = ProcessedSize: nothing
    encoder.Finish();
  }
  return out.Data;
}

Bytes Unpack(const Bytes& packed, std::uint32_t originalSize, std::uint32_t step = 0xFFFFFFFF) {
  MemoryInStream in(packed);
  RecordingOutStream out;
  {
    Method1Decoder decoder(out, in, static_cast<std::uint32_t>(packed.size()), originalSize);
    while (decoder.ProcessedSize < originalSize) {
      decoder.SizeLimit = decoder.SizeLimit + std::min(step, originalSize - decoder.SizeLimit);
      decoder.Code();
    }
  }
  EXPECT_LE(in.GetPosition(), packed.size());
  return out.Data;
}

struct Vector {
  const char* Name;
  Bytes Input;
  Bytes Packed;
};

class Method1Vector : public ::testing::TestWithParam<Vector> {};

TEST_P(Method1Vector, PacksToTheKnownBytes) { EXPECT_EQ(Pack(GetParam().Input), GetParam().Packed); }

TEST_P(Method1Vector, UnpacksFromExactlyThePackedBytes) {
  EXPECT_EQ(Unpack(GetParam().Packed, static_cast<std::uint32_t>(GetParam().Input.size())), GetParam().Input);
}

// Whatever follows the packed data, here eight bytes of each fill, must not change a decoded
// symbol.
TEST_P(Method1Vector, TrailingBytesDecodeTheSame) {
  for (std::uint8_t fill : {0x00, 0xFF, 0xA5}) {
    Bytes packed = GetParam().Packed;
    packed.insert(packed.end(), 8, fill);
    EXPECT_EQ(Unpack(packed, static_cast<std::uint32_t>(GetParam().Input.size())), GetParam().Input);
  }
}

// The counts start at one zero and one one, so eight equal bits have the probability 1/2 * 2/3 *
// ... * 8/9 = 1/9, a little over 3 bits: Zero and AllOnes fit in one byte. The 128 bits of
// SixteenZeros have 1/129, about 7 bits, and take two bytes.
INSTANTIATE_TEST_SUITE_P(Known, Method1Vector,
                         ::testing::Values(Vector{"Empty", {}, {0x02}}, Vector{"Zero", {0x00}, {0x10}},
                                           Vector{"AllOnes", {0xFF}, {0x17}},
                                           Vector{"Abc", {0x61, 0x62, 0x63}, {0xE1, 0xAB, 0x9F, 0x01}},
                                           Vector{"FourA", {0x61, 0x61, 0x61, 0x61}, {0xE1, 0x4F, 0xFC, 0x1D, 0x03}},
                                           Vector{"SixteenZeros", Bytes(16, 0), {0x00, 0x01}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BinaryCountModel, FirstHalvingAtDecision1998) {
  BinaryCountModel model(1000);
  EXPECT_EQ(model.CountLimit, 2000);
  EncodeWith([&](ArithmeticEncoder& coder) {
    for (int decision = 1; decision <= 1997; ++decision) model.EncodeBit(coder, decision % 3 == 0);
    EXPECT_EQ(model.Zeros + model.Ones, 1999);
    model.EncodeBit(coder, 1);  // the 1998th decision: bit 5 of the 250th byte
  });
  // Of the first 1997 decisions 665 are ones and 1332 zeros, on top of the starting 1 and 1. The
  // last one brings the sum to 2000, so 1333 zeros become 667 and 667 ones become 334. Rounding up
  // keeps a count of 1 from falling to 0, which would leave that bit no interval.
  EXPECT_EQ(model.Zeros, (1333 + 1) / 2);
  EXPECT_EQ(model.Ones, (1 + 665 + 1 + 1) / 2);
}

struct SizeCase {
  const char* Name;
  Bytes Input;
};

class Method1RoundTrip : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Method1RoundTrip, RestoresTheInput) {
  const Bytes& input = GetParam().Input;
  const Bytes packed = Pack(input);
  EXPECT_EQ(Unpack(packed, static_cast<std::uint32_t>(input.size())), input);
}

// Neither step divides 61440, so calls to Code stop inside blocks and run across their ends; where
// a call stops must leave no trace in the bytes.
TEST_P(Method1RoundTrip, SmallStepsGiveTheSameBytes) {
  const Bytes& input = GetParam().Input;
  const Bytes packed = Pack(input);
  EXPECT_EQ(Pack(input, 997), packed);
  EXPECT_EQ(Unpack(packed, static_cast<std::uint32_t>(input.size()), 1013), input);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Method1RoundTrip,
                         ::testing::Values(SizeCase{"Random61439", RandomBytes(61439, 1)},
                                           SizeCase{"Random61440", RandomBytes(61440, 2)},
                                           SizeCase{"Random61441", RandomBytes(61441, 3)},
                                           SizeCase{"Skewed61440", SkewedBytes(61440, 4, 20)},
                                           SizeCase{"Skewed200000", SkewedBytes(200000, 5, 50)},
                                           SizeCase{"Zeros150000", Bytes(150000, 0)},
                                           SizeCase{"Ones70000", Bytes(70000, 0xFF)}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Method1Encoder, ReadsTheSourceInBlocks) {
  for (std::uint32_t size : {61440u, 61441u}) {
    const Bytes input = RandomBytes(size, 9);
    RecordingInStream in(input);
    MemoryOutStream out;
    {
      Method1Encoder encoder(in, size, out);
      encoder.SizeLimit = size;
      encoder.Code();
      encoder.Finish();
    }
    // One read per block: exactly 61440 bytes need no second read, and one byte more brings a read
    // of 1.
    std::vector<std::size_t> expected = {61440};
    if (size == 61441) expected.push_back(1);
    EXPECT_EQ(in.Sizes, expected);
  }
}

TEST(Method1Decoder, WritesAFullBlockDuringCodeAndNothingMore) {
  const Bytes input = SkewedBytes(61440, 6, 10);
  const Bytes packed = Pack(input);
  MemoryInStream in(packed);
  RecordingOutStream out;
  {
    Method1Decoder decoder(out, in, static_cast<std::uint32_t>(packed.size()), 61440);
    decoder.SizeLimit = 61440;
    decoder.Code();
    // Checked while the decoder is alive: a filled block goes out during Code and does not wait
    // for the destructor.
    EXPECT_EQ(out.Sizes, (std::vector<std::size_t>{61440}));
  }
  // With nothing left to write, the destructor must not add even an empty write.
  EXPECT_EQ(out.Sizes, (std::vector<std::size_t>{61440}));
  EXPECT_EQ(out.Data, input);
}

// A limit beyond the item never makes the decoder produce more.
TEST(Method1Decoder, NeverWritesMoreThanTheOriginalSize) {
  const Bytes packed = RandomBytes(50, 8);
  MemoryInStream in(packed);
  RecordingOutStream out;
  {
    Method1Decoder decoder(out, in, 50, 1000);
    decoder.SizeLimit = 5000;
    decoder.Code();
    EXPECT_EQ(decoder.ProcessedSize, 1000u);
  }
  EXPECT_EQ(out.Data.size(), 1000u);
}

// A copy of the decoder, taken anywhere, decodes the rest as the original
// does: the block's bytes not yet written, the model's counts and the
// arithmetic decoder (its registers, and its block of packed bytes, also
// across a refill) travel, and nothing is shared.
struct CopyCase {
  const char* Name;
  std::uint32_t CopyAt;
  bool Damaged;  // a packed byte after the copy point flipped
};

class Method1DecoderCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(Method1DecoderCopy, DecodesTheRestAsTheOriginal) {
  const CopyCase& c = GetParam();
  // About 160 KB packed: the arithmetic decoder refills its block twice.
  const Bytes input = SkewedBytes(400000, 11, 3);
  Bytes packed = Pack(input);
  // Makes sure the input is long enough for the refills that the copy points are meant to
  // surround.
  ASSERT_GT(packed.size(), 2 * std::size_t{kCoderBufferSize});
  // At 200001 of 400000 bytes about half of the packed data is used, so a flip 1000 bytes before
  // the end is still ahead of both decoders, which must then go wrong in the same way.
  if (c.Damaged) packed[packed.size() - 1000] ^= 0x40;
  const auto size = static_cast<std::uint32_t>(input.size());
  const DecoderCopyRun run =
      RunAndCopy<Method1Decoder>(packed, size, c.CopyAt, 10007, [&](OutStream& sink, InStream& source) {
        return std::make_unique<Method1Decoder>(sink, source, static_cast<std::uint32_t>(packed.size()), size);
      });
  if (!c.Damaged) {
    EXPECT_EQ(run.Original, input);
  }
  EXPECT_EQ(run.CopyDamaged, run.OriginalDamaged);
  ASSERT_LE(run.WrittenAtCopy, run.Original.size());
  // The copy is compared with what the original wrote from WrittenAtCopy on, so bytes decoded but
  // not yet written when the copy was taken must come out of both.
  EXPECT_TRUE(run.Copy ==
              Bytes(run.Original.begin() + static_cast<std::ptrdiff_t>(run.WrittenAtCopy), run.Original.end()));
}

INSTANTIATE_TEST_SUITE_P(Points, Method1DecoderCopy,
                         ::testing::Values(CopyCase{"Fresh", 0, false}, CopyCase{"InTheFirstBlock", 30000, false},
                                           CopyCase{"AtABlockEnd", 61440, false},
                                           CopyCase{"AfterTheFirstRefill", 200001, false},
                                           CopyCase{"AtTheEnd", 400000, false},
                                           CopyCase{"DamagedAfterTheCopy", 200001, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

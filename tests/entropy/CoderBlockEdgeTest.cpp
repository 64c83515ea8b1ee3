// The coder's 61440-byte blocks at their edges: a packed stream of exactly
// one or two blocks, and one byte more, is written and read at the same
// boundaries; method 1 gives the same bytes however the driver steps it.
#include <gtest/gtest.h>

#include "support/CoderHarness.h"
#include "entropy/Method1Decoder.h"
#include "entropy/Method1Encoder.h"
#include "support/RecordingStreams.h"

namespace {

// `count` equiprobable bits, each chosen at random.
std::vector<std::uint32_t> RandomBits(std::size_t count) {
  std::mt19937 rng(static_cast<std::uint32_t>(count));
  std::vector<std::uint32_t> bits(count);
  for (auto& b : bits) b = rng() & 1;
  return bits;
}

std::size_t PackedSizeOf(std::size_t count) {
  const std::vector<std::uint32_t> bits = RandomBits(count);
  return EncodeWith([&](ArithmeticEncoder& coder) {
           for (std::uint32_t b : bits) coder.EncodeDirectBits(b, 1);
         })
      .size();
}

// The number of single bits whose packed stream is `size` bytes long. Every
// bit of probability one half adds one bit to the stream, give or take the
// few that Finish adds, so the sizes step by at most one byte.
std::size_t BitsForPackedSize(std::size_t size) {
  std::size_t low = 8 * size - 100, high = 8 * size + 100;
  EXPECT_LT(PackedSizeOf(low), size);
  EXPECT_GE(PackedSizeOf(high), size);
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (PackedSizeOf(mid) < size)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

class CoderBlockEdge : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CoderBlockEdge, PackedStreamIsWrittenAndReadAtTheBlockBoundaries) {
  const std::size_t size = GetParam();
  const std::vector<std::uint32_t> bits = RandomBits(BitsForPackedSize(size));
  RecordingOutStream out;
  {
    ArithmeticEncoder coder(out);
    for (std::uint32_t b : bits) coder.EncodeDirectBits(b, 1);
    coder.Finish();
  }
  ASSERT_EQ(out.Data.size(), size);
  // Whole blocks while coding, then the rest in one final Write, which is
  // empty when the last block was just written.
  std::vector<std::size_t> writes(size / kCoderBufferSize, kCoderBufferSize);
  writes.push_back(size % kCoderBufferSize);
  EXPECT_EQ(out.Sizes, writes);

  // The decoder asks for whole blocks, then the rest, then nothing more
  // however far it reads past the end; a read beyond the packed bytes would
  // throw.
  RecordingInStream in(out.Data);
  std::size_t wrong = 0;
  {
    ArithmeticDecoder coder(in, static_cast<std::uint32_t>(size));
    for (std::uint32_t b : bits) wrong += coder.DecodeDirectBits(1) != b;
  }
  EXPECT_EQ(wrong, 0u);
  std::vector<std::size_t> expectedReads(writes);
  if (expectedReads.back() == 0) expectedReads.pop_back();
  ASSERT_GE(in.Sizes.size(), expectedReads.size());
  EXPECT_EQ(
      std::vector<std::size_t>(in.Sizes.begin(), in.Sizes.begin() + static_cast<std::ptrdiff_t>(expectedReads.size())),
      expectedReads);
  for (std::size_t i = expectedReads.size(); i < in.Sizes.size(); ++i) EXPECT_EQ(in.Sizes[i], 0u) << i;
  EXPECT_EQ(in.Inner.GetPosition(), size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CoderBlockEdge,
                         ::testing::Values(kCoderBufferSize - 1, kCoderBufferSize, kCoderBufferSize + 1,
                                           2 * kCoderBufferSize),
                         [](const auto& info) { return "Packed" + std::to_string(info.param); });

// Every bit count from 1 to 16 codes the low bits in chunks of 10, the low
// chunk first, and decodes back.
TEST(DirectBits, EveryCountIsChunksOfTenLowFirst) {
  std::mt19937 rng(5);
  for (std::uint32_t count = 1; count <= 16; ++count) {
    std::vector<std::uint32_t> values(3000);
    for (auto& v : values) v = rng() & 0xFFFF;
    const std::uint32_t mask = (1u << count) - 1;
    const Bytes direct = EncodeWith([&](ArithmeticEncoder& coder) {
      for (std::uint32_t v : values) coder.EncodeDirectBits(v, count);
    });
    const Bytes chunks = EncodeWith([&](ArithmeticEncoder& coder) {
      for (std::uint32_t v : values) {
        const std::uint32_t low = count > 10 ? 10 : count;
        coder.Encode(v & ((1u << low) - 1), (v & ((1u << low) - 1)) + 1, 1u << low);
        if (count > 10)
          coder.Encode((v >> 10) & ((1u << (count - 10)) - 1), ((v >> 10) & ((1u << (count - 10)) - 1)) + 1,
                       1u << (count - 10));
      }
    });
    EXPECT_EQ(direct, chunks) << "count " << count;
    std::size_t wrong = 0;
    DecodeWith(direct, [&](ArithmeticDecoder& coder) {
      for (std::uint32_t v : values) wrong += coder.DecodeDirectBits(count) != (v & mask);
    });
    EXPECT_EQ(wrong, 0u) << "count " << count;
  }
}

Bytes Pack(const Bytes& input, std::uint32_t step) {
  MemoryInStream in(input);
  MemoryOutStream out;
  {
    const auto size = static_cast<std::uint32_t>(input.size());
    Method1Encoder encoder(in, size, out);
    while (encoder.ProcessedSize < size) {
      encoder.SizeLimit += std::min(step, size - encoder.SizeLimit);
      encoder.Code();
      encoder.Code();  // SizeLimit = ProcessedSize: nothing
    }
    encoder.Finish();
  }
  return out.Data;
}

Bytes Unpack(const Bytes& packed, std::uint32_t size, std::uint32_t step) {
  MemoryInStream in(packed);
  MemoryOutStream out;
  {
    Method1Decoder decoder(out, in, static_cast<std::uint32_t>(packed.size()), size);
    while (decoder.ProcessedSize < size) {
      decoder.SizeLimit += std::min(step, size - decoder.SizeLimit);
      decoder.Code();
    }
  }
  return out.Data;
}

// Steps of one byte, and steps of a block and one byte less or more, so that
// a step ends on, before and after every block boundary.
TEST(Method1Steps, AnyStepGivesTheBytesOfOneStep) {
  for (const Bytes& input : {SkewedBytes(4000, 31, 5), SkewedBytes(3 * 61440 + 7, 32, 30)}) {
    const auto size = static_cast<std::uint32_t>(input.size());
    const Bytes packed = Pack(input, size);
    for (std::uint32_t step : {1u, 61439u, 61440u, 61441u}) {
      if (step == 1 && size > 10000) continue;
      EXPECT_TRUE(Pack(input, step) == packed) << "size " << size << " step " << step;
      EXPECT_TRUE(Unpack(packed, size, step) == input) << "size " << size << " step " << step;
    }
  }
}

}  // namespace

/*
 * Takes bytes through the delta filter in both directions: the in stream turns what it reads from
 * its source into differences from the previous byte, and the out stream adds them up again before
 * passing them to its sink. Encode and Decode wrap one direction each and cut the data into calls
 * of a given size, which must be above zero or their loops would not end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "streams/DeltaInStream.h"
#include "streams/DeltaOutStream.h"
#include "streams/MemoryStreams.h"
#include "support/RecordingStreams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Bytes& input, std::size_t block) {
  MemoryInStream source(input);
  DeltaInStream delta(source);
  Bytes out(input.size());
  for (std::size_t at = 0; at < out.size(); at += block)
    delta.Read(std::span(out).subspan(at, std::min(block, out.size() - at)));
  return out;
}

Bytes Decode(const Bytes& input, std::size_t block) {
  RecordingOutStream sink;
  DeltaOutStream delta(sink);
  for (std::size_t at = 0; at < input.size(); at += block)
    delta.Write(std::span(input).subspan(at, std::min(block, input.size() - at)));
  return sink.Data;
}

struct DeltaRow {
  Bytes Plain;
  Bytes Delta;
};

class DeltaVectors : public ::testing::TestWithParam<DeltaRow> {};

TEST_P(DeltaVectors, EncodeAndDecodeInOneBlockAndByteByByte) {
  const DeltaRow& row = GetParam();
  // Byte by byte, each call depends on the previous byte kept from the call before.
  for (std::size_t block : {row.Plain.size(), std::size_t{1}}) {
    EXPECT_EQ(Encode(row.Plain, block), row.Delta) << block;
    EXPECT_EQ(Decode(row.Delta, block), row.Plain) << block;
  }
}

// Differences wrap at 256, and the first byte is taken against 0. In the second row 0x03 - 0x05
// gives 0xFE; in the third 0x01 - 0xFF gives 0x02, and decoding adds 0xFF + 0x02 back to 0x01.
INSTANTIATE_TEST_SUITE_P(Vectors, DeltaVectors,
                         ::testing::Values(DeltaRow{{0x10, 0x20, 0x30, 0x30}, {0x10, 0x10, 0x10, 0x00}},
                                           DeltaRow{{0x05, 0x03}, {0x05, 0xFE}},
                                           DeltaRow{{0xFF, 0x01, 0x00}, {0xFF, 0x02, 0xFF}}));

TEST(DeltaOutStream, PassesLargeWritesOnInBlocksOfTheCoderBufferSize) {
  const Bytes zeros(150000, 0);
  RecordingOutStream sink;
  DeltaOutStream delta(sink);
  delta.Write(zeros);
  EXPECT_EQ(sink.Sizes, (std::vector<std::size_t>{61440, 61440, 27120}));
  // An empty write must not reach the sink as a block of size 0.
  delta.Write({});
  EXPECT_EQ(sink.Sizes.size(), 3u);
}

TEST(DeltaOutStream, LeavesTheCallersBytesAlone) {
  const Bytes delta = {1, 1, 1};
  Bytes copy = delta;
  RecordingOutStream sink;
  DeltaOutStream filter(sink);
  filter.Write(copy);
  EXPECT_EQ(copy, delta);
  // Each output is the running sum: 1, 1 + 1, 2 + 1.
  EXPECT_EQ(sink.Data, (Bytes{1, 2, 3}));
}

// The previous byte runs on across calls and across the internal blocks.
TEST(DeltaStreams, ChunkingOnEitherSideDoesNotMatter) {
  Bytes data(2 * 61440 + 1);
  std::mt19937 random(11);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random() % 7 + 100);
  const Bytes encoded = Encode(data, data.size());
  // 61441 crosses a 61440 boundary by one byte and splits the 122881 bytes into 61441 and 61440.
  for (std::size_t block : {std::size_t{1}, std::size_t{1000}, std::size_t{61440}, std::size_t{61441}}) {
    EXPECT_EQ(Encode(data, block), encoded) << block;
    EXPECT_EQ(Decode(encoded, block), data) << block;
  }
}

}  // namespace

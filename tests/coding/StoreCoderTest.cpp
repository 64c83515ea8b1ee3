// The store method and the driver loop that runs every coder.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "coding/ItemProgress.h"
#include "coding/StoreCoder.h"
#include "streams/MemoryStreams.h"
#include "support/RecordingStreams.h"

namespace {

// Counts the progress calls; the step is fixed by the test.
class CountingProgress : public ItemProgress {
 public:
  explicit CountingProgress(std::uint32_t step) : Step(step) {}
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t total) override { Total = total; }
  void OnSetCompleted(std::uint32_t done) override { Completed.push_back(done); }
  void OnItemEnd(std::uint32_t) override {}
  // Ignores the item size it is given, so the test alone decides how far each coder call is asked
  // to go.
  std::uint32_t GetProgressStep(std::uint32_t) override { return Step; }
  std::uint32_t Step;
  std::uint32_t Total = 0;
  std::vector<std::uint32_t> Completed;
};

// The quotient term keeps blocks distinct: 61440 is a multiple of 256, so i * 7 alone would give
// every block the same bytes, and a block repeated or swapped would go unnoticed. With it, the
// second block differs from the first by 244 or 245 at each place.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

// Writes holds the size of each write expected at the sink, Reports the completed counts expected
// from the driver, both in order.
struct BlockCase {
  std::uint32_t Size;
  std::uint32_t Step;
  std::vector<std::size_t> Writes;
  std::vector<std::uint32_t> Reports;
};

class StoreBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(StoreBlocks, CopiesWholeBlocksAndReportsAfterEachCall) {
  const BlockCase& c = GetParam();
  const std::vector<std::uint8_t> data = Pattern(c.Size);
  // Storing changes nothing, so both directions must give the same writes, reports and bytes.
  for (const bool decode : {false, true}) {
    MemoryInStream source(data);
    RecordingOutStream sink;
    CountingProgress progress(c.Step);
    bool finished = false;
    if (decode) {
      StoreDecoder decoder(sink, source, c.Size, c.Size);
      finished = RunCoder(decoder, c.Size, progress);
    } else {
      StoreEncoder encoder(source, c.Size, sink);
      finished = RunCoder(encoder, c.Size, progress);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(sink.Sizes, c.Writes) << "decode " << decode;
    EXPECT_EQ(progress.Completed, c.Reports) << "decode " << decode;
    EXPECT_EQ(sink.Data, data);
  }
}

// A step below the block size still moves a whole block: with step 1000 the first report is 61440.
// A step of 100000 covers 61441 bytes in one call, hence two writes but a single report.
INSTANTIATE_TEST_SUITE_P(Sizes, StoreBlocks,
                         ::testing::Values(BlockCase{0, 1000, {}, {}},  // no coder call, no progress
                                           BlockCase{1, 1000, {1}, {1}}, BlockCase{61440, 1000, {61440}, {61440}},
                                           BlockCase{61441, 100000, {61440, 1}, {61441}},
                                           // three blocks of 61440, 61440 and 1, one per step
                                           BlockCase{61440 * 2 + 1, 1000, {61440, 61440, 1}, {61440, 122880, 122881}}));

// The source holds all 100000 bytes, so it is the packed size of 70000 that ends the copy, not the
// end of the stream.
TEST(StoreDecoder, APackedSizeBelowTheOriginalStopsInsteadOfLooping) {
  const std::vector<std::uint8_t> data = Pattern(100000);
  MemoryInStream source(data);
  RecordingOutStream sink;
  CountingProgress progress(1000);
  StoreDecoder decoder(sink, source, 70000, 100000);
  EXPECT_FALSE(RunCoder(decoder, 100000, progress));
  EXPECT_EQ(sink.Data.size(), 70000u);
}

TEST(StoreDecoder, APackedSizeAboveTheOriginalNeverWritesMore) {
  const std::vector<std::uint8_t> data = Pattern(200000);
  MemoryInStream source(data);
  RecordingOutStream sink;
  CountingProgress progress(1000);
  StoreDecoder decoder(sink, source, 200000, 100000);
  EXPECT_TRUE(RunCoder(decoder, 100000, progress));
  EXPECT_EQ(sink.Data.size(), 100000u);
  // Bytes past the original size must also stay unread in the source, not merely unwritten.
  EXPECT_LE(source.GetPosition(), 100000u);
}

// Unlike the empty item above, which finishes without a coder call, this one still owes 5 bytes
// and must report failure.
TEST(StoreDecoder, NoPackedBytesForANonEmptyItemStops) {
  MemoryInStream source({});
  RecordingOutStream sink;
  CountingProgress progress(1000);
  StoreDecoder decoder(sink, source, 0, 5);
  EXPECT_FALSE(RunCoder(decoder, 5, progress));
  EXPECT_TRUE(sink.Data.empty());
}

}  // namespace

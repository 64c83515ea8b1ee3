// Matches found ahead by worker threads in chunks must equal the one-pass
// answers at every position, and the encoder's packed bytes must not depend
// on the thread count.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "lz/FoundMatch.h"
#include "lz/LzEncoder.h"
#include "lz/LzParams.h"
#include "lz/ParallelMatchFinder.h"
#include "lz/SlidingWindow.h"
#include "support/LzTestSupport.h"
#include "streams/DeltaInStream.h"
#include "support/ArchiveBytes.h"
#include "streams/MemoryStreams.h"

namespace {

std::vector<PackedMatch> OnePassAnswers(const Bytes& input, std::uint32_t windowSize) {
  MemoryInStream source(input);
  const auto size = static_cast<std::uint32_t>(input.size());
  SlidingWindow window(source, size, kMaxMatchLength, windowSize);
  BytePatriciaMatchFinder patricia(window);
  Hash3MatchFinder hash3(window);
  std::vector<PackedMatch> answers(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    answers[i] = PackMatch(FindMatchAt(patricia, hash3));
    patricia.Advance();
    hash3.Advance();
    window.Advance();
  }
  return answers;
}

std::vector<PackedMatch> ChunkedAnswers(const Bytes& input, std::uint32_t windowSize, std::uint32_t threads) {
  MemoryInStream source(input);
  const auto size = static_cast<std::uint32_t>(input.size());
  ParallelMatchFinder finder(source, size, windowSize, kMaxMatchLength, threads);
  std::vector<PackedMatch> answers;
  answers.reserve(size);
  while (answers.size() < size) {
    const std::span<const PackedMatch> found = finder.MatchesFrom(static_cast<std::uint32_t>(answers.size()));
    EXPECT_FALSE(found.empty());
    answers.insert(answers.end(), found.begin(), found.end());
  }
  return answers;
}

// Text with long runs of one byte and long repeats at distances near W
// (inside and just outside the window), spread so that some straddle every
// chunk boundary.
Bytes MixedInput(std::size_t size, std::uint32_t windowSize, std::uint32_t seed) {
  Bytes bytes = TextLike(size, seed);
  std::mt19937 rng(seed);
  for (std::size_t at = 1000; at + 3000 < size; at += 1 + rng() % (2 * windowSize + 5000)) {
    switch (rng() % 3) {
      case 0:  // a run longer than the longest match
        std::memset(bytes.data() + at, 'z', 300 + rng() % 2000);
        break;
      case 1:  // a copy from W - 1, W or W + 1 bytes back
        if (at > windowSize + 2) {
          const std::size_t from = at - windowSize - 1 + rng() % 3;
          for (std::size_t i = 0; i < 600; ++i) bytes[at + i] = bytes[from + i];
        }
        break;
      default:  // random bytes: no matches at all for a while
        for (std::size_t i = 0; i < 2000; ++i) bytes[at + i] = static_cast<std::uint8_t>(rng());
        break;
    }
  }
  return bytes;
}

Bytes Pack(const Bytes& input, std::uint32_t dictSizeKb, std::uint8_t method, std::uint32_t threads) {
  MemoryInStream memory(input);
  DeltaInStream delta(memory);
  InStream& source = method == 3 ? static_cast<InStream&>(delta) : memory;
  MemoryOutStream out;
  const auto size = static_cast<std::uint32_t>(input.size());
  {
    LzEncoder encoder(source, size, out, LzParamsFor(dictSizeKb), threads);
    // Steps of 50 KB, as the pipeline's progress steps drive it.
    while (encoder.ProcessedSize < size) {
      encoder.SizeLimit = std::min(size, encoder.SizeLimit + 50000);
      encoder.Code();
    }
    encoder.Finish();
  }
  return out.Data;
}

}  // namespace

TEST(ParallelFinding, ChunksOnlyItemsOfAFewWindows) {
  struct Row {
    std::uint32_t Size, DictSizeKb, Threads;
    bool Chunked;
  };
  const Row rows[] = {
      {10u << 20, 1024, 1, false},                                      // one thread: the serial path
      {10u << 20, 1024, 2, true},        {3 * 1048048, 1024, 8, true},  // three windows
      {3 * 1048048 - 1, 1024, 8, false}, {256u << 10, 2, 4, true},      // small windows: the absolute floor
      {(256u << 10) - 1, 2, 4, false},   {3 * 65008, 64, 4, false},     // three windows, yet below the floor
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FindsInParallel(row.Size, LzParamsFor(row.DictSizeKb).WindowSize, row.Threads), row.Chunked)
        << row.Size << " bytes at " << row.DictSizeKb << " KB, " << row.Threads << " threads";
  }
}

TEST(ParallelFinding, PlanBoundsTheChunksInFlight) {
  for (const std::uint32_t dictSizeKb : kAllDictSizesKb) {
    const std::uint32_t windowSize = LzParamsFor(dictSizeKb).WindowSize;
    for (const std::uint32_t threads : {2u, 3u, 8u, 15u, 256u}) {
      for (const std::uint32_t size : {3 * windowSize + (1u << 18), 0xFFFFFFFFu}) {
        const ChunkPlan plan = PlanChunks(size, windowSize, threads);
        SCOPED_TRACE(testing::Message() << dictSizeKb << " KB, " << threads << " threads, " << size << " bytes");
        EXPECT_GE(plan.ChunkCount, 2u);
        EXPECT_LE(plan.Workers, threads);
        EXPECT_LE(plan.Slots, std::max<std::uint64_t>(threads + 2, 20));
        EXPECT_LE(plan.ChunkSize, std::max(1u << 20, 4 * windowSize));
        // The slots hold the parser window's read-ahead beside the chunk it
        // reads, unless they hold the whole item.
        if (plan.Slots < plan.ChunkCount) {
          EXPECT_GE(std::uint64_t{plan.Slots - 2} * plan.ChunkSize, windowSize + SlidingWindow::kRingExtra);
        }
      }
    }
  }
}

class ParallelFindingAnswers : public testing::TestWithParam<std::uint32_t> {};

// Sizes around the chunk boundaries: at two threads an odd N - W gives a
// last chunk one position short; with the chunk size held at its cap
// (1 MB below W = 256 KB, tried at 2 KB), N = W + 3 C gives three full
// chunks, one more byte a last chunk of one position.
TEST_P(ParallelFindingAnswers, EqualOnePassAtEveryPosition) {
  const std::uint32_t dictSizeKb = GetParam();
  const std::uint32_t windowSize = LzParamsFor(dictSizeKb).WindowSize;
  const std::uint32_t cap = 1u << 20;
  const std::uint32_t threshold = std::max(256u << 10, 3 * windowSize);
  struct Case {
    std::uint32_t Size, Threads;
  };
  std::vector<Case> cases = {{threshold, 2}, {threshold + 1, 2}, {threshold + 1, 3}, {threshold + 7777, 8}};
  if (dictSizeKb == 2) cases.insert(cases.end(), {{windowSize + 3 * cap, 2}, {windowSize + 3 * cap + 1, 2}});
  const Bytes longest = MixedInput(windowSize + 3 * cap + 1, windowSize, dictSizeKb);
  for (const Case& c : cases) {
    const Bytes input(longest.begin(), longest.begin() + c.Size);
    ASSERT_TRUE(FindsInParallel(c.Size, windowSize, c.Threads));
    const std::vector<PackedMatch> expected = OnePassAnswers(input, windowSize);
    const std::vector<PackedMatch> found = ChunkedAnswers(input, windowSize, c.Threads);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(found[i], expected[i]) << "position " << i << " of " << c.Size << " with " << c.Threads
                                       << " threads, chunks of " << PlanChunks(c.Size, windowSize, c.Threads).ChunkSize;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ParallelSmallWindows, ParallelFindingAnswers, testing::Values(2u, 4u, 8u, 16u, 64u),
                         [](const auto& info) { return "Dict" + std::to_string(info.param) + "Kb"; });

TEST(ParallelFinding, PackedBytesDoNotDependOnTheThreadCount) {
  struct Case {
    std::uint8_t Method;
    std::uint32_t DictSizeKb;
    std::uint32_t Size;
  };
  const Case cases[] = {
      {2, 2, 300000}, {3, 2, 300000}, {2, 8, 400000}, {3, 16, 262144}, {2, 64, 600000}, {3, 64, 300001},
  };
  for (const Case& c : cases) {
    const std::uint32_t windowSize = LzParamsFor(c.DictSizeKb).WindowSize;
    const Bytes input = MixedInput(c.Size, windowSize, c.Size);
    const Bytes expected = Pack(input, c.DictSizeKb, c.Method, 1);
    ASSERT_EQ(LzUnpack(c.DictSizeKb, expected, c.Size), c.Method == 3 ? Delta(input) : input);
    for (const std::uint32_t threads : {2u, 3u, 8u}) {
      EXPECT_EQ(Pack(input, c.DictSizeKb, c.Method, threads), expected)
          << "method " << int{c.Method} << " at " << c.DictSizeKb << " KB, " << c.Size << " bytes, " << threads
          << " threads";
    }
  }
}

namespace {

// Delivers `data` until `failAt` bytes have been read, then throws.
class FailingInStream : public InStream {
 public:
  FailingInStream(const Bytes& data, std::size_t failAt) : Data(data), FailAt(failAt) {}
  void Read(std::span<std::uint8_t> buffer) override {
    if (Position + buffer.size() > FailAt) throw std::runtime_error("read failed");
    std::memcpy(buffer.data(), Data.data() + Position, buffer.size());
    Position += buffer.size();
  }

 private:
  const Bytes& Data;
  std::size_t FailAt;
  std::size_t Position = 0;
};

}  // namespace

// At 2 KB and 2 threads, 5.5 MB go in chunks of 1 MB, four in flight: the
// first four are read when the encoder is built, the fifth once the parser
// has passed the first.
TEST(ParallelFinding, AFailingSourceStopsTheWorkers) {
  const std::uint32_t size = 5500000;
  const Bytes input = TextLike(size, 7);
  const LzParams params = LzParamsFor(2);
  ASSERT_LT(PlanChunks(size, params.WindowSize, 2).Slots, PlanChunks(size, params.WindowSize, 2).ChunkCount);
  {
    FailingInStream source(input, 100000);
    MemoryOutStream out;
    EXPECT_THROW(LzEncoder(source, size, out, params, 2), std::runtime_error);
  }
  {
    FailingInStream source(input, 4300000);
    MemoryOutStream out;
    LzEncoder encoder(source, size, out, params, 2);
    encoder.SizeLimit = size;
    EXPECT_THROW(encoder.Code(), std::runtime_error);
  }
}

TEST(ParallelFinding, AnEncoderLeftMidwayStopsItsWorkers) {
  const std::uint32_t size = 5500000;
  const Bytes input = TextLike(size, 8);
  MemoryInStream source(input);
  MemoryOutStream out;
  LzEncoder encoder(source, size, out, LzParamsFor(2), 4);
  encoder.SizeLimit = 100000;
  encoder.Code();
  EXPECT_GE(encoder.ProcessedSize, 100000u);
}

// Matches found ahead in chunks must equal the one-pass answers at every
// position, and the encoder's packed bytes must not depend on the chunks,
// whoever finds them: a lent thread, or the parser's own thread when no
// lent thread has taken a chunk. The executor here has no threads; the test
// decides when the lent tasks run (the threaded runs are in the coding
// tests).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "lz/FoundMatch.h"
#include "lz/LzEncoder.h"
#include "lz/LzParams.h"
#include "lz/ParallelMatchFinder.h"
#include "lz/SlidingWindow.h"
#include "support/LzTestSupport.h"
#include "support/QueueExecutor.h"
#include "streams/DeltaInStream.h"
#include "support/ArchiveBytes.h"
#include "support/FailingInStream.h"
#include "streams/MemoryStreams.h"

namespace {

std::vector<FoundMatch> OnePassAnswers(const Bytes& input, std::uint32_t windowSize) {
  MemoryInStream source(input);
  const auto size = static_cast<std::uint32_t>(input.size());
  SlidingWindow window(source, size, kMaxMatchLength, windowSize);
  BytePatriciaMatchFinder patricia(window);
  Hash3MatchFinder hash3(window);
  std::vector<FoundMatch> answers(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    answers[i] = FindMatchAt(patricia, hash3);
    patricia.Advance();
    hash3.Advance();
    window.Advance();
  }
  return answers;
}

// Who finds the chunks: nobody lent (the parser's thread finds each), a
// lent task run at once when offered (it takes every chunk read), or lent
// tasks the test runs now and then while the parser reads.
enum class Lending { None, AtOnce, Interleaved };
constexpr Lending kLendings[] = {Lending::None, Lending::AtOnce, Lending::Interleaved};
const char* Name(Lending lending) {
  return lending == Lending::None ? "none" : lending == Lending::AtOnce ? "at once" : "interleaved";
}

std::vector<FoundMatch> ChunkedAnswers(const Bytes& input, std::uint32_t windowSize, std::uint32_t threads,
                                       Lending lending) {
  MemoryInStream source(input);
  const auto size = static_cast<std::uint32_t>(input.size());
  QueueExecutor executor(threads,
                         lending == Lending::AtOnce ? QueueExecutor::Mode::RunAtOnce : QueueExecutor::Mode::Keep);
  ParallelMatchFinder finder(source, size, windowSize, kMaxMatchLength, lending == Lending::None ? nullptr : &executor,
                             threads);
  std::vector<FoundMatch> answers;
  answers.reserve(size);
  while (answers.size() < size) {
    if (lending == Lending::Interleaved && answers.size() % 20000 == 7) executor.RunOne();
    answers.push_back(finder.Next());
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

Bytes Pack(const Bytes& input, std::uint32_t dictSizeKb, std::uint8_t method, TaskExecutor* executor) {
  MemoryInStream memory(input);
  DeltaInStream delta(memory);
  InStream& source = method == 3 ? static_cast<InStream&>(delta) : memory;
  MemoryOutStream out;
  const auto size = static_cast<std::uint32_t>(input.size());
  {
    LzEncoder encoder(source, size, out, LzParamsFor(dictSizeKb), executor);
    // Steps of 50 KB, as the pipeline's progress steps drive it.
    while (encoder.ProcessedSize < size) {
      encoder.SizeLimit = std::min(size, encoder.SizeLimit + 50000);
      encoder.Code();
    }
    encoder.Finish();
  }
  return out.Data;
}

// The smallest item that is found in chunks at window W.
std::uint32_t Threshold(std::uint32_t windowSize) {
  std::uint32_t size = std::max<std::uint32_t>(256u << 10, (3 * windowSize + 1) / 2);
  while (!FindsInParallel(size, windowSize, 2)) ++size;
  return size;
}

}  // namespace

TEST(ParallelFinding, ChunksItemsFromOneAndAHalfWindows) {
  struct Row {
    std::uint32_t Size, DictSizeKb, Threads;
    bool Chunked;
  };
  const std::uint32_t w1024 = LzParamsFor(1024).WindowSize;
  const Row rows[] = {
      {10u << 20, 1024, 1, false},          // one thread: the serial path
      {10u << 20, 1024, 2, true},           //
      {3 * w1024 / 2, 1024, 8, true},       // one and a half windows
      {3 * w1024 / 2 - 1, 1024, 8, false},  //
      {256u << 10, 2, 4, true},             // small windows: the absolute floor
      {(256u << 10) - 1, 2, 4, false},      //
      {256u << 10, 64, 4, true},            // four windows of 64 KB
      {3 * 65008, 64, 4, false},            // three windows, yet below the floor
      {261616 + 52323, 256, 2, false},      // W and a fifth: one chunk and nothing else
      {3 * 261616 / 2 + 1, 256, 2, true},   //
      {0xFFFFFFFFu, 1024, 256, true},       //
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FindsInParallel(row.Size, LzParamsFor(row.DictSizeKb).WindowSize, row.Threads), row.Chunked)
        << row.Size << " bytes at " << row.DictSizeKb << " KB, " << row.Threads << " threads";
  }
}

TEST(ParallelFinding, PlanBoundsTheChunksAndTheirMemory) {
  for (const std::uint32_t dictSizeKb : kAllDictSizesKb) {
    const std::uint32_t windowSize = LzParamsFor(dictSizeKb).WindowSize;
    for (const std::uint32_t threads : {2u, 3u, 8u, 15u, 256u}) {
      ChunkPlan large;
      for (const std::uint32_t size : {Threshold(windowSize), 3 * windowSize + (1u << 18), 200u << 20, 0xFFFFFFFFu}) {
        const ChunkPlan plan = PlanChunks(size, windowSize, threads);
        SCOPED_TRACE(testing::Message() << dictSizeKb << " KB, " << threads << " threads, " << size << " bytes");
        EXPECT_GE(plan.ChunkCount, 2u);
        EXPECT_GE(plan.Workers, 2u);
        EXPECT_LE(plan.Workers, threads);
        EXPECT_GE(plan.ChunkSize, std::max(64u << 10, windowSize / 5));
        EXPECT_LE(plan.ChunkSize, std::max(1u << 20, 4 * windowSize));
        // As planned, within the finding's memory (two threads are always
        // allowed); every slot at its worst within twice that.
        if (plan.Workers > 2) {
          EXPECT_LE(plan.PlannedBytes, kFindingMemory);
        }
        EXPECT_LE(plan.SlotBytes, 2 * kFindingMemory);
        // The slots hold the parser window's read-ahead beside the chunk it
        // reads, unless they hold the whole item.
        if (plan.Slots < plan.ChunkCount) {
          EXPECT_GE(std::uint64_t{plan.Slots - 2} * plan.ChunkSize, windowSize + SlidingWindow::kRingExtra);
        }
        if (size == 200u << 20) large = plan;
      }
      // Memory that does not grow with the item: 4 GB as 200 MB.
      const ChunkPlan largest = PlanChunks(0xFFFFFFFFu, windowSize, threads);
      EXPECT_EQ(largest.SlotBytes, large.SlotBytes) << dictSizeKb << " KB, " << threads << " threads";
      EXPECT_EQ(largest.Workers, large.Workers) << dictSizeKb << " KB, " << threads << " threads";
    }
  }
}

// An item of a few windows takes only the threads that pay for their
// warm-ups, and a large one only those its memory allows.
TEST(ParallelFinding, PlanTakesTheThreadsThatPay) {
  const std::uint32_t windowSize = LzParamsFor(1024).WindowSize;
  struct Row {
    std::uint32_t Size, Threads, MinWorkers, MaxWorkers;
  };
  const Row rows[] = {
      {1939332, 15, 3, 5},    // 1.85 W: chunks of about W/5
      {2408297, 15, 4, 7},    // 2.3 W
      {1939332, 2, 2, 2},     //
      {11392061, 2, 2, 2},    //
      {11392061, 15, 6, 10},  // the memory decides
      {200u << 20, 15, 5, 9},
  };
  for (const Row& row : rows) {
    const ChunkPlan plan = PlanChunks(row.Size, windowSize, row.Threads);
    EXPECT_GE(plan.Workers, row.MinWorkers) << row.Size << " bytes, " << row.Threads << " threads";
    EXPECT_LE(plan.Workers, row.MaxWorkers) << row.Size << " bytes, " << row.Threads << " threads";
  }
}

class ParallelFindingAnswers : public testing::TestWithParam<std::uint32_t> {};

// Sizes around the chunk boundaries: at two threads an odd N - W gives a
// last chunk one position short; with the chunk size held at its cap (1 MB
// below W = 256 KB, tried at 2 KB), N = W + 3 C gives three full chunks, one
// more byte a last chunk of one position.
TEST_P(ParallelFindingAnswers, EqualOnePassAtEveryPosition) {
  const std::uint32_t dictSizeKb = GetParam();
  const std::uint32_t windowSize = LzParamsFor(dictSizeKb).WindowSize;
  const std::uint32_t cap = 1u << 20;
  const std::uint32_t threshold = Threshold(windowSize);
  struct Case {
    std::uint32_t Size, Threads;
  };
  std::vector<Case> cases = {{threshold, 2}, {threshold + 1, 2}, {threshold + 1, 3}, {threshold + 7777, 8}};
  if (dictSizeKb == 2) cases.insert(cases.end(), {{windowSize + 3 * cap, 2}, {windowSize + 3 * cap + 1, 2}});
  const Bytes longest = MixedInput(windowSize + 3 * cap + 1, windowSize, dictSizeKb);
  for (const Case& c : cases) {
    const Bytes input(longest.begin(), longest.begin() + c.Size);
    ASSERT_TRUE(FindsInParallel(c.Size, windowSize, c.Threads));
    const std::vector<FoundMatch> expected = OnePassAnswers(input, windowSize);
    for (const Lending lending : kLendings) {
      const std::vector<FoundMatch> found = ChunkedAnswers(input, windowSize, c.Threads, lending);
      ASSERT_EQ(found.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(found[i] == expected[i])
            << "position " << i << " of " << c.Size << " with " << c.Threads << " threads lent " << Name(lending)
            << ", chunks of " << PlanChunks(c.Size, windowSize, c.Threads).ChunkSize << ": " << found[i].Length << "@"
            << found[i].Distance << " for " << expected[i].Length << "@" << expected[i].Distance;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ParallelSmallWindows, ParallelFindingAnswers, testing::Values(2u, 4u, 8u, 16u, 64u),
                         [](const auto& info) { return "Dict" + std::to_string(info.param) + "Kb"; });

// Each position's answer is coded in one byte when it is none or the
// previous one shorter by a byte, else in four; a long match whose distance
// changes mid-way, lengths at both ends and the largest distance all come
// back as found.
TEST(ParallelFinding, CodedAnswersComeBackAsFound) {
  const std::uint32_t windowSize = LzParamsFor(1024).WindowSize;
  Bytes input = TextLike(windowSize * 17 / 10, 5);
  // A copy from W - 1 back (the largest distance value) of 300 bytes, then a
  // copy of other bytes from nearer, and a run of 1000 zero bytes.
  const std::size_t at = windowSize + 50000;
  for (std::size_t i = 0; i < 300; ++i) input[at + i] = input[at + i - windowSize];
  for (std::size_t i = 300; i < 600; ++i) input[at + i] = input[at + i - 5000];
  std::memset(input.data() + at + 700, 0, 1000);
  const std::vector<FoundMatch> expected = OnePassAnswers(input, windowSize);
  ASSERT_EQ(expected[at].Distance, windowSize - 1);
  ASSERT_EQ(expected[at].Length, kMaxMatchLength);
  for (const std::uint32_t threads : {2u, 5u}) {
    EXPECT_TRUE(ChunkedAnswers(input, windowSize, threads, Lending::AtOnce) == expected) << threads << " threads";
  }
}

TEST(ParallelFinding, PackedBytesDoNotDependOnWhoFindsTheChunks) {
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
    const Bytes expected = Pack(input, c.DictSizeKb, c.Method, nullptr);
    ASSERT_EQ(LzUnpack(c.DictSizeKb, expected, c.Size), c.Method == 3 ? Delta(input) : input);
    for (const std::uint32_t threads : {2u, 3u, 8u}) {
      for (const QueueExecutor::Mode mode : {QueueExecutor::Mode::Keep, QueueExecutor::Mode::RunAtOnce}) {
        QueueExecutor executor(threads, mode);
        EXPECT_EQ(Pack(input, c.DictSizeKb, c.Method, &executor), expected)
            << "method " << int{c.Method} << " at " << c.DictSizeKb << " KB, " << c.Size << " bytes, " << threads
            << " threads" << (mode == QueueExecutor::Mode::Keep ? ", none lent" : "");
        EXPECT_GT(executor.Posted, 0u);
      }
    }
  }
}

// At 2 KB and 2 threads, 5.5 MB go in chunks of 1 MB, four in flight: the
// first four are read when the encoder is built, the fifth once the parser
// has passed the first. The offers not taken are taken back either way.
TEST(ParallelFinding, AFailingSourceTakesBackItsOffers) {
  const std::uint32_t size = 5500000;
  const Bytes input = TextLike(size, 7);
  const LzParams params = LzParamsFor(2);
  const ChunkPlan plan = PlanChunks(size, params.WindowSize, 2);
  ASSERT_LT(plan.Slots, plan.ChunkCount);
  ASSERT_EQ(plan.Slots, 4u);
  {
    FailingInStream source(input, 100000);
    MemoryOutStream out;
    QueueExecutor executor(2);
    EXPECT_THROW(LzEncoder(source, size, out, params, &executor), std::runtime_error);
    EXPECT_EQ(executor.Waiting(), 0u);
  }
  {
    FailingInStream source(input, 4300000);
    MemoryOutStream out;
    QueueExecutor executor(2);
    {
      LzEncoder encoder(source, size, out, params, &executor);
      EXPECT_EQ(executor.Waiting(), 2u);
      encoder.SizeLimit = size;
      EXPECT_THROW(encoder.Code(), std::runtime_error);
    }
    EXPECT_EQ(executor.Waiting(), 0u);
    EXPECT_EQ(executor.Withdrawn, executor.Posted);
  }
}

// One lent task has taken the chunks read so far and left; the encoder is
// dropped mid-way with the other offers still queued.
TEST(ParallelFinding, AnEncoderLeftMidwayTakesBackItsOffers) {
  const std::uint32_t size = 5500000;
  const Bytes input = TextLike(size, 8);
  MemoryInStream source(input);
  MemoryOutStream out;
  QueueExecutor executor(4);
  {
    LzEncoder encoder(source, size, out, LzParamsFor(2), &executor);
    ASSERT_TRUE(executor.RunOne());
    encoder.SizeLimit = 100000;
    encoder.Code();
    EXPECT_GE(encoder.ProcessedSize, 100000u);
  }
  EXPECT_EQ(executor.Waiting(), 0u);
  EXPECT_EQ(executor.Withdrawn + 1, executor.Posted);
}

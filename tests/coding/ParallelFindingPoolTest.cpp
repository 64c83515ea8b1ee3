// The chunked finder on the threads of a run's pool: the packed bytes are
// those of one thread, the finder starts no thread of its own (a run codes
// with the pool's threads and the writer's alone), and a failure of the
// source leaves the pool to go on with its jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "coding/WorkerPool.h"
#include "lz/LzEncoder.h"
#include "lz/LzParams.h"
#include "lz/ParallelMatchFinder.h"
#include "streams/DeltaInStream.h"
#include "streams/MemoryStreams.h"
#include "support/LzTestSupport.h"
#include "support/FailingInStream.h"

namespace {

// Packs in steps of 50 KB, calling `onStep` after each.
template <class OnStep>
Bytes Pack(InStream& source, std::uint32_t size, std::uint32_t dictSizeKb, TaskExecutor* executor, OnStep&& onStep) {
  MemoryOutStream out;
  LzEncoder encoder(source, size, out, LzParamsFor(dictSizeKb), executor);
  while (encoder.ProcessedSize < size) {
    encoder.SizeLimit = std::min(size, encoder.SizeLimit + 50000);
    encoder.Code();
    onStep();
  }
  encoder.Finish();
  return out.Data;
}

Bytes Pack(const Bytes& input, std::uint32_t dictSizeKb, std::uint8_t method, TaskExecutor* executor) {
  MemoryInStream memory(input);
  DeltaInStream delta(memory);
  InStream& source = method == 3 ? static_cast<InStream&>(delta) : memory;
  return Pack(source, static_cast<std::uint32_t>(input.size()), dictSizeKb, executor, [] {});
}

// Threads of this process (Linux), 0 where that cannot be told.
std::size_t ProcessThreads() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
    ++count;
  return error ? 0 : count;
}

}  // namespace

TEST(ParallelFindingPool, PackedBytesEqualOneThreadOnLentThreads) {
  struct Case {
    std::uint8_t Method;
    std::uint32_t DictSizeKb;
    std::uint32_t Size;
  };
  const Case cases[] = {{2, 2, 1300000}, {3, 4, 500000}, {2, 16, 400000}, {2, 64, 600000}, {3, 64, 300001}};
  for (const std::uint32_t threads : {2u, 3u, 8u}) {
    // Every thread free whatever else the machine runs: the plan does not
    // depend on the load.
    WorkerPool pool(threads, false);
    for (const Case& c : cases) {
      const Bytes input = TextLike(c.Size, c.Size + threads);
      ASSERT_TRUE(FindsInParallel(c.Size, LzParamsFor(c.DictSizeKb).WindowSize, threads));
      EXPECT_EQ(Pack(input, c.DictSizeKb, c.Method, &pool), Pack(input, c.DictSizeKb, c.Method, nullptr))
          << "method " << int{c.Method} << " at " << c.DictSizeKb << " KB, " << c.Size << " bytes, " << threads
          << " threads";
    }
  }
}

// A run at N threads has the pool's N and its own: the chunked finder
// borrows, it never starts one.
TEST(ParallelFindingPool, AChunkedItemBorrowsThePoolsThreads) {
  // A sanitizer's runtime starts a thread of its own with the first thread.
  std::thread([] {}).join();
  const std::size_t before = ProcessThreads();
  if (before == 0) GTEST_SKIP() << "no /proc/self/task";
  WorkerPool pool(4, false);
  ASSERT_EQ(ProcessThreads(), before + 4);
  const std::uint32_t size = 6000000;
  const Bytes input = TextLike(size, 3);
  ASSERT_GE(PlanChunks(size, LzParamsFor(8).WindowSize, 4).Workers, 4u);
  MemoryInStream source(input);
  std::size_t most = 0;
  const Bytes packed = Pack(source, size, 8, &pool, [&] { most = std::max(most, ProcessThreads()); });
  EXPECT_EQ(most, before + 4);
  EXPECT_EQ(LzUnpack(8, packed, size), input);
}

namespace {

class FlagJob : public PoolJob {
 public:
  void Run() override { Ran = true; }
  bool Ran = false;
};

}  // namespace

TEST(ParallelFindingPool, AFailingSourceLeavesThePoolToItsJobs) {
  const std::uint32_t size = 5500000;
  const Bytes input = TextLike(size, 7);
  WorkerPool pool(3, false);
  FailingInStream source(input, 4300000);
  EXPECT_THROW(Pack(source, size, 2, &pool, [] {}), std::runtime_error);
  const auto job = std::make_shared<FlagJob>();
  pool.Submit(job);
  pool.Wait(*job);
  EXPECT_TRUE(job->Ran);
}

// The worker pool, the run-ahead of items, and the recordings by which a
// worker's item reaches the writer thread: jobs run in the order given on
// every thread count, lent tasks go before queued jobs and can be taken
// back, a cancel drops the jobs not started, the items ahead hold no more
// buffers than their bound whatever the thread count, and a recording
// replays its events in order and then its error.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "coding/BufferBlocks.h"
#include "coding/ItemRecording.h"
#include "coding/RunAhead.h"
#include "coding/WorkerPool.h"

namespace {

class CountingJob : public PoolJob {
 public:
  explicit CountingJob(std::atomic<int>& runs) : Runs(runs) {}
  void Run() override {
    Value = ++Runs;
    Ran = true;
  }
  std::atomic<int>& Runs;
  int Value = 0;
  bool Ran = false;
};

// Holds its worker until released, after telling that it has started.
class GateJob : public PoolJob {
 public:
  void Run() override {
    Started.set_value();
    Release.get_future().wait();
  }
  std::promise<void> Started;
  std::promise<void> Release;
};

// Appends its name to a log shared by the jobs and tasks of one worker.
class LoggingJob : public PoolJob {
 public:
  LoggingJob(std::string& log, char name) : Log(log), Name(name) {}
  void Run() override { Log += Name; }
  std::string& Log;
  char Name;
};
class LoggingTask : public ExecutorTask {
 public:
  LoggingTask(std::string& log, char name) : Log(log), Name(name) {}
  void Run() override { Log += Name; }
  std::string& Log;
  char Name;
};

TEST(ParallelWorkerPoolTest, EveryJobRunsOnceOnEveryThreadCount) {
  for (const std::uint32_t threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> runs{0};
    std::vector<std::shared_ptr<CountingJob>> jobs;
    {
      WorkerPool pool(threads);
      ASSERT_EQ(pool.Size(), threads);
      EXPECT_EQ(pool.ThreadCount(), threads);
      EXPECT_LE(pool.FreeThreads(), threads);
      EXPECT_EQ(WorkerPool(threads, false).FreeThreads(), threads);
      for (int i = 0; i < 200; ++i) {
        jobs.push_back(std::make_shared<CountingJob>(runs));
        pool.Submit(jobs.back());
      }
      for (const auto& job : jobs) {
        pool.Wait(*job);
        EXPECT_TRUE(job->Ran);
      }
    }
    EXPECT_EQ(runs.load(), 200);
  }
}

// One worker, held by the first job: the jobs queued behind it never run once
// the pool is cancelled, and the running one sees the flag.
TEST(ParallelWorkerPoolTest, CancelDropsTheJobsNotStarted) {
  std::atomic<int> runs{0};
  auto gate = std::make_shared<GateJob>();
  std::vector<std::shared_ptr<CountingJob>> queued;
  {
    WorkerPool pool(1);
    pool.Submit(gate);
    gate->Started.get_future().wait();
    for (int i = 0; i < 5; ++i) {
      queued.push_back(std::make_shared<CountingJob>(runs));
      pool.Submit(queued.back());
    }
    EXPECT_FALSE(pool.CancelFlag().load());
    pool.Cancel();
    EXPECT_TRUE(pool.CancelFlag().load());
    gate->Release.set_value();
    pool.Wait(*gate);
  }
  EXPECT_EQ(runs.load(), 0);
}

// One worker, held: tasks lent to a coder run before the jobs queued ahead
// of them, in their own order, and a task taken back never runs.
TEST(ParallelWorkerPoolTest, LentTasksGoBeforeQueuedJobs) {
  std::string log;
  auto gate = std::make_shared<GateJob>();
  WorkerPool pool(1);
  pool.Submit(gate);
  gate->Started.get_future().wait();
  pool.Submit(std::make_shared<LoggingJob>(log, 'a'));
  auto last = std::make_shared<LoggingJob>(log, 'b');
  pool.Submit(last);
  pool.Post(std::make_shared<LoggingTask>(log, 'X'));
  const auto withdrawn = std::make_shared<LoggingTask>(log, 'W');
  pool.Post(withdrawn);
  pool.Post(std::make_shared<LoggingTask>(log, 'Y'));
  EXPECT_TRUE(pool.Withdraw(*withdrawn));
  EXPECT_FALSE(pool.Withdraw(*withdrawn));
  gate->Release.set_value();
  pool.Wait(*last);
  EXPECT_EQ(log, "XYab");
}

TEST(ParallelWorkerPoolTest, ARecordingReplaysItsLastAttemptInOrderThenItsError) {
  ItemRecording recording;
  const std::vector<std::uint8_t> first = {1, 2, 3};
  const std::vector<std::uint8_t> second = {4, 5};
  recording.AddTotal(10);
  recording.AddBytes(first);
  recording.AddCompleted(5);
  recording.AddBytes({});  // nothing written: no event
  recording.AddRestart();  // the attempt's bytes are cut off again: not kept
  recording.AddBytes(second);
  recording.AddCompleted(10);
  try {
    throw std::runtime_error("Can not read x");
  } catch (...) {
    recording.SetError(std::current_exception());
  }
  std::string seen;
  try {
    recording.Replay([&](ItemRecording::Kind kind, std::uint32_t value, std::span<const std::uint8_t> bytes) {
      switch (kind) {
        case ItemRecording::Kind::Total:
          seen += "T" + std::to_string(value);
          break;
        case ItemRecording::Kind::Completed:
          seen += "C" + std::to_string(value);
          break;
        case ItemRecording::Kind::Restart:
          seen += "R";
          break;
        case ItemRecording::Kind::Bytes:
          seen += "B";
          for (const std::uint8_t b : bytes) seen += std::to_string(b);
          break;
      }
    });
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Can not read x");
  }
  EXPECT_EQ(seen, "T10C5RB45C10");
  EXPECT_EQ(recording.DataSize(), 2u);
}

// Writes that run across the buffers' blocks (4 KB, 16 KB, then 64 KB each)
// come back whole, in order, a piece for each block they touch, each piece
// counted in its event's value.
TEST(ParallelWorkerPoolTest, ARecordingKeepsWritesAcrossBlocks) {
  BlockRecycler recycler;
  ItemRecording recording(&recycler);
  std::vector<std::uint8_t> written;
  for (const std::size_t size : {std::size_t{65535}, std::size_t{2}, std::size_t{131077}, std::size_t{1}}) {
    std::vector<std::uint8_t> part(size);
    for (std::size_t i = 0; i < size; ++i) part[i] = static_cast<std::uint8_t>(written.size() + i * 7);
    recording.AddBytes(part);
    written.insert(written.end(), part.begin(), part.end());
  }
  std::vector<std::uint8_t> replayed;
  std::size_t pieces = 0;
  recording.Replay([&](ItemRecording::Kind kind, std::uint32_t value, std::span<const std::uint8_t> bytes) {
    ASSERT_EQ(kind, ItemRecording::Kind::Bytes);
    EXPECT_EQ(value, bytes.size());
    replayed.insert(replayed.end(), bytes.begin(), bytes.end());
    ++pieces;
  });
  EXPECT_EQ(replayed, written);
  EXPECT_EQ(pieces, 8u);  // blocks 0-2; 2; 2-4; 4
  EXPECT_EQ(recycler.BytesMade(), std::size_t{4 + 16 + 3 * 64} << 10);
  EXPECT_EQ(BlockBytes(written.size()), recycler.BytesMade());
  // Given back and taken again: no block more.
  recording = ItemRecording(&recycler);
  recording.AddBytes(written);
  EXPECT_EQ(recycler.BytesMade(), std::size_t{4 + 16 + 3 * 64} << 10);
}

// Read ahead and garbled, the packed bytes reach a decoder as the archive
// item stream gives them: the item's bytes, then zeros, one password stream
// over both, whatever the sizes of the reads and the blocks.
TEST(ParallelWorkerPoolTest, PackedBytesInMemoryReadLikeTheArchive) {
  PasswordGarbler garbler;
  garbler.SetPassword("pw!");
  std::vector<std::uint8_t> packed(kBufferBlockSize + 5);
  for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(i * 13 + 1);
  BlockBuffer buffer;
  buffer.Append(packed);
  std::vector<std::uint8_t> expected = packed;
  expected.resize(packed.size() + 4, 0);
  PasswordGarbler reference = garbler;
  reference.Garble(expected);

  PackedMemoryInStream stream(buffer, garbler);
  std::vector<std::uint8_t> got;
  for (const std::size_t n : {std::size_t{2}, kBufferBlockSize, std::size_t{4}, std::size_t{3}}) {
    std::vector<std::uint8_t> part(n);
    stream.Read(part);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, expected);
}

// A worker whose results the writer will not use stops at its next report.
TEST(ParallelWorkerPoolTest, ACancelledRecordingStopsAtItsNextReport) {
  ItemRecording recording;
  std::atomic<bool> cancelled{false};
  RecordingProgress progress(recording, 1000, &cancelled);
  progress.OnSetCompleted(1000);
  cancelled = true;
  EXPECT_THROW(progress.OnSetCompleted(2000), ItemCodingCancelled);
  EXPECT_EQ(progress.GetProgressStep(50000), 1000u);
  EXPECT_EQ(progress.GetProgressStep(5000000), 50000u);
}

// An item a worker decodes into memory: `Size` bytes recorded.
class BigJob : public AheadJob {
 public:
  void Run() override {
    const std::vector<std::uint8_t> piece(100000, Index);
    for (std::size_t done = 0; done < Size; done += piece.size())
      Recording.AddBytes(std::span(piece).first(std::min(piece.size(), Size - done)));
  }
  std::uint8_t Index = 0;
  std::size_t Size = 0;
  ItemRecording Recording;
};

// Many items of 4 MB decoded ahead by 8 and by 64 workers: the buffers made
// never exceed the items ahead (their bound and the one item that passes it)
// and the item the writer holds, however many threads run; every item
// arrives whole, in order.
TEST(ParallelWorkerPoolTest, ItemsAheadHoldTheirBoundWhateverTheThreads) {
  constexpr std::size_t kItemSize = std::size_t{4} << 20;
  constexpr int kItems = 60;
  for (const std::uint32_t threads : {8u, 64u}) {
    SCOPED_TRACE(threads);
    int made = 0;
    RunAhead<BigJob> jobs(threads, true, [&](WorkerPool* pool, BlockRecycler& blocks) -> std::shared_ptr<BigJob> {
      if (made == kItems) return nullptr;
      auto job = std::make_shared<BigJob>();
      job->Index = static_cast<std::uint8_t>(made++);
      job->Size = kItemSize;
      job->Recording = ItemRecording(&blocks);
      job->InWorker = pool != nullptr;
      job->Weight = BlockBytes(kItemSize);
      return job;
    });
    int taken = 0;
    while (const std::shared_ptr<BigJob> job = jobs.Next()) {
      ASSERT_TRUE(job->InWorker);
      EXPECT_EQ(job->Index, taken);
      EXPECT_EQ(job->Recording.DataSize(), kItemSize);
      ++taken;
    }
    EXPECT_EQ(taken, kItems);
    EXPECT_LE(jobs.Recycler().BytesMade(), kBytesAheadLimit + 2 * BlockBytes(kItemSize));
  }
}

// The source is asked for no job past one that the writer codes from the
// source itself, until the writer has asked for the job after it; a source
// error takes the place of the job it failed to make.
TEST(ParallelWorkerPoolTest, RunAheadWaitsBehindAHolderAndKeepsErrorsInPlace) {
  int made = 0;
  RunAhead<BigJob> jobs(2, true, [&](WorkerPool*, BlockRecycler&) -> std::shared_ptr<BigJob> {
    if (made == 5) throw std::runtime_error("scan failed");
    auto job = std::make_shared<BigJob>();
    job->Index = static_cast<std::uint8_t>(made);
    job->InWorker = made != 2;
    job->HoldsSource = made == 2;
    ++made;
    return job;
  });
  for (int index = 0; index < 5; ++index) {
    const std::shared_ptr<BigJob> job = jobs.Next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->Index, index);
    if (index <= 2) {
      EXPECT_EQ(made, 3) << "asked past the holder at job " << index;
    }
  }
  EXPECT_THROW(jobs.Next(), std::runtime_error);
}

}  // namespace

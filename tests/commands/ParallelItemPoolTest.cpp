// The worker pool and the recordings by which a worker's item reaches the
// writer thread: jobs run in the order given on every thread count, a
// cancel drops the jobs not started, and a recording replays its events in
// order and then its error.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "coding/ItemRecording.h"
#include "commands/ItemWorkerPool.h"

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

TEST(ParallelItemPoolTest, EveryJobRunsOnceOnEveryThreadCount) {
  for (const std::uint32_t threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> runs{0};
    std::vector<std::shared_ptr<CountingJob>> jobs;
    {
      ItemWorkerPool pool(threads);
      ASSERT_EQ(pool.Size(), threads);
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
TEST(ParallelItemPoolTest, CancelDropsTheJobsNotStarted) {
  std::atomic<int> runs{0};
  auto gate = std::make_shared<GateJob>();
  std::vector<std::shared_ptr<CountingJob>> queued;
  {
    ItemWorkerPool pool(1);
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

TEST(ParallelItemPoolTest, ARecordingReplaysItsEventsInOrderThenItsError) {
  ItemRecording recording;
  const std::vector<std::uint8_t> first = {1, 2, 3};
  const std::vector<std::uint8_t> second = {4, 5};
  recording.AddTotal(10);
  recording.AddBytes(first);
  recording.AddCompleted(5);
  recording.AddBytes({});  // nothing written: no event
  recording.AddRestart();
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
  EXPECT_EQ(seen, "T10B123C5RB45C10");
}

// Read ahead and garbled, the packed bytes reach a decoder as the archive
// item stream gives them: the item's bytes, then zeros, one password stream
// over both, whatever the sizes of the reads.
TEST(ParallelItemPoolTest, PackedBytesInMemoryReadLikeTheArchive) {
  PasswordGarbler garbler;
  garbler.SetPassword("pw!");
  const std::vector<std::uint8_t> packed = {10, 20, 30, 40, 50};
  std::vector<std::uint8_t> expected = packed;
  expected.resize(9, 0);
  PasswordGarbler reference = garbler;
  reference.Garble(expected);

  PackedMemoryInStream stream(packed, garbler);
  std::vector<std::uint8_t> got;
  for (const std::size_t n : {2u, 4u, 3u}) {
    std::vector<std::uint8_t> part(n);
    stream.Read(part);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, expected);
}

// A worker whose results the writer will not use stops at its next report.
TEST(ParallelItemPoolTest, ACancelledRecordingStopsAtItsNextReport) {
  ItemRecording recording;
  std::atomic<bool> cancelled{false};
  RecordingProgress progress(recording, 1000, &cancelled);
  progress.OnSetCompleted(1000);
  cancelled = true;
  EXPECT_THROW(progress.OnSetCompleted(2000), ItemCodingCancelled);
  EXPECT_EQ(progress.GetProgressStep(50000), 1000u);
  EXPECT_EQ(progress.GetProgressStep(5000000), 50000u);
}

}  // namespace

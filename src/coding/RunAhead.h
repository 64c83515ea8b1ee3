// The items of a run in their order, with the worker threads coding small
// ones ahead of the writer thread: the source (the directory scan, or the
// archive reader) runs ahead within the bounds below, every item a worker
// takes is submitted as it is found, and the writer takes the items in order,
// waiting for a worker's where it must. With one thread the source is asked
// for each item when the writer asks for it, and nothing is coded ahead.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "coding/BufferBlocks.h"
#include "coding/WorkerPool.h"

// Items up to this size are coded whole by a worker into memory; a larger
// one is coded by the writer thread straight into the archive or its file,
// as in a run with one thread, while the workers go on with the small items
// after it.
inline constexpr std::uint32_t kWorkerItemLimit = std::uint32_t{4} << 20;

// The one place that decides it, so that a rule which also weighs the
// dictionary window and the thread count can take its place.
constexpr bool CodedInWorker(std::uint32_t originalSize, std::uint32_t packedSize = 0) {
  return originalSize <= kWorkerItemLimit && packedSize <= kWorkerItemLimit;
}

// Items found ahead of the writer, per thread. Enough that the workers go on
// while the writer waits for one item that takes many times as long as those
// after it: a tree's 435 KB file among 13 KB ones left 4 per thread idle
// most of the time (tree at 15 threads: `a -r` 1.1 s with 4, 0.5 s with 64;
// `t` 0.11 s and 0.06 s; 2026-12-26, load 5).
inline constexpr std::uint32_t kJobsAheadPerThread = 64;
// Bytes of the buffers of the items ahead of the writer (each item's
// Weight); one item is always let through, so any item fits.
inline constexpr std::uint64_t kBytesAheadLimit = std::uint64_t{64} << 20;

// One item on its way through the run. The source sets InWorker, Weight and
// HoldsSource; a job that carries a source error carries nothing else.
class AheadJob : public PoolJob {
 public:
  std::exception_ptr SourceError;  // the source failed at this place
  bool InWorker = false;           // a worker codes it
  // Bytes of buffers (BlockBytes of each) the job may hold until the writer
  // is done with it: packed data read ahead and its recording.
  std::uint64_t Weight = 0;
  // The writer codes it from the source itself (an archive item read by the
  // reader), so nothing more is read ahead until the writer is done with it.
  bool HoldsSource = false;
};

template <class Job>
class RunAhead {
 public:
  // Makes the next job, or returns null after the last; it may throw, and
  // the error then takes the place of the next job. `pool` is null on the
  // one-thread path, where every job is the writer's.
  using Source = std::function<std::shared_ptr<Job>(WorkerPool* pool, BlockRecycler& blocks)>;

  // `followLoad`: as WorkerPool's.
  RunAhead(std::uint32_t threads, bool followLoad, Source source)
      : Produce(std::move(source)), MaxJobsAhead(threads * kJobsAheadPerThread) {
    if (threads > 1) Pool.emplace(threads, followLoad);
    if (Pool && Pool->Size() == 0) Pool.reset();
  }
  RunAhead(const RunAhead&) = delete;
  RunAhead& operator=(const RunAhead&) = delete;

  // The next job in order, or null after the last; a source error is raised
  // here, in its place among the jobs. A worker's job has run.
  std::shared_ptr<Job> Next() {
    if (!Pool) return Produce(nullptr, Blocks);
    if (ReturnedHolder) {
      ReturnedHolder = false;
      SourceHeld = false;  // the writer is done with the job it coded from the source
    }
    FillAhead();
    if (Ahead.empty()) return nullptr;
    std::shared_ptr<Job> job = std::move(Ahead.front());
    Ahead.pop_front();
    if (job->SourceError) std::rethrow_exception(job->SourceError);
    if (job->InWorker) {
      Pool->Wait(*job);
      WeightAhead -= job->Weight;
    } else if (job->HoldsSource) {
      ReturnedHolder = true;
    }
    FillAhead();  // the workers go on while the writer deals with this job
    return job;
  }

  // The workers, lent to the writer's own coding of a large item; null on
  // the one-thread path.
  WorkerPool* Workers() { return Pool ? &*Pool : nullptr; }
  const BlockRecycler& Recycler() const { return Blocks; }

 private:
  void FillAhead() {
    while (!SourceHeld && !Ended && Ahead.size() < MaxJobsAhead && (Ahead.empty() || WeightAhead < kBytesAheadLimit)) {
      std::shared_ptr<Job> job;
      try {
        job = Produce(&*Pool, Blocks);
      } catch (...) {
        job = std::make_shared<Job>();
        job->SourceError = std::current_exception();
      }
      if (!job || job->SourceError) {
        Ended = true;
        if (job) Ahead.push_back(std::move(job));
        return;
      }
      if (job->InWorker) {
        WeightAhead += job->Weight;
        Pool->Submit(job);
      } else if (job->HoldsSource) {
        SourceHeld = true;
      }
      Ahead.push_back(std::move(job));
    }
  }

  // First: the jobs' buffers go back to it, so it outlives them.
  BlockRecycler Blocks;
  Source Produce;
  const std::uint32_t MaxJobsAhead;
  std::deque<std::shared_ptr<Job>> Ahead;
  std::uint64_t WeightAhead = 0;
  bool Ended = false;
  bool SourceHeld = false;      // a job ahead is coded by the writer from the source
  bool ReturnedHolder = false;  // that job is the one Next returned last
  // Last: destroyed first, so no worker outlives the jobs or the source.
  std::optional<WorkerPool> Pool;
};

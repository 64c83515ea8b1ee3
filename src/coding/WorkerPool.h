// The one set of worker threads of a run. They code items ahead of the
// writer thread (jobs, run in the order submitted; the writer waits for each
// in its own order and takes its result), and they are lent to a coder that
// finds the matches of one large item in chunks (tasks, run before any job
// that is still queued). Only the writer thread submits, waits and cancels.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/TaskExecutor.h"
#include "lz/ScratchShelf.h"

// One item's work. Run is called once, on a worker thread, and must not
// throw; what it leaves in the job is read by the writer thread after Wait
// returned.
class PoolJob : public ExecutorTask {
 protected:
  // The shelf of the worker that runs the job, for Run: the coders' arrays
  // and models that the worker keeps from item to item (ScratchShelf). Null
  // outside Run.
  ScratchShelf* WorkerShelf() const { return Shelf; }

 private:
  friend class WorkerPool;
  bool Done = false;              // guarded by the pool's mutex
  ScratchShelf* Shelf = nullptr;  // set by the worker that runs the job
};

class WorkerPool final : public TaskExecutor {
 public:
  // Starts up to `threads` workers (see Size). With `followLoad` the threads
  // free for lending are fewer when other processes keep the processors
  // busy; without, every worker counts as free.
  explicit WorkerPool(std::uint32_t threads, bool followLoad = true);
  // Cancels, then waits for the jobs and tasks that are running.
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads the system gave; the caller codes alone when there are none.
  std::size_t Size() const { return Workers.size(); }
  bool FollowsLoad() const { return FollowLoad; }

  void Submit(std::shared_ptr<PoolJob> job);
  // Returns once `job` (submitted earlier) has run.
  void Wait(const PoolJob& job);
  // Drops the jobs not yet started and tells the running ones (through
  // CancelFlag) that their results will not be used. Tasks are their
  // lender's to withdraw.
  void Cancel();
  // Set by Cancel; a job may poll it and stop early.
  const std::atomic<bool>& CancelFlag() const { return Cancelled; }

  std::uint32_t ThreadCount() const override { return static_cast<std::uint32_t>(Workers.size()); }
  // The workers, fewer by the processors that other processes keep busy
  // (the system's run queue, where it tells; every worker elsewhere, and
  // when the pool does not follow the load).
  std::uint32_t FreeThreads() const override;
  void Post(std::shared_ptr<ExecutorTask> task) override;
  bool Withdraw(const ExecutorTask& task) override;

 private:
  void Work(ScratchShelf& shelf);

  std::mutex Mutex;
  std::condition_variable Queued;
  std::condition_variable JobDone;
  std::deque<std::shared_ptr<ExecutorTask>> Tasks;
  std::deque<std::shared_ptr<PoolJob>> Jobs;
  bool Stopping = false;
  bool FollowLoad;
  std::atomic<bool> Cancelled{false};
  std::atomic<std::uint32_t> Busy{0};  // workers running a job or a task
  // One per worker, kept for the pool's life: each worker's coders reuse
  // their arrays from one item to the next.
  std::vector<std::unique_ptr<ScratchShelf>> Shelves;
  std::vector<std::thread> Workers;
};

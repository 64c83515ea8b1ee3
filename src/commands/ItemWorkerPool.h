// The worker threads that code items ahead of the writer thread. Jobs run in
// the order they were submitted; the writer waits for each in its own order
// and takes its result. Only the writer thread submits, waits and cancels.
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

// One item's work. Run is called once, on a worker thread; what it leaves in
// the job is read by the writer thread after Wait returned.
class PoolJob {
 public:
  virtual ~PoolJob() = default;
  virtual void Run() = 0;

 private:
  friend class ItemWorkerPool;
  bool Done = false;  // guarded by the pool's mutex
};

class ItemWorkerPool {
 public:
  // Starts up to `threads` workers (see Size).
  explicit ItemWorkerPool(std::uint32_t threads);
  // Cancels, then waits for the jobs that are running.
  ~ItemWorkerPool();
  ItemWorkerPool(const ItemWorkerPool&) = delete;
  ItemWorkerPool& operator=(const ItemWorkerPool&) = delete;

  // The threads the system gave; the caller codes alone when there are none.
  std::size_t Size() const { return Workers.size(); }

  void Submit(std::shared_ptr<PoolJob> job);
  // Returns once `job` (submitted earlier) has run.
  void Wait(const PoolJob& job);
  // Drops the jobs not yet started and tells the running ones (through
  // CancelFlag) that their results will not be used.
  void Cancel();
  // Set by Cancel; a job may poll it and stop early.
  const std::atomic<bool>& CancelFlag() const { return Cancelled; }

 private:
  void Work();

  std::mutex Mutex;
  std::condition_variable JobQueued;
  std::condition_variable JobDone;
  std::deque<std::shared_ptr<PoolJob>> Queue;
  bool Stopping = false;
  std::atomic<bool> Cancelled{false};
  std::vector<std::thread> Workers;
};

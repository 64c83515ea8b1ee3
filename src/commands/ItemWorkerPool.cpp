/*
 * Runs submitted jobs on a fixed set of threads, started in queue order. One mutex guards the
 * queue, the stop flag and each job's Done. Submit wakes a worker, and a finished job wakes Wait.
 */
#include "commands/ItemWorkerPool.h"

#include <system_error>
#include <utility>

ItemWorkerPool::ItemWorkerPool(std::uint32_t threads) {
  Workers.reserve(threads);
  // A system that refuses more threads (no address space left for their
  // stacks) leaves the pool with those it gave.
  try {
    for (std::uint32_t i = 0; i < threads; ++i) Workers.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
  }
}

ItemWorkerPool::~ItemWorkerPool() {
  Cancel();
  {
    std::lock_guard lock(Mutex);
    // Set under the mutex, so a worker about to sleep cannot miss the wake-up.
    Stopping = true;
  }
  JobQueued.notify_all();
  for (std::thread& worker : Workers) worker.join();
}

void ItemWorkerPool::Submit(std::shared_ptr<PoolJob> job) {
  {
    std::lock_guard lock(Mutex);
    Queue.push_back(std::move(job));
  }
  JobQueued.notify_one();
}

// Never returns for a job that Cancel dropped, since its Done stays false.
void ItemWorkerPool::Wait(const PoolJob& job) {
  std::unique_lock lock(Mutex);
  JobDone.wait(lock, [&] { return job.Done; });
}

void ItemWorkerPool::Cancel() {
  Cancelled.store(true, std::memory_order_relaxed);
  std::lock_guard lock(Mutex);
  Queue.clear();
}

void ItemWorkerPool::Work() {
  for (;;) {
    std::shared_ptr<PoolJob> job;
    {
      std::unique_lock lock(Mutex);
      JobQueued.wait(lock, [&] { return Stopping || !Queue.empty(); });
      if (Queue.empty()) return;
      job = std::move(Queue.front());
      Queue.pop_front();
    }
    // Runs unlocked so that jobs can overlap; an exception escaping here would terminate the
    // process.
    job->Run();
    {
      std::lock_guard lock(Mutex);
      job->Done = true;
    }
    JobDone.notify_all();
  }
}

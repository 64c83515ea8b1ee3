/*
 * Runs queued work on a fixed set of threads that share two queues under one mutex. Submit and
 * Post append and wake one worker; Work looks in the task queue first, runs what it took outside
 * the lock, and for a job then sets Done, which Wait sleeps on. Cancel empties only the job queue.
 */
#include "coding/WorkerPool.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/ThreadCount.h"

WorkerPool::WorkerPool(std::uint32_t threads, bool followLoad) : FollowLoad(followLoad) {
  Workers.reserve(threads);
  Shelves.reserve(threads);
  // Each shelf exists before the first thread starts, so no worker's reference depends on a vector
  // that is still growing.
  for (std::uint32_t i = 0; i < threads; ++i) Shelves.push_back(std::make_unique<ScratchShelf>());
  // A system that refuses more threads (no address space left for their
  // stacks) leaves the pool with those it gave.
  try {
    for (std::uint32_t i = 0; i < threads; ++i) {
      ScratchShelf& shelf = *Shelves[i];
      Workers.emplace_back([this, &shelf] { Work(shelf); });
    }
  } catch (const std::system_error&) {
  }
}

WorkerPool::~WorkerPool() {
  Cancel();
  {
    std::lock_guard lock(Mutex);
    Stopping = true;
  }
  Queued.notify_all();
  for (std::thread& worker : Workers) worker.join();
}

void WorkerPool::Submit(std::shared_ptr<PoolJob> job) {
  {
    std::lock_guard lock(Mutex);
    Jobs.push_back(std::move(job));
  }
  Queued.notify_one();
}

void WorkerPool::Wait(const PoolJob& job) {
  std::unique_lock lock(Mutex);
  // Done is set only after Run, so waiting for a job that Cancel dropped from the queue would
  // never return.
  JobDone.wait(lock, [&] { return job.Done; });
}

void WorkerPool::Cancel() {
  Cancelled.store(true, std::memory_order_relaxed);
  std::lock_guard lock(Mutex);
  Jobs.clear();
}

std::uint32_t WorkerPool::FreeThreads() const {
  const std::uint32_t workers = ThreadCount();
  if (!FollowLoad) return workers;
  const std::optional<RunQueue> queue = SystemRunQueue();
  if (!queue) return workers;
  // The caller is running too, and so is every busy worker: neither is
  // another process's.
  const std::uint32_t own = Busy.load(std::memory_order_relaxed) + 1;
  // With 8 workers, 3 of them busy, own is 4; the result never exceeds 8, however many processors
  // are free.
  return std::min(workers, FreeProcessors(UsableProcessorCount(), queue->Online, queue->Runnable, own));
}

void WorkerPool::Post(std::shared_ptr<ExecutorTask> task) {
  {
    std::lock_guard lock(Mutex);
    Tasks.push_back(std::move(task));
  }
  Queued.notify_one();
}

bool WorkerPool::Withdraw(const ExecutorTask& task) {
  std::lock_guard lock(Mutex);
  const auto found =
      std::find_if(Tasks.begin(), Tasks.end(), [&](const auto& queued) { return queued.get() == &task; });
  // Here the task is no longer queued: a worker may be running it or have finished it.
  if (found == Tasks.end()) return false;
  Tasks.erase(found);
  return true;
}

void WorkerPool::Work(ScratchShelf& shelf) {
  for (;;) {
    std::shared_ptr<ExecutorTask> task;
    PoolJob* job = nullptr;
    {
      std::unique_lock lock(Mutex);
      Queued.wait(lock, [&] { return Stopping || !Tasks.empty() || !Jobs.empty(); });
      if (!Tasks.empty()) {
        task = std::move(Tasks.front());
        Tasks.pop_front();
      } else if (!Jobs.empty()) {
        // This plain pointer stays good after the pop because task takes over the ownership.
        job = Jobs.front().get();
        job->Shelf = &shelf;
        task = std::move(Jobs.front());
        Jobs.pop_front();
      } else {
        return;  // stopping, and nothing is left
      }
      Busy.fetch_add(1, std::memory_order_relaxed);
    }
    task->Run();
    Busy.fetch_sub(1, std::memory_order_relaxed);
    if (job != nullptr) {
      {
        // Setting Done under the mutex keeps Wait from missing the wake-up between its test and
        // its sleep, and makes what Run wrote visible to the waiter.
        std::lock_guard lock(Mutex);
        job->Shelf = nullptr;
        job->Done = true;
      }
      JobDone.notify_all();
    }
  }
}

// Threads lent to a coder for work of its own inside one item (the chunked
// match finder's chunks), so that a run codes with one set of threads: the
// item pool's. The executor runs lent tasks before the items it queued for
// itself, so a coder that waits for its tasks waits for no item.
#pragma once

#include <cstdint>
#include <memory>

// A piece of work handed to an executor. Run is called at most once, on one
// of the executor's threads; it must not throw and must not wait for other
// tasks (only for what its own thread is doing), so that lent threads never
// wait on each other.
class ExecutorTask {
 public:
  virtual ~ExecutorTask() = default;
  virtual void Run() = 0;
};

class TaskExecutor {
 public:
  virtual ~TaskExecutor() = default;

  // The threads that run tasks, the caller's not counted.
  virtual std::uint32_t ThreadCount() const = 0;
  // How many of them a coder can expect to run its tasks now: the executor's
  // threads, fewer when other processes keep the processors busy. A guess
  // from the moment it is asked, for sizing work only.
  virtual std::uint32_t FreeThreads() const = 0;
  // Queues `task` ahead of everything but earlier tasks.
  virtual void Post(std::shared_ptr<ExecutorTask> task) = 0;
  // Takes `task` out of the queue: true when no thread had started it (it
  // will never run), false when it is running or has run.
  virtual bool Withdraw(const ExecutorTask& task) = 0;
};

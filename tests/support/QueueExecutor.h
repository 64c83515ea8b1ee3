// An executor without threads, for the tests of code that borrows threads:
// it keeps the tasks it is given until the test runs them (RunOne), in the
// order posted, or runs each at once inside Post. Every interleaving a test
// needs is then made on purpose, in one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

#include "common/TaskExecutor.h"

class QueueExecutor : public TaskExecutor {
 public:
  enum class Mode { Keep, RunAtOnce };
  explicit QueueExecutor(std::uint32_t threads, Mode mode = Mode::Keep) : Threads(threads), RunMode(mode) {}

  std::uint32_t ThreadCount() const override { return Threads; }
  std::uint32_t FreeThreads() const override { return Threads; }
  void Post(std::shared_ptr<ExecutorTask> task) override {
    ++Posted;
    if (RunMode == Mode::RunAtOnce) {
      task->Run();
      return;
    }
    Queue.push_back(std::move(task));
  }
  bool Withdraw(const ExecutorTask& task) override {
    const auto found =
        std::find_if(Queue.begin(), Queue.end(), [&](const auto& queued) { return queued.get() == &task; });
    if (found == Queue.end()) return false;
    Queue.erase(found);
    ++Withdrawn;
    return true;
  }

  // Runs the oldest task kept; false when none is.
  bool RunOne() {
    if (Queue.empty()) return false;
    const std::shared_ptr<ExecutorTask> task = std::move(Queue.front());
    Queue.pop_front();
    task->Run();
    return true;
  }
  std::size_t Waiting() const { return Queue.size(); }

  std::uint32_t Posted = 0;
  std::uint32_t Withdrawn = 0;

 private:
  std::uint32_t Threads;
  Mode RunMode;
  std::deque<std::shared_ptr<ExecutorTask>> Queue;
};

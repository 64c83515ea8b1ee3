// The threads of a run through the real binary: ZOQ32_THREADS=N gives N
// workers and the writer thread, nothing more. A large file whose matches are
// found in chunks borrows the run's workers (the finder once started as many
// again of its own: 9 threads at N = 4); extraction codes on the same pool.
// Each run is held at a pause point of the test build while the workers are
// at work, and its threads are counted there (Linux).
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/FileBytes.h"
#include "support/PausedRun.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Deterministic text that compresses.
std::string Text(std::size_t size, unsigned seed) {
  std::string out;
  out.reserve(size);
  unsigned x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += "abcdefgh ijklmnop\n"[(x >> 16) % 18];
    if ((x >> 8) % 7 == 0) out.append(std::string_view("the same words again and again "));
  }
  out.resize(size);
  return out;
}

std::size_t ThreadsOf(pid_t pid) {
  std::error_code error;
  std::size_t count = 0;
  const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
  for (fs::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) ++count;
  return error ? 0 : count;
}

class ThreadsVariable {
 public:
  explicit ThreadsVariable(unsigned threads) { setenv("ZOQ32_THREADS", std::to_string(threads).c_str(), 1); }
  ~ThreadsVariable() { unsetenv("ZOQ32_THREADS"); }
  ThreadsVariable(const ThreadsVariable&) = delete;
  ThreadsVariable& operator=(const ThreadsVariable&) = delete;
};

}  // namespace

TEST(ThreadBudget, ARunHasItsWorkersAndTheWriterAlone) {
  if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no /proc/self/task";
  TempDir dir;
  // Some 30 windows of the 64 KB dictionary: found in chunks from 2 threads.
  WriteFileBytes(dir.Path() / "big.txt", Text(std::size_t{2} << 20, 1));
  // One item: the point is passed once per item extracted.
  WriteFileBytes(dir.Path() / "small.txt", Text(100000, 2));
  {
    const ThreadsVariable one(1);
    ASSERT_EQ(RunZoq({"a", "SMALL", "small.txt"}, dir.Path()).ExitCode, 0);
  }
  fs::create_directory(dir.Path() / "out");
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    fs::path WorkDir;
    const char* Point;
  };
  const Case cases[] = {
      {"a large file", {"a", "BIG", "-md64", "big.txt"}, dir.Path(), "chunks-offered"},
      {"x", {"x", "../SMALL", "-y"}, dir.Path() / "out", "extract"},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {2u, 4u, 8u}) {
      fs::remove(dir.Path() / "BIG.ZOQ");
      const ThreadsVariable variable(threads);
      PausedRun run(c.Args, c.WorkDir, c.Point);
      ASSERT_TRUE(run.WaitUntilPaused()) << c.What << " at " << threads << " threads never reached " << c.Point;
      EXPECT_EQ(ThreadsOf(run.ProcessId()), threads + 1) << c.What << " at " << threads << " threads";
      run.Resume();
      const PausedRunResult done = run.Finish();
      EXPECT_EQ(done.ExitCode, 0) << done.Out;
    }
  }
}

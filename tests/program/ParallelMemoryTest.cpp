// The memory of a threaded run stays within its bound however many threads
// decode: 120 items of 4 MB of zeros (tiny packed data, so the items ahead
// are bounded by their decoded bytes) through `x` and `t` at 15 and at 64
// threads. Each worker's allocator used to keep the freed buffers of its own
// items (250 MB at 15 threads, 666 MB at 64); the run's buffers are now
// recycled among the workers. Peak resident memory, measured by the system
// for the whole process, against the bound with its margin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/LzTestSupport.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOQ_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZOQ_INSTRUMENTED 1
#endif
#endif

namespace {

class ThreadsVariable {
 public:
  explicit ThreadsVariable(std::uint32_t threads) { setenv("ZOQ32_THREADS", std::to_string(threads).c_str(), 1); }
  ~ThreadsVariable() { unsetenv("ZOQ32_THREADS"); }
  ThreadsVariable(const ThreadsVariable&) = delete;
  ThreadsVariable& operator=(const ThreadsVariable&) = delete;
};

// The archive's header, then each item as BuildArchive writes it.
std::string ManyZeroItems(int count, std::size_t size) {
  Item item{"", 2, 1024, Bytes(size, 0), {}};
  item.Packed = LzPack(1024, item.Original);
  std::string archive = BuildArchive({});
  const std::size_t header = archive.size();
  for (int i = 0; i < count; ++i) {
    item.Name = std::to_string(i);
    item.Name.insert(0, 1, 'Z');
    item.Name.append(".BIN");
    archive += BuildArchive({item}).substr(header);
  }
  return archive;
}

}  // namespace

TEST(ParallelMemory, DecodingManyLargeItemsStaysWithinTheBound) {
#ifdef ZOQ_INSTRUMENTED
  GTEST_SKIP() << "a sanitizer's memory is not the program's";
#else
  TempDir dir;
  WriteFileBytes(dir.Path() / "ZEROS.ZOQ", ManyZeroItems(120, std::size_t{4} << 20));
  struct Row {
    std::vector<std::string> Args;
    std::uint32_t Threads;
    long LimitMb;
  };
  const Row rows[] = {
      {{"x", "../ZEROS.ZOQ", "-y"}, 15, 160},
      {{"x", "../ZEROS.ZOQ", "-y"}, 64, 400},
      {{"t", "../ZEROS.ZOQ"}, 64, 400},
  };
  for (const Row& row : rows) {
    const std::filesystem::path out = dir.Path() / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const ThreadsVariable threads(row.Threads);
    const RunResult run = RunZoq(row.Args, out);
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_LE(run.PeakRssKb, row.LimitMb * 1024) << row.Args[0] << " at " << row.Threads << " threads";
  }
#endif
}

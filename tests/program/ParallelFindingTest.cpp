// Archives written with matches found by several threads are the archives
// of one thread, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "lz/LzParams.h"
#include "lz/ParallelMatchFinder.h"
#include "support/LzTestSupport.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

// Sets ZOQ32_THREADS for the runs started while it lives.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(std::uint32_t threads) {
    if (const char* old = std::getenv("ZOQ32_THREADS")) Old = old;
    setenv("ZOQ32_THREADS", std::to_string(threads).c_str(), 1);
  }
  ~ThreadsVariable() {
    if (Old)
      setenv("ZOQ32_THREADS", Old->c_str(), 1);
    else
      unsetenv("ZOQ32_THREADS");
  }

 private:
  std::optional<std::string> Old;
};

// The item header's CRC and its three times, which a run's own reading of
// the file may change (its access time), are cleared: archive header 8
// bytes, then HeaderCrc (4) and, 17 bytes into the item header, 24 bytes of
// times.
std::string WithoutTimes(std::string archive) {
  archive.replace(8, 4, 4, '\0');
  archive.replace(8 + 17, 24, 24, '\0');
  return archive;
}

}  // namespace

TEST(ParallelFindingProgram, ArchivesDoNotDependOnTheThreadCount) {
  TempDir dir;
  const Bytes text = TextLike(3400000, 11);
  WriteFileBytes(dir.Path() / "INPUT.TXT", std::string(text.begin(), text.end()));
  ASSERT_TRUE(FindsInParallel(static_cast<std::uint32_t>(text.size()), LzParamsFor(1024).WindowSize, 2));
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, {"-md64"}, {"-m3", "-md64"}}) {
    std::string expected;
    for (const std::uint32_t threads : {1u, 2u, 3u, 8u}) {
      const ThreadsVariable variable(threads);
      std::vector<std::string> args = {"a", "T" + std::to_string(threads) + ".ZOQ", "INPUT.TXT"};
      args.insert(args.end(), switches.begin(), switches.end());
      const RunResult run = RunZoq(args, dir.Path());
      ASSERT_EQ(run.ExitCode, 0) << run.Out;
      const std::string archive = WithoutTimes(ReadFileBytes(dir.Path() / ("T" + std::to_string(threads) + ".ZOQ")));
      if (threads == 1) {
        expected = archive;
        ASSERT_GT(expected.size(), 1000u);
      } else {
        EXPECT_TRUE(archive == expected) << threads << " threads, " << switches.size() << " switches";
      }
    }
  }
}

/*
 * Holds the process at a named point when two environment variables ask for it: creates a
 * ".reached" file, polls for a ".go" file, then removes both.
 */
#include "platform/TestPause.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr long kPollNanoseconds = 2'000'000;  // 2 ms
constexpr int kMaxPolls = 30'000;             // a minute

}  // namespace

void TestPausePoint(std::string_view point) {
  const char* wanted = std::getenv("ZOQ32_TEST_PAUSE_AT");
  const char* directory = std::getenv("ZOQ32_TEST_PAUSE_DIR");
  if (wanted == nullptr || directory == nullptr || point != wanted) return;
  const std::string base = std::string(directory) + "/" + std::string(point);
  const std::string reached = base + ".reached";
  const std::string go = base + ".go";
  // Only the file's existence is the signal, so it stays empty and is closed at once; a failed
  // open still leads to the wait.
  const int fd = ::open(reached.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
  for (int i = 0; i < kMaxPolls && ::access(go.c_str(), F_OK) != 0; ++i) {
    const timespec pause{0, kPollNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
  ::unlink(reached.c_str());
  ::unlink(go.c_str());
}

// The pause hook of the test build of the program (platform/TestPause.h).
//
// Only when the environment holds ZOQ32_TEST_PAUSE_AT=<point> and
// ZOQ32_TEST_PAUSE_DIR=<directory>: on reaching that point the run creates
// <point>.reached in that directory and waits until <point>.go exists there
// (at most a minute), removes both, and goes on. The markers are made and
// looked at relative to the directory's descriptor, created exclusively and
// never through a link. Every other run passes the points without a system
// call beyond reading the environment.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/TestPause.h"

namespace {

constexpr long kPollNanoseconds = 2'000'000;  // 2 ms
constexpr int kMaxPolls = 30'000;             // a minute

}  // namespace

void TestPausePoint(std::string_view point) {
  const char* wanted = std::getenv("ZOQ32_TEST_PAUSE_AT");
  const char* directory = std::getenv("ZOQ32_TEST_PAUSE_DIR");
  if (wanted == nullptr || directory == nullptr || point != wanted) return;
  const int dir = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const std::string reached = std::string(point) + ".reached";
  const std::string go = std::string(point) + ".go";
  const int fd = ::openat(dir, reached.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
  struct stat st {};
  for (int i = 0; i < kMaxPolls && ::fstatat(dir, go.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0; ++i) {
    const timespec pause{0, kPollNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
  ::unlinkat(dir, reached.c_str(), 0);
  ::unlinkat(dir, go.c_str(), 0);
  ::close(dir);
}

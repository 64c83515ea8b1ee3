// The tests of real mounts need FUSE: /dev/fuse, which this process can
// open, and fusermount3. Where either is missing they are skipped as a
// whole, with one line that says why (exit code 77, which CTest shows as a
// skip).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    std::printf("mount tests skipped: /dev/fuse cannot be opened (%s)\n", std::strerror(errno));
    return 77;
  }
  close(fuse);
  if (!OnPath("fusermount3")) {
    std::printf("mount tests skipped: no fusermount3 (Debian package fuse3)\n");
    return 77;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
